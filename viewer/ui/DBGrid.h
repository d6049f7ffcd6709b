#pragma once

#include <QTableView>

class QMenu;

namespace verlanto {

class DataSource;

// The data grid (DBGrid1): one column per column of its data source's table, titled
// with the column name, a row indicator, grid lines, resizable columns and in-place
// editing. Rows have one fixed height, so a table of millions of rows costs the
// grid no measuring; columns come at the default width whenever the table is
// created anew. Its context menu offers the actions added to the grid (addAction), in
// one menu kept for the grid's whole life, which takes effect under the policy
// Qt::CustomContextMenu (the grid's own). A menu made anew for every right-click, as
// Qt::ActionsContextMenu makes it, loses its entries for screen readers from the second
// one on: the toolkit keeps each entry's accessible object with the first menu it
// appeared in, and that menu is gone.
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

  protected:
    void actionEvent(QActionEvent* event) override;

  private:
    void ResetColumnWidths();
    void ShowContextMenu(const QPoint& at);

    DataSource* source_ = nullptr;
    QMenu* menu_;  // the grid's actions; owned by the grid
    QMetaObject::Connection freshColumns_;
};

}  // namespace verlanto
