#pragma once

#include <QObject>

namespace verlanto {

class ClientDataSet;
class GridModel;

// Joins one table to the grids that show it (DataSource1). Binding it to another
// table, such as the never-opened stand-by ClientDataSet2, gives the grid that
// table's columns and rows: a closed or undefined table shows nothing.
class DataSource : public QObject {
    Q_OBJECT

  public:
    explicit DataSource(QObject* parent = nullptr);
    ~DataSource() override;

    void SetDataSet(ClientDataSet* table);
    ClientDataSet* DataSet() const;
    GridModel* Model() const { return model_; }

  private:
    GridModel* model_;  // a child of this object
};

}  // namespace verlanto
