#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "trend/TrendSource.h"
#include "viewer/ResultTable.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace verlanto {

class TrendPlot;

// The trend of the viewer's result table: the chosen columns drawn against the time
// column, captioned "Trend - " and the database class. It follows the table it was
// opened on: when a view fills the table anew it shows the same columns again, by
// name, over the whole new time range, and it closes when the table no longer has any
// of them or is closed. It is no registered form, so that neither opening it nor
// returning from it counts as an activation of the viewer.
class TrendWindow : public QWidget, private TableObserver {
  public:
    TrendWindow(ClientDataSet& table, QWidget* owner);
    ~TrendWindow() override;

    // Shows the lines of these value columns. False, and nothing changed, when the table
    // holds none of them.
    bool Open(const std::vector<std::string>& columns, const std::string& className);

    // The controls; they belong to the window.
    QRadioButton* UtcButton;    // the time axis in UTC, the archive's own clock
    QRadioButton* LocalButton;  // the time axis in the computer's local time
    QCheckBox* AxisPerTagBox;   // one value axis per line instead of one shared
    QPushButton* ResetButton;   // back to the whole time range
    QPushButton* SaveButton;    // "Save Image...": PNG or SVG
    QPushButton* CopyButton;    // the picture to the clipboard
    TrendPlot* Plot;
    QLabel* Readout;  // what the cross-hair reads, or how to use the plot

    void ResetButtonClick();
    void SaveButtonClick();
    void CopyButtonClick();
    void ClockClick();
    void AxisPerTagClick();

    // The picture that "Save Image..." and "Copy" take: the plot as it is shown.
    QImage Picture();
    // Writes the picture; the file's extension chooses PNG or SVG.
    void SavePicture(const std::filesystem::path& file);

  private:
    void StructureChanged() override;
    void RowsAppended() override;
    void CellChanged(std::int64_t row, int column) override;
    void ControlsDisabled() override;
    void ControlsEnabled() override;
    void TableDestroyed() override;

    // The source as the table stands now; nullptr when there is nothing to draw.
    const TrendSource* FreshSource();
    void TableChanged(bool anew);
    void Refresh();
    void Detach();

    ClientDataSet* table_;  // nullptr once it is gone
    TrendSource source_;
    bool loaded_ = false;     // the source holds lines
    bool stale_ = false;      // the table changed since the source read it
    bool quiet_ = false;      // the table's controls are disabled: it tells nothing
    bool resetView_ = false;  // the table was created anew
    QTimer refresh_;          // brings the window up to date once the change is done
    std::string hint_;
};

}  // namespace verlanto
