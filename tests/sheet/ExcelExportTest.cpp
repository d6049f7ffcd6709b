// SendToExcel: the header and record rows read back from the saved workbook, the
// progress positions, the bound controls, the closed table, the sheet's bounds and a
// workbook that cannot be saved.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>

#include "datasource/Errors.h"
#include "datasource/OleDateTime.h"
#include "datasource/Value.h"
#include "export/ExcelExport.h"
#include "tests/sheet/SheetFile.h"
#include "tests/sheet/SheetTesting.h"
#include "tests/sheet/WideTable.h"
#include "tests/support/ProgramLocale.h"
#include "viewer/DisplayFormatter.h"
#include "viewer/Progress.h"
#include "viewer/ResultTable.h"

namespace verlanto {
namespace {

double At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return EncodeOleDate({year, month, day, hour, minute, second, 0});
}

// The preprocessor splits macro arguments at commas inside bare braces; the parentheses of this
// call keep the list in one piece within EXPECT_EQ.
std::vector<std::string> Texts(std::initializer_list<std::string> texts) { return texts; }

TEST(SendToExcel, MovesTheBarAfterTheHeaderAndAfterEveryRecord) {
    for (const auto& c : kExportProgressCases) {
        SCOPED_TRACE(c.name);
        SheetFixture f;
        ClientDataSet table;
        FillWide(table, 2, c.records);
        RecordingProgress progress(table);
        SendToExcel(table, f.excel, &progress);

        EXPECT_EQ(progress.positions, c.positions);
        // The bar moves before the grid is switched off, then with it off.
        ASSERT_FALSE(progress.quiet.empty());
        EXPECT_FALSE(progress.quiet.front());
        for (std::size_t i = 1; i < progress.quiet.size(); ++i) EXPECT_TRUE(progress.quiet[i]);
        // The controls are enabled again when the export returns, while the table stays at its
        // end.
        EXPECT_FALSE(table.ControlsDisabled());
        EXPECT_TRUE(table.Eof());
        // The last record stays current after the export; an empty table has none, which is -1.
        EXPECT_EQ(table.CurrentRow(), c.records == 0 ? -1 : c.records - 1);
        EXPECT_FALSE(f.excel.Connected());

        ASSERT_EQ(f.opener->opened.size(), 1u);
        const SheetFile sheet = ReadSheetFile(f.opener->opened[0]);
        std::vector<std::int64_t> rows;
        // Row 1 is the header, so the records fill rows 2 to records + 1, without gaps.
        for (int r = 1; r <= c.records + 1; ++r) rows.push_back(r);
        EXPECT_EQ(sheet.rows, rows);
        EXPECT_EQ(sheet.ShownRow(1, "."), Texts({"Timestamp", "Tag_1", "Tag_2"}));
        EXPECT_EQ(sheet.paneState, "frozen");
        EXPECT_EQ(sheet.paneRows, 1);
    }
}

// What the grid shows under the program's locale, and how the sheet takes the texts.
struct SheetLocaleCase {
    const char* locale;
    const char* dateTime;         // the grid's text of 12 October 2004, 13:05:00
    const char* dateTimeFormat;   // the number format of date-time cells
    const char* dateFormat;       // of dates at midnight
    const char* dateText;         // a text column's date in the locale's own form
    const char* numberText;       // a text column's "12.5" in the locale's own form
    const char* otherNumberText;  // with the other separator: stays text
    friend void PrintTo(const SheetLocaleCase& c, std::ostream* os) { *os << c.locale; }
};

class SheetUnderLocale : public test::LocaleTest<SheetLocaleCase> {};

TEST_P(SheetUnderLocale, ShowsWhatTheGridShowsAndKeepsNumbersAndDatesAsSuch) {
    const SheetLocaleCase& c = GetParam();
    ClientDataSet table;
    table.AddDefinition("Timestamp", FieldType::DateTime);
    table.AddDefinition("Flow", FieldType::Float);
    table.AddDefinition("ValueID", FieldType::Integer);
    table.AddDefinition("Name", FieldType::Text, 40);
    table.CreateDataSet();
    const struct {
        Value time, flow, id, name;
    } records[] = {
        {Value::DateTime(At(2004, 10, 12, 13, 5, 0)), Value::Float(1.5), Value::Integer(7),
         Value::Text("Pump 1")},
        {Value::DateTime(At(2004, 10, 13)), Value::Float(-0.001), Value::Integer(-12),
         Value::Text(c.numberText)},
        {Value::DateTime(At(1999, 12, 31, 23, 59, 59)), Value::Float(1.5e20),
         Value::Integer(123456789012345678), Value::Text("=SUM(A1:A2)")},
        {Value(), Value::Float(std::numeric_limits<double>::quiet_NaN()), Value(), Value()},
        {Value::DateTime(At(2004, 10, 12, 0, 0, 1)), Value::Float(1234567.891), Value::Integer(0),
         Value::Text("")},
        {Value::DateTime(At(2004, 10, 12, 6, 0, 0) + 0.4 / 86400.0),
         Value::Float(3.14159265358979e-7), Value::Integer(1), Value::Text(c.dateText)},
        {Value::DateTime(At(2004, 10, 12, 13, 5, 0)), Value::Float(8.4), Value::Integer(2),
         Value::Text(c.otherNumberText)},
    };
    // Record 0 lands in sheet row 2, below the header. The addresses checked further down follow
    // from that: record 3, with the nulls and the NaN, is row 5.
    for (const auto& r : records) {
        table.Append();
        table.SetValue(0, r.time);
        table.SetValue(1, r.flow);
        table.SetValue(2, r.id);
        table.SetValue(3, r.name);
    }

    SheetFixture f;
    SendToExcel(table, f.excel, nullptr);
    // Also checks that every number of the file is written as the file format requires.
    const SheetFile sheet = ReadSheetFile(f.excel.SavedPath());

    const DisplayFormatter grid;
    // Ties the formatter to a fixed text first. Otherwise grid and sheet could agree with each
    // other and still both show the wrong form for the locale.
    ASSERT_EQ(grid.Text(table.ValueAt(0, 0)), c.dateTime);
    const std::string& separator = Regional().decimalSeparator;
    for (std::int64_t row = 0; row < table.RecordCount(); ++row) {
        SCOPED_TRACE(row);
        std::vector<std::string> expected;
        for (int column = 0; column < table.ColumnCount(); ++column) {
            expected.push_back(grid.Text(table.ValueAt(row, column)));
        }
        while (!expected.empty() && expected.back().empty()) expected.pop_back();
        // Texts that are empty at the end of a record have been dropped, since a row as read back
        // stops at its last filled cell. Record 3 is left with an empty text and "NAN".
        EXPECT_EQ(sheet.ShownRow(row + 2, separator), expected);
    }

    const auto expectNumber = [&](const char* address, double value, const std::string& format) {
        SCOPED_TRACE(address);
        const SheetCell* cell = sheet.At(address);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->type, SheetCell::Type::Number);
        // The tolerance grows with the value, as a double has about 16 digits, plus a fixed 1e-9.
        // For a date that is under a tenth of a millisecond, so a wrong second cannot pass.
        EXPECT_NEAR(cell->number, value, std::fabs(value) * 1e-15 + 1e-9);
        EXPECT_EQ(cell->numberFormat, format);
    };
    const auto expectString = [&](const char* address, const std::string& text) {
        SCOPED_TRACE(address);
        const SheetCell* cell = sheet.At(address);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->type, SheetCell::Type::String);
        EXPECT_EQ(cell->text, text);
    };
    // OLE dates count days, with the time as a fraction: 12 October 2004 is 38272, and 13:05 is
    // 785 of 1440 minutes, about 0.5451.
    expectNumber("A2", 38272 + (13 * 60 + 5) / 1440.0, c.dateTimeFormat);
    // A value at midnight is shown without a time and so gets the plain date format.
    expectNumber("A3", 38273, c.dateFormat);
    // The format has as many decimals as the grid shows for that value: one for 1.5, three for
    // -0.001.
    expectNumber("B2", 1.5, "0.0");
    expectNumber("B3", -0.001, "0.000");
    expectNumber("B4", 1.5e20, "0.0E-0");
    expectNumber("B8", 8.4, "0.0");
    expectNumber("C2", 7, "0");
    expectNumber("D3", 12.5, "0.0");  // a text column's number, as a sheet takes it
    expectNumber("D7", 38272, c.dateFormat);
    // The record is 0.4 seconds after six o'clock, about 4.6e-6 days. That is far more than the
    // tolerance allows, so the fraction of a second must really be dropped and not just hidden by
    // the format.
    expectNumber("A7", 38272.25, c.dateTimeFormat);  // milliseconds are not shown
    expectString("C4", "123456789012345678");        // more digits than a sheet keeps
    expectString("D4", "=SUM(A1:A2)");
    // With the separator of the other convention the text is no number in this locale and is kept
    // as it is: "12,5" under a decimal point, "12.5" under a comma.
    expectString("D8", c.otherNumberText);
    expectString("B5", "NAN");
    EXPECT_EQ(sheet.At("A5"), nullptr);  // nulls leave the cell empty
    EXPECT_EQ(sheet.At("D6"), nullptr);
    // Wide enough for the longest date-time rather than "########".
    ASSERT_TRUE(sheet.columnWidths.count(1));
    // Record 2 has two-digit day, month and hour in every locale, for instance "12/31/1999
    // 11:59:59 PM" with 22 characters, so the column must be at least that wide.
    EXPECT_GE(sheet.columnWidths.at(1), grid.Text(table.ValueAt(2, 0)).size());
}

