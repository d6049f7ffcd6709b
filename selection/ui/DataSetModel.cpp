/*
 * Copies a data set's rows into memory, column by column, and answers the grid from that copy.
 * SetDataSet has to come before Load; what Load has read stays until the next Load or Clear. The
 * current row is kept beside the copy, because the row headers are drawn from it.
 */
#include "selection/ui/DataSetModel.h"

#include <limits>
#include <stdexcept>

#include "datasource/DataSet.h"
#include "platform/ui/GridHeader.h"

namespace verlanto {

DataSetModel::DataSetModel(QObject* parent) : QAbstractTableModel(parent) {}

DataSetModel::~DataSetModel() = default;

void DataSetModel::Load() {
    if (dataSet_ == nullptr) throw std::logic_error("The grid has no data set.");
    // Everything is read into locals first, so an exception while reading leaves the rows on show
    // untouched.
    std::vector<QString> titles;
    std::vector<std::vector<Value>> columns;
    const int fields = dataSet_->FieldCount();
    const std::int64_t records = dataSet_->RecordCount();
    // Qt counts rows in int, so a larger number could not be shown.
    if (records > std::numeric_limits<int>::max()) {
        throw std::length_error("Too many rows for the grid: " + std::to_string(records));
    }
    columns.resize(fields);
    for (int field = 0; field < fields; ++field) {
        titles.push_back(QString::fromStdString(dataSet_->Field(field).name));
        columns[field].reserve(static_cast<std::size_t>(records));
    }
    for (dataSet_->First(); !dataSet_->Eof(); dataSet_->Next()) {
        for (int field = 0; field < fields; ++field) {
            columns[field].push_back(dataSet_->FieldValue(field));
        }
    }
    dataSet_->First();

    beginResetModel();
    titles_ = std::move(titles);
    columns_ = std::move(columns);
    // Counted from the rows actually read; RecordCount served only for the limit and for reserving
    // memory.
    rows_ = columns_.empty() ? 0 : static_cast<int>(columns_.front().size());
    currentRow_ = rows_ > 0 ? 0 : -1;
    loaded_ = true;
    endResetModel();
}

void DataSetModel::Clear() {
    beginResetModel();
    titles_.clear();
    columns_.clear();
    rows_ = 0;
    currentRow_ = -1;
    loaded_ = false;
    endResetModel();
}

void DataSetModel::SetCurrentRow(int row) {
    const int previous = currentRow_;
    // With 5 rows, 0 to 4 are kept and anything else becomes -1.
    currentRow_ = row >= 0 && row < rows_ ? row : -1;
    if (previous == currentRow_) return;
    // Only the headers that change are redrawn: going from row 2 to row 4 signals 2, then 4.
    if (previous >= 0) emit headerDataChanged(Qt::Vertical, previous, previous);
    if (currentRow_ >= 0) emit headerDataChanged(Qt::Vertical, currentRow_, currentRow_);
}

// A valid parent is a cell, and cells of a table have no children.
int DataSetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int DataSetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return QString::fromStdString(formatter_.Text(At(index.row(), index.column())));
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    return GridHeaderData(titles_, currentRow_, section, orientation, role);
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Without the editable flag the view opens no editor on a cell.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

}  // namespace verlanto
