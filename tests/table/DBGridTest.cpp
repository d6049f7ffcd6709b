#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>

#include "datasource/OleDateTime.h"
#include "tests/support/ProgramLocale.h"
#include "viewer/ResultTable.h"
#include "viewer/ui/DBGrid.h"
#include "viewer/ui/DataSource.h"
#include "viewer/ui/GridModel.h"

namespace verlanto {
namespace {

void DefineWide(ClientDataSet& table, int tags) {
    table.ClearDefinitions();
    table.AddDefinition("Timestamp", FieldType::DateTime);
    for (int n = 1; n <= tags; ++n) table.AddDefinition("T" + std::to_string(n), FieldType::Float);
    table.Close();
    table.CreateDataSet();
}

void WidenTagColumns(DBGrid& grid, int tags) {
    for (int n = 1; n <= tags; ++n) grid.SetColumnWidth(n, 128);
}

TEST(DBGrid, ColumnsComeAtDefaultWidthsWheneverTheTableIsCreatedAnew) {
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
             d.SetDataSet(&s);
             DefineWide(r, 3);
             d.SetDataSet(&r);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DefineWide(result, 3);
        WidenTagColumns(grid, 3);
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
    for (result.First(); !result.Eof(); result.Next()) {
    }
    result.EnableControls();
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.model()->rowCount(), 100);
    EXPECT_EQ(grid.columnWidth(0), grid.DefaultColumnWidth(0));
    EXPECT_EQ(grid.columnWidth(1), 128);
    EXPECT_EQ(grid.columnWidth(2), 128);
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
    EXPECT_EQ(grid.verticalHeader()->sectionResizeMode(1), QHeaderView::Fixed);
    EXPECT_EQ(grid.rowHeight(0), grid.rowHeight(1));
    EXPECT_EQ(grid.horizontalHeader()->sectionResizeMode(1), QHeaderView::Interactive);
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
        result.SetDateTime(0, EncodeOleDate({2024, 12, 28, 23, 59, 58, 0}));
        QCoreApplication::processEvents();
        const QString stamp = grid.model()->index(0, 0).data().toString();
        EXPECT_GT(grid.columnWidth(0), grid.fontMetrics().horizontalAdvance(stamp))
            << stamp.toStdString();
        EXPECT_GT(grid.columnWidth(1), grid.fontMetrics().horizontalAdvance(
                                           QStringLiteral("A rather long tag name of a boiler")));
    }
}

}  // namespace
}  // namespace verlanto