INSTANTIATE_TEST_SUITE_P(
    Locales, SheetUnderLocale,
    ::testing::Values(SheetLocaleCase{test::kLocaleC, "2004-10-12 13:05:00", "yyyy-mm-dd hh:mm:ss",
                                      "yyyy-mm-dd", "2004-10-12", "12.5", "12,5"},
                      SheetLocaleCase{test::kLocaleGerman, "12.10.2004 13:05:00",
                                      R"(dd\.mm\.yyyy hh:mm:ss)", R"(dd\.mm\.yyyy)", "12.10.2004",
                                      "12,5", "12.5"},
                      SheetLocaleCase{test::kLocaleUnitedStates, "10/12/2004 01:05:00 PM",
                                      R"(mm\/dd\/yyyy hh:mm:ss AM/PM)", R"(mm\/dd\/yyyy)",
                                      "10/12/2004", "12.5", "12,5"}),
    test::LocaleCaseName());

TEST(SendToExcel, AWideTableFillsEveryRowFromColumnA) {
    constexpr int kTags = 40;
    ClientDataSet table;
    FillWide(table, kTags, 3);
    SheetFixture f;
    SendToExcel(table, f.excel, nullptr);
    const SheetFile sheet = ReadSheetFile(f.excel.SavedPath());

    std::vector<std::string> header = {"Timestamp"};
    for (int t = 1; t <= kTags; ++t) header.push_back("Tag_" + std::to_string(t));
    EXPECT_EQ(sheet.ShownRow(1, "."), header);
    const DisplayFormatter grid;
    for (int r = 0; r < 3; ++r) {
        const auto shown = sheet.ShownRow(r + 2, ".");
        ASSERT_EQ(shown.size(), static_cast<std::size_t>(kTags + 1));
        EXPECT_EQ(shown[0], grid.DateTime(table.DateTime(r, 0)));
        // The last tag of record r holds r + 40 / 4.0, so 10, 11 and 12 are expected. Distinct
        // values would reveal a row that was shifted or written twice.
        EXPECT_EQ(shown[kTags], grid.Float(r + kTags / 4.0));
    }
    // AO is 26 + 15 = 41: the timestamp and 40 tags. Row 4 is the third record, so this is the
    // last cell of the table and AP4 lies just outside.
    EXPECT_NE(sheet.At("AO4"), nullptr);  // column 41
    EXPECT_EQ(sheet.At("AP4"), nullptr);
}

