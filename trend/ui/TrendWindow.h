#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "trend/StatisticsTable.h"
#include "trend/TrendSource.h"
#include "viewer/DisplayFormatter.h"
#include "viewer/ResultTable.h"
#include "viewer/TagColumns.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableWidget;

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

    // Shows the lines of these value columns, those of a plain table named by the
    // class's tag list. It opens with one band per line when the lines' values lie too
    // far apart to share an axis (WantsBandPerLine). False, and nothing changed, when
    // the table holds none of them.
    bool Open(const std::vector<std::string>& columns, const std::string& className,
              std::vector<ArchivedTag> tags = {});

    // The controls; they belong to the window.
    QRadioButton* UtcButton;        // the time axis in UTC, the archive's own clock
    QRadioButton* LocalButton;      // the time axis in the computer's local time
    QCheckBox* AxisPerTagBox;       // one value axis per line instead of one shared
    QPushButton* ResetButton;       // back to the whole time range
    QPushButton* SaveButton;        // "Save Image...": PNG or SVG
    QPushButton* CopyButton;        // the picture to the clipboard
    QPushButton* StatisticsButton;  // shows and hides the statistics pane
    TrendPlot* Plot;
    QLabel* Readout;  // what the cross-hair reads, or how to use the plot
    // The statistics pane: each visible line over the visible time range, and at the
    // rulers.
    QGroupBox* StatisticsPane;
    QLabel* StatisticsRange;            // the range and the rulers' times
    QTableWidget* StatisticsGrid;       // a row per visible line
    QPushButton* StatisticsCopyButton;  // the pane's table as text to the clipboard

    void ResetButtonClick();
    void SaveButtonClick();
    void CopyButtonClick();
    void ClockClick();
    void AxisPerTagClick();
    void StatisticsClick();
    void StatisticsCopyClick();

    // Brings the statistics pane up to date with the plot now, when it is shown. (It
    // follows the plot by itself once the events of a change are handled.)
    void RefreshStatistics();
    // The pane's table as it stands.
    const TextTable& Statistics() const { return statistics_; }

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
    QTimer statisticsDue_;    // brings the statistics up to date once the view settles
    TextTable statistics_;
    DisplayFormatter formatter_;
    std::string hint_;
};

}  // namespace verlanto
