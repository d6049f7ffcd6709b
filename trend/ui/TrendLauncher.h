#pragma once

#include <QObject>
#include <QPointer>
#include <vector>

class QAction;
class QWidget;

namespace verlanto {

class ClientDataSet;
class DBGrid;
class TrendWindow;

// Opens the trend of the grid's table from outside the viewer's own controls: "Plot
// selected columns" and "Plot all columns" on the grid's context menu, Ctrl+T for the
// selected columns. The viewer keeps one trend window; plotting again replaces what it
// shows. The database class is the viewer's caption, as for every other step.
class TrendLauncher : public QObject {
  public:
    TrendLauncher(QWidget* viewer, DBGrid* grid, ClientDataSet& table);
    ~TrendLauncher() override;

    QAction* PlotSelected;  // "Plot selected columns", Ctrl+T
    QAction* PlotAll;       // "Plot all columns"

    void PlotSelectedClick();
    void PlotAllClick();
    TrendWindow* Window() const;

  private:
    std::vector<int> SelectedColumns() const;
    void Open(const std::vector<int>& columns);

    QWidget* viewer_;
    DBGrid* grid_;
    ClientDataSet& table_;
    QPointer<TrendWindow> window_;
};

}  // namespace verlanto