TEST(SendToExcel, AClosedTableFailsAfterTheWorkbookWasAddedAndLeavesNoFile) {
    ClientDataSet table;
    // The column is defined but CreateDataSet is not called, so the table stays closed and the
    // export fails when it starts to read.
    table.AddDefinition("Timestamp", FieldType::DateTime);
    SheetFixture f;
    RecordingProgress progress(table);
    try {
        SendToExcel(table, f.excel, &progress);
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Cannot perform this operation on a closed dataset");
    }
    EXPECT_TRUE(progress.positions.empty());
    EXPECT_FALSE(table.ControlsDisabled());
    // The application is disconnected on the way out of a failure too; a caller does not have to
    // clean up after the exception.
    EXPECT_FALSE(f.excel.Connected());
    // Not a cell was written: there is nothing to show.
    EXPECT_TRUE(f.opener->opened.empty());
    EXPECT_TRUE(f.Files().empty());
}

TEST(SendToExcel, StopsAtTheSheetsBoundsAndStillShowsWhatFitted) {
    const struct {
        const char* name;
        // With 4 rows, the header and 3 of the 6 records fit. With 3 columns, the header already
        // fails, because 4 tags and the timestamp need 5.
        SheetLimits limits;
        int tags, records;
        std::vector<std::string> message;
        std::vector<std::int64_t> rows;
        // One position for the header and one for each record that was written completely. A
        // header that fails midway reports none.
        std::vector<int> positions;
        // The table stays on the record that did not fit: index 3 is the fourth. In the columns
        // case no record was reached, and the table is still on the second of its two.
        int cursor;
    } cases[] = {
        {"Rows",
         {4, 16'384},
         2,
         6,
         {"at most 4 rows", "the header and 3 of the 6 records", "\"Export to CSV\""},
         {1, 2, 3, 4},
         {14, 43, 57, 71},
         3},
        {"Columns",
         {1'048'576, 3},
         4,
         2,
         {"at most 3 columns", "the table has 5", "\"Export to CSV\""},
         {1},
         {},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClientDataSet table;
        FillWide(table, c.tags, c.records);
        SheetFixture f;
        f.excel.SetLimits(c.limits);
        RecordingProgress progress(table);
        try {
            SendToExcel(table, f.excel, &progress);
            ADD_FAILURE() << "no error";
        } catch (const ESheetLimit& e) {
            for (const auto& part : c.message) {
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
            }
        }
        EXPECT_EQ(progress.positions, c.positions);
        EXPECT_EQ(table.CurrentRow(), c.cursor);
        EXPECT_FALSE(table.ControlsDisabled());
        EXPECT_FALSE(f.excel.Connected());
        // Although the export throws, the part that fitted is saved and opened once, so the user
        // has both the message and the file.
        ASSERT_EQ(f.opener->opened.size(), 1u);
        const SheetFile sheet = ReadSheetFile(f.opener->opened[0]);
        EXPECT_EQ(sheet.rows, c.rows);
        // Three in both cases: min(3, 16,384) for the rows case and min(5, 3) for the columns
        // case, where the header is cut off at the sheet's edge.
        const auto columns = std::min<std::size_t>(c.tags + 1, c.limits.columns);
        for (std::int64_t row : c.rows) EXPECT_EQ(sheet.ShownRow(row, ".").size(), columns);
    }
}

TEST(SendToExcel, AFailureMidwayStillShowsTheRowsBeforeIt) {
    ClientDataSet table;
    table.AddDefinition("Name", FieldType::Text);
    table.CreateDataSet();
    // The second text is longer than a cell may hold. It belongs in A3, below the header and
    // "first"; the export stops there and does not go on to "third".
    for (const std::string& name :
         {std::string("first"), std::string(40'000, 'x'), std::string("third")}) {
        table.Append();
        table.SetValue(0, Value::Text(name));
    }
    SheetFixture f;
    try {
        SendToExcel(table, f.excel, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("A3 holds at most 32,767 characters"),
                  std::string::npos)
            << e.what();
    }
    ASSERT_EQ(f.opener->opened.size(), 1u);
    const SheetFile sheet = ReadSheetFile(f.opener->opened[0]);
    // The refused cell was the first of its row, so row 3 does not appear in the file at all.
    EXPECT_EQ(sheet.rows, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(sheet.At("A2")->text, "first");
    EXPECT_FALSE(table.ControlsDisabled());
}

TEST(SendToExcel, AWorkbookThatCannotBeSavedIsAnErrorNamingTheFile) {
    const struct {
        const char* name;
        SheetLimits limits;
        std::vector<std::string> message;
    } cases[] = {
        {"AfterAFullExport", {}, {"could not be saved as", "/file/Verlanto/Plant_"}},
        // The first error is kept and the failed save added to it.
        {"AfterTheSheetWasFull",
         {2, 16'384},
         {"at most 2 rows", "Export to CSV", "could not be saved as", "/file/Verlanto/Plant_"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SheetFixture f;
        const std::string notAFolder = f.dir.path().toStdString() + "/file";
        // The temporary stream creates the file and closes it at the end of the statement. A plain
        // file in that place keeps the output folder from being created below it.
        std::ofstream(notAFolder) << "in the way";
        f.excel.SetOutputFolder(notAFolder + "/Verlanto");
        f.excel.SetWorkbookName("Plant");
        f.excel.SetLimits(c.limits);
        ClientDataSet table;
        // Three records and the header need 4 rows. The default limits hold them all, so only the
        // save fails; with 2 rows the sheet is full after the first record and the save fails on
        // top of that.
        FillWide(table, 1, 3);
        try {
            SendToExcel(table, f.excel, nullptr);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // All the parts are looked for in one message, so in the second case a failed save
            // must not replace the reason why the export stopped.
            for (const auto& part : c.message) {
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
            }
        }
        // There is no file to open after a failed save, yet the connection and the table's
        // controls are restored just as after a successful export.
        EXPECT_TRUE(f.opener->opened.empty());
        EXPECT_FALSE(f.excel.Connected());
        EXPECT_FALSE(table.ControlsDisabled());
    }
}

}  // namespace
}  // namespace verlanto
