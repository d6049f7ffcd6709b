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
    // The width of a column of unknown type, and the least any column gets.
    static constexpr int kDefaultColumnWidth = 64;

    explicit DBGrid(QWidget* parent = nullptr);
    ~DBGrid() override;

    void SetDataSource(DataSource* source);
    DataSource* Source() const { return source_; }

    // Width of one column in pixels (the wide views give tag columns 128).
    void SetColumnWidth(int column, int width);

    // A column's title as the grid shows it: whole where it fits its column, otherwise
    // cut at its end, so that its start stays readable.
    QString ShownTitle(int column) const;

    // The width a fresh column gets: wide enough for its title and for the text of a
    // typical value of its type (a whole date and time, ten digits of a number), so
    // that a time stamp is never cut short.
    int DefaultColumnWidth(int column) const;

  private:
    void ResetColumnWidths();

    DataSource* source_ = nullptr;
    QMetaObject::Connection freshColumns_;
};

}  // namespace verlanto
