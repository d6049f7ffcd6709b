/*
 * Checks column widths, titles, row heights and editing of the grid on real widgets, where a
 * ClientDataSet feeds a DataSource and that feeds the DBGrid. Column 0 holds a time stamp and the
 * columns after it hold float tags. After changing the table, the tests run processEvents before
 * they check the outcome, so that updates queued for the event loop are done by then.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>
#include <string>
#include <vector>

#include "datasource/OleDateTime.h"
#include "tests/support/ProgramLocale.h"
#include "viewer/ResultTable.h"
#include "viewer/ui/DBGrid.h"
#include "viewer/ui/DataSource.h"
#include "viewer/ui/GridModel.h"

namespace verlanto {
namespace {

// Leaves the table with tags + 1 columns, whatever it held before. The old definitions are cleared
// and the table is closed first, because the tests also call this on a table that is already open.
void DefineWide(ClientDataSet& table, int tags) {
    table.ClearDefinitions();
    table.AddDefinition("Timestamp", FieldType::DateTime);
    for (int n = 1; n <= tags; ++n) table.AddDefinition("T" + std::to_string(n), FieldType::Float);
    table.Close();
    table.CreateDataSet();
}

// Starts at 1 to leave the time-stamp column at its default width.
void WidenTagColumns(DBGrid& grid, int tags) {
    for (int n = 1; n <= tags; ++n) grid.SetColumnWidth(n, 128);
}

// The table comes back with the same three tags, so a grid that resets its widths only when the
// columns differ fails here. Each case must end with the result table bound and its controls
// enabled.
TEST(DBGrid, ColumnsComeAtDefaultWidthsWheneverTheTableIsCreatedAnew) {
    // Tables and source are declared before the grid, so the grid that refers to them is destroyed
    // first.
    ClientDataSet result;
    ClientDataSet standBy;
    DataSource source;
    source.SetDataSet(&result);
    DBGrid grid;
    grid.SetDataSource(&source);
    grid.resize(600, 400);

    struct Case {
        const char* what;
        void (*renew)(ClientDataSet& result, ClientDataSet& standBy, DataSource& source);
    };
    const Case cases[] = {
        {"created anew while bound",
         [](ClientDataSet& r, ClientDataSet&, DataSource&) { DefineWide(r, 3); }},
        {"created anew while controls are disabled",
         [](ClientDataSet& r, ClientDataSet&, DataSource&) {
             r.DisableControls();
             DefineWide(r, 3);
             r.EnableControls();
         }},
        {"filled behind the stand-by table and bound back",
         [](ClientDataSet& r, ClientDataSet& s, DataSource& d) {
             // The result table is redefined while the source points elsewhere, so the grid meets
             // the new columns when the table is bound back.
             d.SetDataSet(&s);
             DefineWide(r, 3);
             d.SetDataSet(&r);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DefineWide(result, 3);
        WidenTagColumns(grid, 3);
        // Proves that the widening took effect; without it the check after the renewal could pass
        // with no reset at all.
        ASSERT_EQ(grid.columnWidth(2), 128);
        c.renew(result, standBy, source);
        QCoreApplication::processEvents();
        ASSERT_EQ(grid.model()->columnCount(), 4);
        for (int column = 0; column < 4; ++column) {
            EXPECT_EQ(grid.columnWidth(column), grid.DefaultColumnWidth(column)) << column;
        }
    }
}

TEST(DBGrid, WidthsStayWhileRowsArriveAndAfterAWalkWithControlsDisabled) {
    ClientDataSet result;
    DataSource source;
    source.SetDataSet(&result);
    DBGrid grid;
    grid.SetDataSource(&source);
    DefineWide(result, 2);
    WidenTagColumns(grid, 2);
    for (int k = 0; k < 100; ++k) {
        result.Append();
        result.SetDateTime(0, 45000.0 + k);
    }
    QCoreApplication::processEvents();
    result.DisableControls();
    // Only the cursor's walk over the rows matters, hence the empty body.
    for (result.First(); !result.Eof(); result.Next()) {
    }
    result.EnableControls();
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.model()->rowCount(), 100);
    // Column 0 was not widened, so it must still have its default width, while both tag columns
    // keep 128.
    EXPECT_EQ(grid.columnWidth(0), grid.DefaultColumnWidth(0));
    EXPECT_EQ(grid.columnWidth(1), 128);
    EXPECT_EQ(grid.columnWidth(2), 128);
}

// Tag names are often wider than the 128 pixels of a tag column: a title starts at the
// left, is cut at its end, and shows whole as its tooltip.
TEST(DBGrid, TitlesStartAtTheLeftLoseOnlyTheirEndAndShowWholeAsTooltips) {
    // Short names stand beside long ones with slashes, a comma, quotes and an umlaut, which must
    // reach header and tooltip unchanged.
    const std::vector<std::string> names = {
        "Timestamp", "T1", "Building_A/Room101/Supply_Air_Temperature_Setpoint",
        "K\u00fchlwasser Vorlauf, Pumpe 3 \"Nord\" / Druck hinter dem Filter"};
    ClientDataSet result;
    DataSource source;
    source.SetDataSet(&result);
    DBGrid grid;
    grid.SetDataSource(&source);
    grid.resize(700, 200);
    result.AddDefinition(names[0], FieldType::DateTime);
    for (std::size_t n = 1; n < names.size(); ++n) result.AddDefinition(names[n], FieldType::Float);
    result.CreateDataSet();
    WidenTagColumns(grid, static_cast<int>(names.size()) - 1);
    grid.show();
    QCoreApplication::processEvents();

    QHeaderView* titles = grid.horizontalHeader();
    const QAbstractItemModel* model = titles->model();
    ASSERT_EQ(model->columnCount(), static_cast<int>(names.size()));
    // Makes sure that there is a title to cut in whatever font the machine has; otherwise the
    // branch for cut titles might not run.
    ASSERT_GT(titles->fontMetrics().horizontalAdvance(QString::fromStdString(names[2])), 128);
    EXPECT_EQ(titles->textElideMode(), Qt::ElideRight);
    for (int column = 0; column < model->columnCount(); ++column) {
        const QString name = QString::fromStdString(names[static_cast<std::size_t>(column)]);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(model->headerData(column, Qt::Horizontal).toString(), name);
        EXPECT_EQ(
            Qt::Alignment(model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt()),
            Qt::AlignLeft | Qt::AlignVCenter);
        const QString shown = grid.ShownTitle(column);
        // In a column of 128 pixels a title must be narrower than 120 to be expected whole; from
        // 120 on it must be cut.
        if (titles->fontMetrics().horizontalAdvance(name) < grid.columnWidth(column) - 8) {
            EXPECT_EQ(shown, name);
        } else {
            ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            // chopped(1) takes off the ellipsis, U+2026. The rest must be the beginning of the
            // name, so nothing is lost at the front or in the middle.
            EXPECT_TRUE(name.startsWith(shown.chopped(1))) << shown.toStdString();
            // Rules out a title cut down to almost nothing; the count includes the ellipsis.
            EXPECT_GT(shown.size(), 8);
            EXPECT_LT(titles->fontMetrics().horizontalAdvance(shown), grid.columnWidth(column));
        }
        // What the header shows when the pointer rests on the title.
        const QPoint over(titles->sectionViewportPosition(column) + 4, titles->height() / 2);
        // The event is sent by hand, since no real pointer rests on the header during the test.
        QHelpEvent rest(QEvent::ToolTip, over, titles->viewport()->mapToGlobal(over));
        QCoreApplication::sendEvent(titles->viewport(), &rest);
        EXPECT_EQ(QToolTip::text(), name);
        QToolTip::hideText();
    }
    // Wide enough again, the title shows whole.
    grid.SetColumnWidth(2, 600);
    EXPECT_EQ(grid.ShownTitle(2), QString::fromStdString(names[2]));
}

TEST(DBGrid, RowsHaveOneFixedHeightAndColumnsCanBeResized) {
    ClientDataSet result;
    DataSource source;
    source.SetDataSet(&result);
    DBGrid grid;
    grid.SetDataSource(&source);
    DefineWide(result, 1);
    result.Append();
    result.Append();
    QCoreApplication::processEvents();
    ASSERT_EQ(grid.model()->rowCount(), 2);
    // Fixed keeps the user from dragging row heights, while Interactive, checked below, lets
    // columns be dragged.
    EXPECT_EQ(grid.verticalHeader()->sectionResizeMode(1), QHeaderView::Fixed);
    EXPECT_EQ(grid.rowHeight(0), grid.rowHeight(1));
    EXPECT_EQ(grid.horizontalHeader()->sectionResizeMode(1), QHeaderView::Interactive);
    // Some way to start editing a cell must exist; which one is left open.
    EXPECT_NE(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
}

}  // namespace
}  // namespace verlanto

namespace verlanto {
namespace {

// A fresh time-stamp column shows a whole date and time in the user's formats, and a
// long column title is not cut either.
TEST(DBGrid, FreshColumnsAreWideEnoughForTheirTitleAndATypicalValue) {
    for (const char* locale : {test::kLocaleC, test::kLocaleGerman, test::kLocaleUnitedStates}) {
        SCOPED_TRACE(locale);
        // Made before the grid and its data, so that the formats are in force for all of them, and
        // destroyed after them, which restores the old locale before the next pass.
        const test::ProgramLocale programLocale(locale);
        ClientDataSet result;
        DataSource source;
        source.SetDataSet(&result);
        DBGrid grid;
        grid.SetDataSource(&source);
        result.AddDefinition("TimeStamp", FieldType::DateTime);
        result.AddDefinition("A rather long tag name of a boiler", FieldType::Float);
        result.CreateDataSet();
        result.Append();
        // Month, day, hour, minute and second all have two digits, so the text is about as long as
        // a time stamp gets. On a 12-hour clock 23 becomes 11, still two digits.
        result.SetDateTime(0, EncodeOleDate({2024, 12, 28, 23, 59, 58, 0}));
        QCoreApplication::processEvents();
        // The text is taken from the model, so the width is measured against what this locale
        // makes of the value.
        const QString stamp = grid.model()->index(0, 0).data().toString();
        EXPECT_GT(grid.columnWidth(0), grid.fontMetrics().horizontalAdvance(stamp))
            << stamp.toStdString();
        EXPECT_GT(grid.columnWidth(1), grid.fontMetrics().horizontalAdvance(
                                           QStringLiteral("A rather long tag name of a boiler")));
    }
}

}  // namespace
}  // namespace verlanto
