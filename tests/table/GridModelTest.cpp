/*
 * Exercises GridModel as the view of a ClientDataSet: rows and cells written to the table must
 * reach the model's counts, texts and signals, and texts given to setData must reach the table.
 * Rows and cells changed through the table are announced in one batch when the event loop runs,
 * while closing, rebinding and re-enabling controls take effect at once. So where RunEventLoop is
 * called, or left out, is part of what a test checks. Announcements counts signals from its
 * construction on, so it is created after the set-up whose signals should not count.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <memory>

#include "datasource/OleDateTime.h"
#include "platform/Regional.h"
#include "tests/support/ProgramLocale.h"
#include "tests/table/Described.h"
#include "viewer/ResultTable.h"
#include "viewer/ui/DataSource.h"
#include "viewer/ui/GridModel.h"

namespace verlanto {
namespace {

// Every signal by which a model tells its views something.
struct Announcements {
    // A spy records only what is emitted after it is connected, so whatever the model announced
    // before this constructor ran is not counted.
    explicit Announcements(GridModel& model)
        : inserted(&model, &QAbstractItemModel::rowsInserted),
          reset(&model, &QAbstractItemModel::modelReset),
          changed(&model, &QAbstractItemModel::dataChanged),
          header(&model, &QAbstractItemModel::headerDataChanged),
          layout(&model, &QAbstractItemModel::layoutChanged),
          removed(&model, &QAbstractItemModel::rowsRemoved) {}
    // A total of zero speaks for these six signals alone; others, such as the
    // rowsAboutToBeInserted that precedes an insertion, are not watched.
    int Total() const {
        return inserted.count() + reset.count() + changed.count() + header.count() +
               layout.count() + removed.count();
    }
    // Forgets what was recorded but leaves the spies connected, so a test can count a second phase
    // from zero.
    void Clear() {
        for (QSignalSpy* spy : {&inserted, &reset, &changed, &header, &layout, &removed}) {
            spy->clear();
        }
    }
    // A spy is a list with one entry per emission, and an entry holds the signal's arguments. For
    // rowsInserted these are parent, first and last, so at(0).at(1) is the first row of the first
    // insertion.
    QSignalSpy inserted, reset, changed, header, layout, removed;
};

// Delivers the events already pending and returns without waiting for more, which is what lets the
// model's queued announcement run.
void RunEventLoop() { QCoreApplication::processEvents(); }

// The plain view's columns: ValueID, TimeStamp, RealValue, plus a text column.
void Define(ClientDataSet& table) {
    // The order lets this run again on an open table. Old definitions go first because a repeated
    // column name is refused, and Close precedes CreateDataSet because an open table cannot be
    // created.
    table.ClearDefinitions();
    table.AddDefinition("ValueID", FieldType::Integer);
    table.AddDefinition("TimeStamp", FieldType::DateTime);
    table.AddDefinition("RealValue", FieldType::Float);
    table.AddDefinition("Name", FieldType::Text, 20);
    table.Close();
    table.CreateDataSet();
}

// Row k of a batch holds k, 45000 + k and k + 0.5, and its Name stays null. Numbering restarts at
// 0 with each call, so a second batch repeats the values of the first. The cursor is left on the
// last row appended.
void AppendRows(ClientDataSet& table, int count) {
    for (int k = 0; k < count; ++k) {
        table.Append();
        table.SetValue(0, Value::Integer(k));
        table.SetDateTime(1, 45000.0 + k);
        table.SetFloat(2, k + 0.5);
    }
}

// An invalid QVariant converts to an empty string, so a null cell and a cell the model has no data
// for look the same here.
QString Text(const GridModel& model, int row, int column) {
    return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

TEST(GridModel, AppendedRowsAreAnnouncedOnceWhenTheLoopRuns) {
    ClientDataSet table;
    GridModel model;
    model.SetTable(&table);
    Define(table);
    // Made after Define, so the reset for the newly created table is not counted and the reset
    // count below must stay 0.
    Announcements heard(model);

    AppendRows(table, 100000);
    EXPECT_EQ(model.rowCount(), 0);  // nothing announced yet, and nothing claimed
    EXPECT_EQ(heard.Total(), 0);

    RunEventLoop();
    // All 100000 appends arrive as a single insertion. Its bounds are inclusive, hence 0 to 99999.
    ASSERT_EQ(heard.inserted.count(), 1);
    EXPECT_EQ(heard.inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(heard.inserted.at(0).at(2).toInt(), 99999);
    EXPECT_EQ(heard.reset.count(), 0);
    EXPECT_EQ(model.rowCount(), 100000);

    // The second batch must continue where the announced rows ended: five more rows after 100000
    // are rows 100000 to 100004.
    AppendRows(table, 5);
    RunEventLoop();
    ASSERT_EQ(heard.inserted.count(), 2);
    EXPECT_EQ(heard.inserted.at(1).at(1).toInt(), 100000);
    EXPECT_EQ(heard.inserted.at(1).at(2).toInt(), 100004);
    EXPECT_EQ(model.rowCount(), 100005);
}

TEST(GridModel, CellEditsOfShownRowsAreAnnouncedTogether) {
    ClientDataSet table;
    GridModel model;
    model.SetTable(&table);
    Define(table);
    AppendRows(table, 10);
    RunEventLoop();
    Announcements heard(model);

    // Writes 100, 101 and 102 into column 2 of rows 0 to 2, all of them rows the model has already
    // announced.
    table.First();
    for (int k = 0; k < 3; ++k) {
        table.Edit();
        table.SetFloat(2, 100.0 + k);
        table.Next();
    }
    RunEventLoop();
    // Three separate edits become one dataChanged whose corners enclose them, here (0, 2) to (2,
    // 2).
    ASSERT_EQ(heard.changed.count(), 1);
    const auto topLeft = heard.changed.at(0).at(0).value<QModelIndex>();
    const auto bottomRight = heard.changed.at(0).at(1).value<QModelIndex>();
    EXPECT_EQ(topLeft.row(), 0);
    EXPECT_EQ(bottomRight.row(), 2);
    EXPECT_EQ(topLeft.column(), 2);
    EXPECT_EQ(bottomRight.column(), 2);
    EXPECT_EQ(Text(model, 2, 2), "102");
    EXPECT_EQ(heard.inserted.count(), 0);
}

TEST(GridModel, NothingIsAnnouncedWhileControlsAreDisabled) {
    struct Case {
        const char* what;
        bool recreate;  // the table is closed and created anew meanwhile
    };
    for (const Case& c : {Case{"rows and cells", false}, Case{"table created anew", true}}) {
        SCOPED_TRACE(c.what);
        ClientDataSet table;
        GridModel model;
        model.SetTable(&table);
        Define(table);
        AppendRows(table, 3);
        RunEventLoop();
        Announcements heard(model);

        // From here the table and the model drift apart: the table goes to 2 or 7 rows while the
        // model must go on reporting the 3 it last announced.
        table.DisableControls();
        if (c.recreate) {
            Define(table);
            AppendRows(table, 2);
        } else {
            AppendRows(table, 4);
            table.First();
            table.Edit();
            table.SetFloat(2, 9.0);
        }
        RunEventLoop();
        EXPECT_EQ(heard.Total(), 0);
        EXPECT_EQ(model.rowCount(), 3);
        // A view that paints meanwhile finds no row the table no longer has.
        if (c.recreate) {
            // The model still claims row 2, but the new table has only rows 0 and 1. Reading past
            // its end raises an error in the table, so the model has to answer with nothing
            // instead.
            EXPECT_EQ(Text(model, 2, 0), "");
        }

        // The expectations that follow run without the event loop, so the model must have caught
        // up before EnableControls returns.
        table.EnableControls();
        if (c.recreate) {
            // A new structure is covered by one reset. The two new rows come with it and must not
            // be announced again as an insertion.
            EXPECT_EQ(heard.reset.count(), 1);
            EXPECT_EQ(heard.inserted.count(), 0);
            EXPECT_EQ(model.rowCount(), 2);
        } else {
            // Old rows survive here, so there is no reset: 3 + 4 = 7 rows through one insertion,
            // and one dataChanged although cells of the new rows were written as well as the one
            // in row 0.
            EXPECT_EQ(heard.reset.count(), 0);
            EXPECT_EQ(heard.inserted.count(), 1);
            EXPECT_EQ(heard.changed.count(), 1);
            EXPECT_EQ(model.rowCount(), 7);
            EXPECT_EQ(Text(model, 0, 2), "9");
        }
        heard.Clear();
        RunEventLoop();
        EXPECT_EQ(heard.Total(), 0);  // caught up in one step, nothing left over
    }
}

TEST(GridModel, AClosedOrNeverDefinedTableShowsNothing) {
    ClientDataSet standBy;  // never defined, never opened
    ClientDataSet closed;
    Define(closed);
    AppendRows(closed, 3);
    closed.Close();
    // One table never had columns, the other had columns and three rows before it was closed. Both
    // are already in that state when they are bound.
    for (ClientDataSet* table : {&standBy, &closed}) {
        GridModel model;
        model.SetTable(table);
        EXPECT_EQ(model.rowCount(), 0);
        EXPECT_EQ(model.columnCount(), 0);
    }
}

TEST(GridModel, ClosingTheBoundTableEmptiesTheGridAtOnce) {
    ClientDataSet table;
    GridModel model;
    model.SetTable(&table);
    Define(table);
    AppendRows(table, 3);
    RunEventLoop();
    ASSERT_EQ(model.rowCount(), 3);
    // No event loop runs after this, because a view asking between the close and the next event
    // must not be told of rows that are gone.
    table.Close();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
}

TEST(GridModel, RebindingTheDataSourceSwapsTheTable) {
    ClientDataSet result;
    ClientDataSet standBy;
    DataSource source;
    source.SetDataSet(&result);
    // The reference is kept across the SetDataSet calls below, so the source has to swap the table
    // beneath the same model rather than make a new one.
    GridModel& model = *source.Model();
    Define(result);
    AppendRows(result, 2);
    RunEventLoop();
    ASSERT_EQ(model.rowCount(), 2);

    // The fast view fills the result table while the grid shows the stand-by table.
    source.SetDataSet(&standBy);
    EXPECT_EQ(source.DataSet(), &standBy);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
    Announcements heard(model);
    result.ClearDefinitions();
    result.AddDefinition("Timestamp", FieldType::DateTime);
    result.AddDefinition("T1", FieldType::Float);
    result.Close();
    result.CreateDataSet();
    // The model is bound to the other table by now, so neither the new structure nor these 50 rows
    // may be heard from it.
    for (int k = 0; k < 50; ++k) {
        result.Append();
        result.SetDateTime(0, 45000.0 + k);
        result.SetFloat(1, k);
    }
    RunEventLoop();
    EXPECT_EQ(heard.Total(), 0);

    source.SetDataSet(&result);
    // Binding again takes the table as it is now: one reset brings 50 rows and the two new columns
    // without the event loop.
    EXPECT_EQ(heard.reset.count(), 1);
    EXPECT_EQ(model.rowCount(), 50);
    ASSERT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "T1");
}

// The grid's texts under the program's locale, and typed texts in the same forms.
struct GridLocaleCase {
    const char* locale;
    const char* date;           // 15 March 2024
    const char* dateTime;       // 15 March 2024, 13:05:00
    const char* number;         // 1.5
    const char* typedDateTime;  // 16 March 2024, 14:30:00 as the grid would show it
    const char* typedNumber;    // 2.25 as the grid would show it
    bool commaTaken;            // whether "2,5" is a number
    // GoogleTest finds this through argument-dependent lookup and prints the locale's name for a
    // failing case instead of the raw bytes of the struct.
    friend void PrintTo(const GridLocaleCase& c, std::ostream* os) { *os << c.locale; }
};

class GridModelUnderLocale : public test::LocaleTest<GridLocaleCase> {};

TEST_P(GridModelUnderLocale, ShowsTextsOfTheRegionalFormatsAndTheColumnNames) {
    const GridLocaleCase& c = GetParam();
    ClientDataSet table;
    GridModel model;
    model.SetTable(&table);
    Define(table);
    table.Append();
    table.SetValue(0, Value::Integer(-42));
    // Midnight is shown as a date alone, while the second row's 13:05 adds the time.
    table.SetDateTime(1, EncodeOleDate(DateTimeParts{2024, 3, 15, 0, 0, 0, 0}));
    table.SetFloat(2, 1.5);
    table.SetValue(3, Value::Text("Pump \"A\""));
    table.Append();
    table.SetDateTime(1, EncodeOleDate(DateTimeParts{2024, 3, 15, 13, 5, 0, 0}));
    RunEventLoop();

    EXPECT_EQ(Text(model, 0, 0), "-42");
    EXPECT_EQ(Text(model, 0, 1), c.date);
    EXPECT_EQ(Text(model, 0, 2), c.number);
    EXPECT_EQ(Text(model, 0, 3), "Pump \"A\"");
    EXPECT_EQ(Text(model, 1, 1), c.dateTime);
    EXPECT_TRUE(Text(model, 1, 2).isEmpty());  // a null cell
    // Numbers carry no icon or colour, so the model returns nothing for the decoration role.
    EXPECT_FALSE(model.data(model.index(0, 2), Qt::DecorationRole).isValid());
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "ValueID");
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "Name");
    // The row indicator marks the current row, the one appended last.
    EXPECT_FALSE(model.headerData(1, Qt::Vertical).toString().isEmpty());
    EXPECT_TRUE(model.headerData(0, Qt::Vertical).toString().isEmpty());
    table.First();
    RunEventLoop();
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).toString().isEmpty());
    EXPECT_TRUE(model.headerData(1, Qt::Vertical).toString().isEmpty());

    // What the grid shows can be typed back.
    EXPECT_TRUE(model.setData(model.index(0, 1), QString(c.typedDateTime)));
    // Reads name the row and then the column, unlike SetDateTime, which takes just the column and
    // writes to the current row. The comparison is exact: the typed text must yield the very
    // double that EncodeOleDate gives.
    EXPECT_EQ(table.DateTime(0, 1), EncodeOleDate(DateTimeParts{2024, 3, 16, 14, 30, 0, 0}));
    EXPECT_EQ(Text(model, 0, 1), c.typedDateTime);
    EXPECT_TRUE(model.setData(model.index(0, 2), QString(c.typedNumber)));
    EXPECT_EQ(table.Float(0, 2), 2.25);
    // Where the comma is not the decimal separator the text is refused and the cell keeps 2.25
    // from the edit before.
    EXPECT_EQ(model.setData(model.index(0, 2), QStringLiteral("2,5")), c.commaTaken);
    EXPECT_EQ(table.Float(0, 2), c.commaTaken ? 2.5 : 2.25);
}

// The cases differ in the order of day and month, the separators and the clock: under the United
// States locale 13:05:00 becomes 01:05:00 PM.
INSTANTIATE_TEST_SUITE_P(
    Locales, GridModelUnderLocale,
    ::testing::Values(GridLocaleCase{test::kLocaleC, "2024-03-15", "2024-03-15 13:05:00", "1.5",
                                     "2024-03-16 14:30:00", "2.25", false},
                      GridLocaleCase{test::kLocaleGerman, "15.03.2024", "15.03.2024 13:05:00",
                                     "1,5", "16.03.2024 14:30:00", "2,25", true},
                      GridLocaleCase{test::kLocaleUnitedStates, "03/15/2024",
                                     "03/15/2024 01:05:00 PM", "1.5", "03/16/2024 02:30:00 PM",
                                     "2.25", false}),
    test::LocaleCaseName());

TEST(GridModel, UsesTheDecimalSeparatorReadWhenItWasMade) {
    RegionalSettings comma;
    comma.decimalSeparator = ",";
    const RegionalSettings previous = SetRegional(comma);
    // The model has to be built between the two SetRegional calls. Restoring the settings before
    // the first expectation also keeps a failure here from leaving the comma behind for later
    // tests.
    ClientDataSet table;
    GridModel model;
    SetRegional(previous);  // read once: later changes do not reach this grid
    model.SetTable(&table);
    Define(table);
    table.Append();
    table.SetFloat(2, 1.5);
    RunEventLoop();
    EXPECT_EQ(Text(model, 0, 2), "1,5");
    EXPECT_TRUE(model.setData(model.index(0, 2), "2,25"));
    EXPECT_EQ(table.Float(0, 2), 2.25);
    // A point is accepted beside the model's own separator, so 3.5 is read as three and a half
    // even in a grid that shows commas.
    EXPECT_TRUE(model.setData(model.index(0, 2), "3.5"));
    EXPECT_EQ(table.Float(0, 2), 3.5);
}

TEST(GridModel, EditsInTheGridChangeTheTableCell) {
    const double noon = EncodeOleDate(DateTimeParts{2024, 3, 15, 12, 0, 0, 0});
    struct Case {
        const char* what;
        int column;
        QString text;
        bool taken;
        Value stored;  // the cell afterwards
    };
    // Indexed by column. It fills the rows and is also the expected content wherever an edit is
    // refused.
    const Value before[] = {Value::Integer(1), Value::DateTime(45000.0), Value::Float(0.5),
                            Value::Text("old")};
    // Blanks around a number are dropped but kept in text, and empty input stores null in both the
    // integer and the text column. 30 February has the right form but is no calendar day, so it is
    // refused.
    const std::vector<Case> cases = {
        {"integer", 0, " 17 ", true, Value::Integer(17)},
        {"not an integer", 0, "1.5", false, before[0]},
        {"letters into integer", 0, "abc", false, before[0]},
        {"empty integer", 0, "", true, Value()},
        {"date-time, ISO", 1, "2024-03-15 12:00:00", true, Value::DateTime(noon)},
        {"date-time as shown", 1, "2024-03-15", true,
         Value::DateTime(EncodeOleDate(DateTimeParts{2024, 3, 15, 0, 0, 0, 0}))},
        {"no date", 1, "2024-02-30", false, before[1]},
        {"float", 2, "-2.5e3", true, Value::Float(-2500.0)},
        {"not a float", 2, "2,5", false, before[2]},
        {"text", 3, " new ", true, Value::Text(" new ")},
        {"empty text", 3, "", true, Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClientDataSet table;
        GridModel model;
        model.SetTable(&table);
        Define(table);
        // Both rows start alike and the cursor ends on row 1, while the edit goes to row 0. This
        // shows that setData follows its index and not the table's current row.
        for (int k = 0; k < 2; ++k) {
            table.Append();
            for (int col = 0; col < 4; ++col) table.SetValue(col, before[col]);
        }
        RunEventLoop();
        Announcements heard(model);
        EXPECT_EQ(model.setData(model.index(0, c.column), c.text), c.taken);
        EXPECT_EQ(Described(table.ValueAt(0, c.column)), Described(c.stored));
        EXPECT_EQ(Described(table.ValueAt(1, c.column)),
                  Described(before[c.column]));  // only that row
        if (c.taken) {
            // No event loop has run since the edit, so the view hears of its own change directly.
            EXPECT_GE(heard.changed.count(), 1);
        }
    }
}

TEST(GridModel, AnEditorClosedUnchangedKeepsTheStoredValue) {
    // The grid shows seconds and 15 digits; writing the shown text back would round.
    ClientDataSet table;
    GridModel model;
    model.SetTable(&table);
    Define(table);
    // Both values hold more than their shown text: the 250 ms vanish in a text that ends at
    // seconds, and 0.1 + 0.2 is 0.30000000000000004, which 15 digits show as 0.3.
    const double withMilliseconds = EncodeOleDate(DateTimeParts{2024, 3, 15, 12, 0, 0, 250});
    table.Append();
    table.SetDateTime(1, withMilliseconds);
    table.SetFloat(2, 0.1 + 0.2);
    RunEventLoop();
    for (const int column : {1, 2}) {
        const QModelIndex cell = model.index(0, column);
        // This is what an editor does when it is opened and closed untouched. The model reports
        // success but must leave the cell as it was, to the last bit.
        EXPECT_TRUE(model.setData(cell, model.data(cell, Qt::EditRole)));
    }
    EXPECT_EQ(table.DateTime(0, 1), withMilliseconds);
    EXPECT_EQ(table.Float(0, 2), 0.1 + 0.2);
}

TEST(GridModel, ATableDestroyedWhileBoundLeavesAnEmptyGrid) {
    // Declared outside the block so that the model outlives the table it is bound to.
    GridModel model;
    {
        ClientDataSet table;
        model.SetTable(&table);
        Define(table);
        AppendRows(table, 3);
    }
    EXPECT_EQ(model.Table(), nullptr);
    EXPECT_EQ(model.rowCount(), 0);
    RunEventLoop();  // the queued announcement finds no table
    EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
}  // namespace verlanto
