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
    source_ = source;
    setModel(source != nullptr ? source->Model() : nullptr);
}

void DBGrid::SetColumnWidth(int column, int width) { setColumnWidth(column, width); }

}  // namespace verlanto
