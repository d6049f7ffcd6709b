/*
 * Turns the two plot actions into a list of column numbers, and that list into a trend window.
 * Both click handlers end in Open, which checks the table, picks the value columns, reads the
 * class's tags for a plain table and hands the result to the window. What cannot be plotted is
 * refused by throwing, and both actions are connected through ConnectGuarded.
 */
#include "trend/ui/TrendLauncher.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <algorithm>
#include <stdexcept>

#include "app/ui/Form1.h"
#include "app/ui/Forms.h"
#include "platform/ui/Guard.h"
#include "trend/TrendSource.h"
#include "trend/ui/TrendWindow.h"
#include "viewer/ArchiveAccess.h"
#include "viewer/ResultTable.h"
#include "viewer/TagColumns.h"
#include "viewer/ui/DBGrid.h"

namespace verlanto {

TrendLauncher::TrendLauncher(QWidget* viewer, DBGrid* grid, ClientDataSet& table)
    : QObject(viewer), viewer_(viewer), grid_(grid), table_(table) {
    // Owned by the grid, their parent, so nothing here deletes them.
    PlotSelected = new QAction(QStringLiteral("Plot selected columns"), grid);
    PlotSelected->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    PlotAll = new QAction(QStringLiteral("Plot all columns"), grid);
    // The grid's own menu shows its actions. Ctrl+T works wherever the viewer has the focus.
    grid->addAction(PlotSelected);
    grid->addAction(PlotAll);
    ConnectGuarded(PlotSelected, &QAction::triggered, this, &TrendLauncher::PlotSelectedClick);
    ConnectGuarded(PlotAll, &QAction::triggered, this, &TrendLauncher::PlotAllClick);
}

TrendLauncher::~TrendLauncher() = default;

// Null until the first plot, and again once the window is destroyed, as the QPointer clears
// itself.
TrendWindow* TrendLauncher::Window() const { return window_; }

std::vector<int> TrendLauncher::SelectedColumns() const {
    std::vector<int> columns;
    // By the selection's ranges: a whole column selected is one range, not a cell per row.
    if (const QItemSelectionModel* selection = grid_->selectionModel()) {
        for (const QItemSelectionRange& range : selection->selection()) {
            for (int column = range.left(); column <= range.right(); ++column) {
                // Ranges can share a column: rows 1-2 and 5-6 of column 3 are two ranges but give
                // one 3.
                if (std::find(columns.begin(), columns.end(), column) == columns.end()) {
                    columns.push_back(column);
                }
            }
        }
        // With nothing selected, the column of the current cell stands in.
        if (columns.empty() && selection->currentIndex().isValid()) {
            columns.push_back(selection->currentIndex().column());
        }
    }
    // Ranges need not come in column order: selecting column 5, then 2, still gives 2, 5.
    std::sort(columns.begin(), columns.end());
    return columns;
}

void TrendLauncher::PlotSelectedClick() { Open(SelectedColumns()); }

void TrendLauncher::PlotAllClick() {
    std::vector<int> columns;
    // A closed table leaves the list empty, and Open then refuses it.
    if (table_.Active()) {
        for (int column = 0; column < table_.ColumnCount(); ++column) columns.push_back(column);
    }
    Open(columns);
}

// The checks and the tag reading come before the window is touched, so a throw there leaves an
// open trend as it was.
void TrendLauncher::Open(const std::vector<int>& columns) {
    if (!table_.Active() || table_.RecordCount() == 0) {
        throw std::runtime_error("There is nothing to plot: fill the table with a view first.");
    }
    const std::vector<std::string> values = TrendSource::ValueColumns(table_, columns);
    if (values.empty()) {
        throw std::runtime_error(
            "There is nothing to plot: choose tag columns of a table with a time column.");
    }
    // The plain table's lines are its tags: the class's tag list names them, read as
    // the wide views read it.
    ViewInputs inputs;
    inputs.className = viewer_->windowTitle().toStdString();
    std::vector<ArchivedTag> tags;
    if (TrendSource::Plain(table_) && Form1 != nullptr) {
        inputs.mainConnectionString = Form1->Edit1->text().toStdString();
        tags = ReadClassTags(ClassDatabasesOf(inputs), inputs.mainConnectionString);
    }
    if (window_ == nullptr) window_ = new TrendWindow(table_, viewer_);
    window_->Open(values, inputs.className, std::move(tags));
    // A window already open may lie behind others; show() alone would not bring it forward.
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace verlanto
