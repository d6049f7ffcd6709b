/*
 * Pins down how ClientDataSet behaves through its life: columns are defined, CreateDataSet opens
 * the table empty, rows are appended or edited, and Close drops them but keeps the definitions.
 * Writes name just a column and go to the cursor's row, while reads name row and column, so the
 * tests move the cursor to write and can read anywhere. Refused operations raise EDatabaseError,
 * which ExpectDatabaseError matches by part of its message. Stored values are often compared
 * through Described, so a right text with the wrong type still fails.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "datasource/Errors.h"
#include "datasource/OleDateTime.h"
#include "tests/table/Described.h"
#include "viewer/ResultTable.h"

namespace verlanto {
namespace {

// Compared as a whole and not in part, so a change in the wording breaks the closed-table test.
constexpr const char* kClosed = "Cannot perform this operation on a closed dataset";

// Expects `action` to raise EDatabaseError whose message contains `part`.
void ExpectDatabaseError(const std::function<void()>& action, const std::string& part) {
    // Another exception type is not caught here and reaches GoogleTest, which fails the test.
    // ADD_FAILURE sits inside the try block because reaching it means that the action raised
    // nothing.
    try {
        action();
        ADD_FAILURE() << "no error, expected one containing \"" << part << "\"";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
}

// A table with one column of each type, open and empty.
std::unique_ptr<ClientDataSet> OpenTable() {
    // The tests address these columns by position: 0 integer, 1 float, 2 date-time, 3 text.
    auto table = std::make_unique<ClientDataSet>();
    table->AddDefinition("ValueID", FieldType::Integer);
    table->AddDefinition("RealValue", FieldType::Float);
    table->AddDefinition("TimeStamp", FieldType::DateTime);
    table->AddDefinition("Name", FieldType::Text, 40);
    table->CreateDataSet();
    return table;
}

// Fills column 0 and leaves the other cells null. The cursor ends on the last row appended, which
// can still be written to.
void AppendIntegers(ClientDataSet& table, std::initializer_list<std::int64_t> values) {
    for (const std::int64_t v : values) {
        table.Append();
        table.SetValue(0, Value::Integer(v));
    }
}

TEST(ResultTable, EveryOperationOnAClosedTableFailsWithTheDataLayerText) {
    // Reads are listed beside writes: asking a closed table for its record count, a value or a
    // column is an error too, not an empty answer.
    const std::vector<std::pair<const char*, std::function<void(ClientDataSet&)>>> operations = {
        {"append", [](ClientDataSet& t) { t.Append(); }},
        {"edit", [](ClientDataSet& t) { t.Edit(); }},
        {"set by value", [](ClientDataSet& t) { t.SetValue(0, Value::Integer(1)); }},
        {"set as date-time", [](ClientDataSet& t) { t.SetDateTime(0, 1.0); }},
        {"set as float", [](ClientDataSet& t) { t.SetFloat(0, 1.0); }},
        {"set null", [](ClientDataSet& t) { t.SetNull(0); }},
        {"first", [](ClientDataSet& t) { t.First(); }},
        {"next", [](ClientDataSet& t) { t.Next(); }},
        {"move to", [](ClientDataSet& t) { t.MoveTo(0); }},
        {"record count", [](ClientDataSet& t) { t.RecordCount(); }},
        {"reserve", [](ClientDataSet& t) { t.Reserve(10); }},
        {"value", [](ClientDataSet& t) { t.ValueAt(0, 0); }},
        {"column", [](ClientDataSet& t) { t.Column(0); }},
    };
    ClientDataSet neverOpened;
    // With a definition in place, the failures can come only from the table not being open, not
    // from a lack of columns.
    neverOpened.AddDefinition("ValueID", FieldType::Integer);
    auto closed = OpenTable();
    // The table had rows before it was closed, so row 0 and column 0 used to be valid and must be
    // refused all the same.
    AppendIntegers(*closed, {1, 2});
    closed->Close();
    for (ClientDataSet* table : {&neverOpened, closed.get()}) {
        for (const auto& [name, operation] : operations) {
            SCOPED_TRACE(name);
            try {
                operation(*table);
                ADD_FAILURE() << "no error";
            } catch (const EDatabaseError& e) {
                EXPECT_STREQ(e.what(), kClosed);
            }
        }
        // Read access that the Excel export makes before the record count.
        EXPECT_EQ(table->ColumnCount(), 0);
        // These three answer instead of raising: no columns, at the end, and -1 for no current
        // row. A caller can thus loop over a closed table without a check of its own.
        EXPECT_TRUE(table->Eof());
        EXPECT_EQ(table->CurrentRow(), -1);
    }
}

TEST(ResultTable, DefinitionsAreRefusedByName) {
    struct Case {
        const char* what;
        std::string defined;
        std::string added;
        FieldType type;
        std::string message;
    };
    // Names are compared without regard to letter case, beyond ASCII too, as the Cyrillic pair
    // shows. The message quotes the name being added in its own spelling: adding TAG1 after Tag1
    // names TAG1.
    const std::vector<Case> cases = {
        {"empty name", "A", "", FieldType::Float, "Column name missing"},
        {"same name", "Tag1", "Tag1", FieldType::Float, "'Tag1'"},
        {"other letter case", "Tag1", "TAG1", FieldType::Float, "'TAG1'"},
        {"other letter case, Cyrillic", "Давление", "ДАВЛЕНИЕ", FieldType::Float, "'ДАВЛЕНИЕ'"},
        {"unknown type", "A", "B", FieldType::Unknown, "'B'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClientDataSet table;
        table.AddDefinition(c.defined, FieldType::Float);
        ExpectDatabaseError([&] { table.AddDefinition(c.added, c.type); }, c.message);
        // The refused column must leave nothing behind, so only the first definition counts.
        EXPECT_EQ(table.DefinitionCount(), 1);
    }
    // Names that only look alike are distinct.
    ClientDataSet table;
    // Trailing blanks are significant and a common beginning is no match, so all three names stand
    // side by side.
    table.AddDefinition("Tag1", FieldType::Float);
    table.AddDefinition("Tag1 ", FieldType::Float);
    table.AddDefinition("Tag10", FieldType::Float);
    EXPECT_EQ(table.DefinitionCount(), 3);
}

TEST(ResultTable, CreateNeedsAClosedTableAndDefinitions) {
    ClientDataSet empty;
    // A table without columns cannot be opened, and the failed attempt leaves it closed.
    ExpectDatabaseError([&] { empty.CreateDataSet(); }, "without column definitions");
    EXPECT_FALSE(empty.Active());

    auto table = OpenTable();
    AppendIntegers(*table, {7});
    ExpectDatabaseError([&] { table->CreateDataSet(); }, "open dataset");
    EXPECT_EQ(table->RecordCount(), 1);  // the failed create left the rows alone

    // Clearing the definitions of an open table leaves its columns; they are gone
    // only when it is closed and created anew, which then needs new definitions.
    table->ClearDefinitions();
    EXPECT_EQ(table->ColumnCount(), 4);
    table->Close();
    ExpectDatabaseError([&] { table->CreateDataSet(); }, "without column definitions");
    table->AddDefinition("Timestamp", FieldType::DateTime);
    table->CreateDataSet();
    // The new table has just the one column defined since, and the row with 7 is gone.
    ASSERT_EQ(table->ColumnCount(), 1);
    EXPECT_EQ(table->Column(0).name, "Timestamp");
    EXPECT_EQ(table->RecordCount(), 0);
}

TEST(ResultTable, DefinitionsSurviveCloseAndCreateGivesThemBackEmpty) {
    auto table = OpenTable();
    AppendIntegers(*table, {1, 2, 3});
    table->Close();
    table->Close();  // harmless when closed
    EXPECT_EQ(table->DefinitionCount(), 4);
    // Creating again uses the kept definitions with their name, size and type, but none of the
    // three earlier rows.
    table->CreateDataSet();
    EXPECT_EQ(table->RecordCount(), 0);
    EXPECT_EQ(table->Column(3).name, "Name");
    EXPECT_EQ(table->Column(3).size, 40);
    EXPECT_EQ(table->Column(3).type, FieldType::Text);
}

TEST(ResultTable, CursorAndEndFlag) {
    struct Step {
        const char* what;
        std::function<void(ClientDataSet&)> action;
        // CurrentRow after the action, counted from 0; -1 stands for no row.
        std::int64_t row;
        bool eof;
    };
    struct Case {
        const char* what;
        std::vector<std::int64_t> rows;
        std::vector<Step> steps;
    };
    auto first = [](ClientDataSet& t) { t.First(); };
    auto next = [](ClientDataSet& t) { t.Next(); };
    // The end flag is set by calling Next on the last row, not by arriving there. With three rows,
    // Next from row 1 gives row 2 without the flag, and one more Next stays on row 2 and raises
    // it. First, MoveTo and Append clear the flag when they land on a row, while an empty table is
    // at its end from the start.
    const std::vector<Case> cases = {
        {"empty table",
         {},
         {{"created", [](ClientDataSet&) {}, -1, true},
          {"first", first, -1, true},
          {"next", next, -1, true}}},
        {"one row",
         {10},
         {{"appended", [](ClientDataSet&) {}, 0, false},
          {"next on the last row", next, 0, true},
          {"first clears the flag", first, 0, false}}},
        {"three rows",
         {10, 20, 30},
         {{"appended", [](ClientDataSet&) {}, 2, false},
          {"first", first, 0, false},
          {"next", next, 1, false},
          {"next to the last row", next, 2, false},
          {"next on the last row stays", next, 2, true},
          {"and stays again", next, 2, true},
          {"move to a row", [](ClientDataSet& t) { t.MoveTo(1); }, 1, false},
          {"append after a walk", [](ClientDataSet& t) { t.Append(); }, 3, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto table = OpenTable();
        for (const std::int64_t v : c.rows) AppendIntegers(*table, {v});
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.what);
            step.action(*table);
            // Checked after each step on the same table, so a step starts from the state the
            // previous one left.
            EXPECT_EQ(table->CurrentRow(), step.row);
            EXPECT_EQ(table->Eof(), step.eof);
        }
    }
}

TEST(ResultTable, WalkFromFirstUntilEndVisitsEveryRowOnce) {
    auto table = OpenTable();
    AppendIntegers(*table, {1, 2, 3, 4});
    std::vector<std::int64_t> seen;
    // The loop works because the flag rises only when Next is called on the last row: row 3 is
    // still visited before the walk ends. On an empty table First leaves the flag set, so the body
    // would not run at all.
    for (table->First(); !table->Eof(); table->Next()) {
        seen.push_back(table->Integer(table->CurrentRow(), 0));
    }
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3, 4}));
    // Four rows are numbered 0 to 3, so 4 is the first position past the end.
    ExpectDatabaseError([&] { table->MoveTo(4); }, "out of range");
}

TEST(ResultTable, ValuesChangeOnlyInAnAppendedOrEditedRow) {
    auto table = OpenTable();
    AppendIntegers(*table, {1, 2, 3});
    // Moving the cursor ends the insert mode that the last Append began, which is why the write
    // after it is refused.
    table->First();
    ExpectDatabaseError([&] { table->SetValue(0, Value::Integer(9)); },
                        "not in edit or insert mode");
    table->Next();
    table->Edit();
    table->SetValue(0, Value::Integer(20));
    table->Next();  // a set value takes effect at once: no commit step
    EXPECT_EQ(table->Integer(0, 0), 1);
    EXPECT_EQ(table->Integer(1, 0), 20);
    EXPECT_EQ(table->Integer(2, 0), 3);
    // Next has left the edited row, so edit mode is over and row 2 would need an Edit of its own.
    ExpectDatabaseError([&] { table->SetFloat(1, 1.0); }, "not in edit or insert mode");
}

TEST(ResultTable, EditOnAnEmptyTableAppendsARow) {
    // The row-by-row wide view edits its way through the rows of tag 1; where tag 1
    // brought none, the first value makes one row and every further one lands there.
    ClientDataSet table;
    table.AddDefinition("Timestamp", FieldType::DateTime);
    table.AddDefinition("T1", FieldType::Float);
    table.AddDefinition("T2", FieldType::Float);
    table.CreateDataSet();
    table.First();
    for (const double v : {1.0, 2.0, 3.0}) {
        // The first Edit finds no row and appends row 0. Next cannot leave it, being on the last
        // row, so the later passes edit the same row and 3.0 replaces 2.0, which had replaced 1.0.
        table.Edit();
        table.SetFloat(2, v);
        table.Next();
    }
    ASSERT_EQ(table.RecordCount(), 1);
    // The row was made by a write to column 2 alone, so the other two cells have never held a
    // value.
    EXPECT_TRUE(table.IsNull(0, 0));
    EXPECT_TRUE(table.IsNull(0, 1));
    EXPECT_EQ(table.Float(0, 2), 3.0);
}

TEST(ResultTable, SurplusValuesOfAPassEndOnTheLastRow) {
    ClientDataSet table;
    table.AddDefinition("Timestamp", FieldType::DateTime);
    table.AddDefinition("T1", FieldType::Float);
    table.AddDefinition("T2", FieldType::Float);
    table.CreateDataSet();
    for (int k = 0; k < 5; ++k) {
        table.Append();
        table.SetDateTime(0, 45000.0 + k);
        table.SetFloat(1, k);
    }
    table.First();
    // Seven values meet five rows. Values 1 to 5 fill rows 0 to 4, then Next stays on row 4, where
    // 6 overwrites 5 and 7 overwrites 6. The column therefore ends as 1, 2, 3, 4, 7, and no row is
    // added.
    for (int v = 1; v <= 7; ++v) {
        table.Edit();
        table.SetFloat(2, v);
        table.Next();
    }
    std::vector<double> column2;
    for (int k = 0; k < 5; ++k) column2.push_back(table.Float(k, 2));
    EXPECT_EQ(column2, (std::vector<double>{1, 2, 3, 4, 7}));
    EXPECT_EQ(table.RecordCount(), 5);
}

TEST(ResultTable, SetByValueConvertsToTheColumnType) {
    const double noon = EncodeOleDate(DateTimeParts{2024, 3, 15, 12, 0, 0, 0});
    struct Case {
        const char* what;
        int column;  // ValueID integer, RealValue float, TimeStamp date-time, Name text
        Value value;
        Value stored;
    };
    // A date-time is a count of days with the time as its fraction, so it passes between float and
    // date-time columns with its number unchanged. Blanks around a number in a text are ignored, a
    // float without a fraction fits an integer column, and null stays null in all four column
    // types.
    const std::vector<Case> cases = {
        {"integer into integer", 0, Value::Integer(-5), Value::Integer(-5)},
        {"whole float into integer", 0, Value::Float(3.0), Value::Integer(3)},
        {"text into integer", 0, Value::Text(" 42 "), Value::Integer(42)},
        {"integer into float", 1, Value::Integer(7), Value::Float(7.0)},
        {"text into float", 1, Value::Text("1.5"), Value::Float(1.5)},
        {"date-time into float", 1, Value::DateTime(45000.5), Value::Float(45000.5)},
        {"float into date-time", 2, Value::Float(noon), Value::DateTime(noon)},
        {"date text into date-time", 2, Value::Text("2024-03-15 12:00:00"), Value::DateTime(noon)},
        {"text into text", 3, Value::Text("Motor 1"), Value::Text("Motor 1")},
        {"integer into text", 3, Value::Integer(12), Value::Text("12")},
        {"float into text", 3, Value::Float(1.5), Value::Text("1.5")},
        {"null into integer", 0, Value(), Value()},
        {"null into float", 1, Value(), Value()},
        {"null into date-time", 2, Value(), Value()},
        {"null into text", 3, Value(), Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh table for each case, so that the cells expected to be null below cannot hold
        // anything from an earlier one.
        auto table = OpenTable();
        table->Append();
        table->SetValue(c.column, c.value);
        EXPECT_EQ(Described(table->ValueAt(0, c.column)), Described(c.stored));
        EXPECT_EQ(table->IsNull(0, c.column), c.stored.IsNull());
        // The other cells of the row stay empty.
        for (int other = 0; other < table->ColumnCount(); ++other) {
            if (other != c.column) {
                EXPECT_TRUE(table->IsNull(0, other)) << other;
            }
        }
    }
}

TEST(ResultTable, AValueTheColumnCannotTakeIsRefusedNamingTheColumn) {
    struct Case {
        const char* what;
        int column;
        Value value;
        std::string message;
    };
    // None of these has a meaning in its column: an infinite float has no integer equal to it, and
    // the texts are neither numbers nor dates in full.
    const std::vector<Case> cases = {
        {"text into integer", 0, Value::Text("abc"), "'ValueID'"},
        {"infinite float into integer", 0, Value::Float(1.0 / 0.0), "'ValueID'"},
        {"text into float", 1, Value::Text("1,5x"), "'RealValue'"},
        {"text into date-time", 2, Value::Text("yesterday"), "'TimeStamp'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto table = OpenTable();
        table->Append();
        // Gives the cell a known content first. The 1 is converted to the column's type, so
        // reading it back as an integer works for all three columns.
        table->SetValue(c.column, Value::Integer(1));
        ExpectDatabaseError([&] { table->SetValue(c.column, c.value); }, c.message);
        EXPECT_EQ(table->ValueAt(0, c.column).AsInteger(), 1);  // the cell kept its value
    }
}

TEST(ResultTable, SetNullEmptiesACellThatHeldAValue) {
    auto table = OpenTable();
    table->Append();
    table->SetValue(0, Value::Integer(5));
    table->SetFloat(1, 2.5);
    table->SetDateTime(2, 45000.25);
    table->SetValue(3, Value::Text("x"));
    for (int c = 0; c < 4; ++c) table->SetNull(c);
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(table->IsNull(0, c)) << c;
    // The typed reads turn null into zero or an empty text without an error. A caller that must
    // tell null from a stored 0 has to ask IsNull.
    EXPECT_EQ(table->Integer(0, 0), 0);
    EXPECT_EQ(table->Float(0, 1), 0.0);
    EXPECT_EQ(table->DateTime(0, 2), 0.0);
    EXPECT_EQ(table->Text(0, 3), "");
}

TEST(ResultTable, SetAsFloatAndDateTimeIntoOtherColumnsConvert) {
    auto table = OpenTable();
    table->Append();
    table->SetFloat(0, 4.0);
    table->SetDateTime(3, EncodeOleDate(DateTimeParts{2024, 3, 15, 0, 0, 0, 0}));
    EXPECT_EQ(table->Integer(0, 0), 4);
    // Into a text column a date-time is written in full, so midnight appears as 00:00:00, unlike
    // in the grid, which shows the date alone.
    EXPECT_EQ(table->Text(0, 3), "2024-03-15 00:00:00");
    // NaN equals no integer, so it is refused with the column's name instead of being stored as
    // some number.
    ExpectDatabaseError([&] { table->SetFloat(0, 0.0 / 0.0); }, "'ValueID'");
}

TEST(ResultTable, RowsKeepTheirValuesAcrossStorageGrowth) {
    // Enough rows to grow the first block and then fill several more, with and
    // without a reservation, and with every third row left empty.
    for (const std::int64_t reserved : {0, 100, 20000, 30000}) {
        SCOPED_TRACE(reserved);
        auto table = OpenTable();
        // The reservation lies below, at and above the 20000 rows written. It must not count as
        // rows: even with 30000 reserved, RecordCount has to be 20000.
        table->Reserve(reserved);
        const int rows = 20000;
        for (int k = 0; k < rows; ++k) {
            table->Append();
            // The row is appended but never written, so its four cells must read as null whatever
            // the storage around it holds.
            if (k % 3 == 0) continue;
            table->SetValue(0, Value::Integer(k));
            table->SetFloat(1, k + 0.5);
            // One minute is 1/1440 of a day, so row 720 holds 45000.5.
            table->SetDateTime(2, 45000.0 + k / 1440.0);
            table->SetValue(3, Value::Text("row " + std::to_string(k)));
        }
        ASSERT_EQ(table->RecordCount(), rows);
        for (int k = 0; k < rows; ++k) {
            if (k % 3 == 0) {
                // ASSERT leaves the test at the first wrong cell; EXPECT could report thousands of
                // them.
                for (int c = 0; c < 4; ++c) ASSERT_TRUE(table->IsNull(k, c)) << k;
                continue;
            }
            ASSERT_EQ(table->Integer(k, 0), k);
            ASSERT_EQ(table->Float(k, 1), k + 0.5);
            ASSERT_EQ(table->DateTime(k, 2), 45000.0 + k / 1440.0);
            ASSERT_EQ(table->Text(k, 3), "row " + std::to_string(k));
        }
    }
}

TEST(ResultTable, ReadsOutsideTheTableAreRefused) {
    auto table = OpenTable();
    AppendIntegers(*table, {1});
    // With one row and four columns, the valid positions are row 0 and columns 0 to 3. The calls
    // below step just past either end.
    ExpectDatabaseError([&] { table->ValueAt(1, 0); }, "out of range");
    ExpectDatabaseError([&] { table->ValueAt(-1, 0); }, "out of range");
    ExpectDatabaseError([&] { table->ValueAt(0, 4); }, "out of range");
    ExpectDatabaseError([&] { table->Column(-1); }, "out of range");
    // Text does not convert: it reads text columns alone, and an integer cell has to be read by
    // Integer or ValueAt.
    ExpectDatabaseError([&] { table->Text(0, 0); }, "not a text column");
    // Puts the row into edit mode, so that the write below fails on its column number and not on
    // the missing mode.
    table->Edit();
    ExpectDatabaseError([&] { table->SetFloat(7, 1.0); }, "out of range");
}

// Records what a bound control would hear.
struct Recorder : TableObserver {
    // One entry per call, in the order of arrival. A cell change is written as row and column, for
    // example "cell 0,0".
    std::vector<std::string> heard;
    void StructureChanged() override { heard.push_back("structure"); }
    void RowsAppended() override { heard.push_back("append"); }
    void CellChanged(std::int64_t row, int column) override {
        heard.push_back("cell " + std::to_string(row) + "," + std::to_string(column));
    }
    void CursorMoved() override { heard.push_back("cursor"); }
    void ControlsDisabled() override { heard.push_back("disabled"); }
    void ControlsEnabled() override { heard.push_back("enabled"); }
    void TableDestroyed() override { heard.push_back("destroyed"); }
};

TEST(ResultTable, ObserversHearChangesButNothingWhileControlsAreDisabled) {
    // Declared outside the block because the table still calls its observer while it is being
    // destroyed.
    Recorder recorder;
    {
        ClientDataSet table;
        table.AddObserver(&recorder);
        table.AddDefinition("A", FieldType::Float);
        // The four calls from here on give the first four entries: structure, append, cell 0,0 and
        // cursor. Append moves the cursor as well but is heard as an append alone.
        table.CreateDataSet();
        table.Append();
        table.SetFloat(0, 1.0);
        table.First();

        // Calls nest, and only the outermost pair is announced: two calls to disable give one
        // "disabled", and "enabled" follows the second call to enable.
        table.DisableControls();
        table.DisableControls();
        // None of this is passed on, not even the close and the new creation. An observer has to
        // look at the table afresh when it hears "enabled".
        table.Append();
        table.SetFloat(0, 2.0);
        table.Next();
        table.Close();
        table.CreateDataSet();
        table.EnableControls();
        EXPECT_TRUE(table.ControlsDisabled());  // nested: the outer pair still holds
        table.EnableControls();
        EXPECT_FALSE(table.ControlsDisabled());
        // The nesting depth must not fall below zero. If it did, the next DisableControls would
        // only bring it back to zero and the controls would still count as enabled.
        table.EnableControls();  // unbalanced: no effect
        table.DisableControls();
        EXPECT_TRUE(table.ControlsDisabled());
        table.EnableControls();
    }
    // Adding a definition is not heard, and the destructor reports "destroyed" alone, without a
    // structure change before it, although the table is still open.
    EXPECT_EQ(recorder.heard,
              (std::vector<std::string>{"structure", "append", "cell 0,0", "cursor", "disabled",
                                        "enabled", "disabled", "enabled", "destroyed"}));
}

}  // namespace
}  // namespace verlanto
