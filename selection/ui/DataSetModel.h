#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <vector>

#include "datasource/Value.h"
#include "viewer/DisplayFormatter.h"

namespace verlanto {

class DataSet;

// The link between a read-only grid and a data set (DataSource1): the grid shows the
// rows the data set had when it was loaded, titled with the field names. The rows are
// read once, on Load, so showing them costs the data set nothing afterwards.
class DataSetModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    explicit DataSetModel(QObject* parent = nullptr);
    ~DataSetModel() override;

    void SetDataSet(DataSet* dataSet) { dataSet_ = dataSet; }

    // Reads every row of the open data set and leaves its cursor on the first row.
    void Load();
    // Shows nothing, as a closed data set does.
    void Clear();
    bool Loaded() const { return loaded_; }

    const Value& At(int row, int column) const { return columns_[column][row]; }

    // The row the row indicator marks; -1 for none.
    void SetCurrentRow(int row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    DataSet* dataSet_ = nullptr;
    DisplayFormatter formatter_;  // the regional formats as they were when the grid was made
    bool loaded_ = false;
    int rows_ = 0;
    std::vector<QString> titles_;
    std::vector<std::vector<Value>> columns_;  // [column][row]
    int currentRow_ = -1;
};

}  // namespace verlanto
