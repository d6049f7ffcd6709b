#pragma once

#include <QTableView>

namespace verlanto {

class DataSource;

// The data grid (DBGrid1): one column per column of its data source's table, titled
// with the column name, a row indicator, grid lines, resizable columns and in-place
// editing. Rows have one fixed height, so a table of millions of rows costs the
// grid no measuring; columns come at the default width whenever the table is
// created anew.
class DBGrid : public QTableView {
    Q_OBJECT

  public:
    static constexpr int kDefaultColumnWidth = 64;

    explicit DBGrid(QWidget* parent = nullptr);
    ~DBGrid() override;

    void SetDataSource(DataSource* source);
    DataSource* Source() const { return source_; }

    // Width of one column in pixels (the wide views give tag columns 128).
    void SetColumnWidth(int column, int width);

  private:
    void ResetColumnWidths();

    DataSource* source_ = nullptr;
    QMetaObject::Connection freshColumns_;
};

}  // namespace verlanto
