// The workbook of the demo plant's views, exported under the program's locale, read by a
// strict reader of the file format (openpyxl, run as a separate program): it must load,
// and every cell must hold what the grid showed.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <functional>
#include <string>
#include <vector>

#include "app/ConnectionStrings.h"
#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/DataSet.h"
#include "export/ExcelExport.h"
#include "station/Station.h"
#include "station/StationDemo.h"
#include "station/StationRequest.h"
#include "tests/sheet/SheetTesting.h"
#include "tests/support/ProgramLocale.h"
#include "tests/support/StationFixture.h"
#include "viewer/ArchiveViews.h"
#include "viewer/DisplayFormatter.h"
#include "viewer/ResultTable.h"

namespace verlanto {
namespace {

// Each case fills a table through one of the viewer's views under one locale, exports it to a
// workbook, and has a separate Python process read that workbook back. The rows return as lines of
// JSON and are compared, cell by cell, with the text that the grid's formatter gives for the
// table. The embedded station is registered in the fixture's set-up and the demo data created in
// the test body, both before the view is filled.
constexpr const char* kDemoClass = "AC_PLANT01_TLG_Slow";

struct StrictReaderCase {
    const char* locale;
    const char* view;
    // Fills the table as the viewer's button does; returns nothing of interest.
    std::function<void(const ViewInputs&, ArchiveObjects&, ClientDataSet&)> fill;
    // GoogleTest finds this by argument-dependent lookup when it describes a parameter; without it
    // the struct would be printed as raw bytes.
    friend void PrintTo(const StrictReaderCase& c, std::ostream* os) {
        *os << c.view << " under " << c.locale;
    }
};

class StrictReader : public test::StationFixture,
                     public ::testing::WithParamInterface<StrictReaderCase> {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        RegisterEmbeddedStation();
    }
    // A member, so it is built before SetUp runs and destroyed after TearDown: the station, the
    // export and the comparison all fall within its lifetime.
    test::ProgramLocale locale_{GetParam().locale};
};

// The sheet's rows as the strict reader gives them: one JSON list of [kind, value] per row.
std::vector<QJsonArray> ReadStrictly(const std::string& path) {
    QProcess reader;
    reader.start(QStringLiteral(VERLANTO_PYTHON),
                 {QStringLiteral(VERLANTO_STRICT_READER), QString::fromStdString(path)});
    // The wait is limited to two minutes and also fails when the program could not be started. The
    // exit code has a meaning only after a normal exit, so that is tested first.
    if (!reader.waitForFinished(120'000) || reader.exitStatus() != QProcess::NormalExit ||
        reader.exitCode() != 0) {
        ADD_FAILURE() << "The strict reader (" << VERLANTO_PYTHON
                      << " with openpyxl; scripts/deps.sh installs python3-openpyxl) refused "
                      << path << ":\n"
                      << reader.readAllStandardError().toStdString();
        // The failure above does not stop the test. The empty list does: the caller's assertion on
        // the row count fails before any row is indexed.
        return {};
    }
    std::vector<QJsonArray> rows;
    for (const QByteArray& line : reader.readAllStandardOutput().split('\n')) {
        // Splitting after a closing newline leaves an empty last piece, which would otherwise
        // count as a row.
        if (line.isEmpty()) continue;
        rows.push_back(QJsonDocument::fromJson(line).array());
    }
    return rows;
}

TEST_P(StrictReader, LoadsTheDemoClassesWorkbookWithTheGridsNumbers) {
    const StrictReaderCase& c = GetParam();
    ASSERT_TRUE(CreateDemoStation(Root(), StationNowMilliseconds(), false).created);
    Connection connection;
    Command command(connection);
    DataSet dataSet;
    ArchiveObjects archive{connection, command, dataSet};
    const ViewInputs inputs{kDefaultMainConnectionString, kDefaultProviderConnectionString,
                            kDemoClass, DefaultRequestText(), nullptr};
    ClientDataSet table;
    c.fill(inputs, archive, table);
    // The export and the comparison below run with the connection closed, on what the table itself
    // holds.
    connection.Close();
    ASSERT_GT(table.RecordCount(), 1000);

    // The workbook lies in this fixture's temporary folder, which is deleted with it, so the
    // fixture must outlive the reading.
    SheetFixture f;
    SendToExcel(table, f.excel, nullptr);
    const std::vector<QJsonArray> rows = ReadStrictly(f.excel.SavedPath());
    // One row more than the records, for the header; the loops below index up to that last row.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(table.RecordCount() + 1));

    // Each cell, shown as the grid shows values, is the grid's text.
    const DisplayFormatter grid;
    for (int column = 0; column < table.ColumnCount(); ++column) {
        EXPECT_EQ(rows[0].at(column).toArray().at(1).toString().toStdString(),
                  table.Column(column).name);
    }
    // The numeric count must end above the record count: with 1,500 records, one date in each
    // gives only 1,500, so another column must hold numbers too.
    std::size_t numbers = 0, mismatches = 0;
    for (std::int64_t r = 0; r < table.RecordCount(); ++r) {
        const QJsonArray& row = rows[static_cast<std::size_t>(r + 1)];
        for (int column = 0; column < table.ColumnCount(); ++column) {
            const std::string expected = grid.Text(table.ValueAt(r, column));
            const QJsonArray cell = row.at(column).toArray();
            const QString kind = cell.at(0).toString();
            std::string shown;
            if (kind == QLatin1String("n")) {
                shown = grid.Float(cell.at(1).toDouble());
                ++numbers;
            } else if (kind == QLatin1String("d")) {
                shown = grid.DateTime(cell.at(1).toDouble());
                ++numbers;
            } else {
                shown = cell.at(1).toString().toStdString();
            }
            // The count rises only for a differing cell, and the first five are described; with
            // eight, five are printed and the final check reports 8.
            if (shown != expected && ++mismatches <= 5) {
                // Record 0 is the sheet's row 2, below the header, and columns count from 1.
                ADD_FAILURE() << "row " << r + 2 << ", column " << column + 1
                              << ": the grid shows \"" << expected << "\", the strict reader \""
                              << shown << "\"";
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // Numbers and dates stay numbers: a workbook of texts would pass the loop above.
    EXPECT_GT(numbers, static_cast<std::size_t>(table.RecordCount()));
}

void Plain(const ViewInputs& inputs, ArchiveObjects& archive, ClientDataSet& table) {
    PlainView(inputs, archive, table);
}

void Wide(const ViewInputs& inputs, ArchiveObjects& archive, ClientDataSet& table) {
    // The view requires a report to fill; it is dropped here, since the cells alone are judged.
    AlignmentReport report;
    WideViewFast(inputs, archive, table, nullptr, report);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, StrictReader,
    ::testing::Values(StrictReaderCase{test::kLocaleC, "PlainView", Plain},
                      StrictReaderCase{test::kLocaleC, "WideView", Wide},
                      StrictReaderCase{test::kLocaleGerman, "PlainView", Plain},
                      StrictReaderCase{test::kLocaleGerman, "WideView", Wide},
                      StrictReaderCase{test::kLocaleUnitedStates, "PlainView", Plain},
                      StrictReaderCase{test::kLocaleUnitedStates, "WideView", Wide}),
    [](const auto& info) {
        // View and locale together keep the six names unique, as GoogleTest requires.
        return std::string(info.param.view) + "_" + test::LocaleTestName(info.param.locale);
    });

}  // namespace
}  // namespace verlanto
