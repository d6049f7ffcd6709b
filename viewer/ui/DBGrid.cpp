#include "viewer/ui/DBGrid.h"

#include <QHeaderView>

#include "viewer/ui/DataSource.h"
#include "viewer/ui/GridModel.h"

namespace verlanto {

DBGrid::DBGrid(QWidget* parent) : QTableView(parent) {
    setShowGrid(true);
    setWordWrap(false);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);

    QHeaderView* titles = horizontalHeader();
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setDefaultSectionSize(kDefaultColumnWidth);
    titles->setHighlightSections(false);

    // Set once: a fixed height lets the grid place any row without asking the model.
    QHeaderView* indicator = verticalHeader();
    const int rowHeight = fontMetrics().height() + 4;
    indicator->setMinimumSectionSize(rowHeight);
    indicator->setDefaultSectionSize(rowHeight);
    indicator->setSectionResizeMode(QHeaderView::Fixed);
    indicator->setFixedWidth(fontMetrics().horizontalAdvance(QChar(0x25B6)) + 6);
    indicator->setHighlightSections(false);
}

DBGrid::~DBGrid() = default;

void DBGrid::SetDataSource(DataSource* source) {
    disconnect(freshColumns_);
    source_ = source;
    setModel(source != nullptr ? source->Model() : nullptr);
    // A reset means a table created anew or bound anew: its columns are fresh ones,
    // whatever widths the columns at the same places had.
    if (source != nullptr) {
        freshColumns_ = connect(source->Model(), &QAbstractItemModel::modelReset, this,
                                [this] { ResetColumnWidths(); });
    }
}

void DBGrid::ResetColumnWidths() {
    QHeaderView* titles = horizontalHeader();
    for (int column = 0; column < titles->count(); ++column) {
        titles->resizeSection(column, kDefaultColumnWidth);
    }
}

void DBGrid::SetColumnWidth(int column, int width) { setColumnWidth(column, width); }

}  // namespace verlanto
