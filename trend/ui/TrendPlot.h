#pragma once

#include <qcustomplot.h>

#include <QSharedPointer>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "trend/TimeTicks.h"
#include "trend/ui/TrendBands.h"
#include "trend/ui/TrendRulers.h"
#include "viewer/DisplayFormatter.h"

namespace verlanto {

class TimeAxisTicker;
class TrendCurve;
class TrendSource;
class ValueAxisTicker;

// The plot of a trend window: one curve per line of the trend's source against a time
// axis, a legend whose entries hide and show their lines, and either one value axis
// that all lines share or, one above the other, a band per visible line with its own
// value axis scaled to that line (the bands share the time axis, so that what happens
// at one moment lines up). The wheel zooms the time axis, a dragged box zooms into it,
// the right (or middle) button drags the view, and a cross-hair reads every visible
// line at the pointer. The curves are handed points by the decimation for the time
// axis's range and width whenever these change, never the table's rows themselves.
class TrendPlot : public QCustomPlot {
  public:
    // `source` gives the trend's lines as the table stands now, or nullptr while there
    // is nothing to draw.
    explicit TrendPlot(std::function<const TrendSource*()> source, QWidget* parent = nullptr);
    ~TrendPlot() override;

    // One curve per line of the source, each in its colour; a line hidden before keeps
    // hidden when the new lines have one of its name. `reset` shows everything.
    void Rebuild(bool reset);
    // The whole time range and every visible line's values.
    void ResetView();

    void SetClock(AxisClock clock);
    AxisClock Clock() const;
    void SetAxisPerLine(bool perLine);
    bool AxisPerLine() const { return axisPerLine_; }

    std::size_t LineCount() const { return curves_.size(); }
    TrendCurve* Curve(std::size_t line) const { return curves_[line]; }
    void SetLineVisible(std::size_t line, bool visible);
    bool LineVisible(std::size_t line) const;
    // The axis a line's values are read against.
    QCPAxis* ValueAxisOf(std::size_t line) const;
    // The time axis that shows its labels (the lowest band's), and the area it spans.
    QCPAxis* TimeAxis() const;
    QCPAxisRect* Area() const;

    // Zooms the time axis around a time (a factor below 1 zooms in), or moves it by a
    // share of its span.
    void ZoomTime(double factor, double centre);
    void PanTime(double share);

    // The cross-hair at a point of the plot, or none; what it reads goes to onReadout.
    void SetCrossHair(std::optional<QPointF> pixel);
    std::function<void(const std::string&)> onReadout;
    // What the cross-hair reads at a time: the time on the axis's clock and every
    // visible line's value at or before it.
    std::string ReadingAt(double time) const;

    // The two rulers: dragged out of the time axis with the left button, moved by
    // dragging them, taken away by dragging them off the plot's side.
    const Rulers& RulerTimes() const { return rulers_->Times(); }
    void SetRuler(int which, std::optional<double> time);
    // The visible lines, in the legend's order.
    std::vector<std::size_t> VisibleLines() const;
    // Told whenever the time range, the visible lines or the rulers change.
    std::function<void()> onViewChanged;

    // How often the lines were decimated (a redraw that needs no new points does not).
    std::uint64_t Decimations() const { return decimations_; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    struct View {
        double begin = 0, end = 0;
        int pixels = 0;
        const TrendSource* source = nullptr;
        std::uint64_t generation = 0;
        std::uint64_t visibility = 0;
        bool operator==(const View&) const = default;
    };

    void EnsurePoints();
    // Paint buffers that are images rather than pixmaps, so that a curve may write its
    // pixels into the buffer itself (see TrendCurve); made before every replot.
    void UseImageBuffers();
    void ViewChanged();
    void PlaceRulers();
    // Every area's rectangle together: what a line down through the bands spans.
    QRect PlotSpan() const;
    double TimeInPlot(double x) const;
    void DecimateIfNeeded();
    void RebuildValueAxes();
    void ResetValueRanges();
    void WatchTimeAxis(QCPAxis* axis);
    void TimeRangeChanged(const QCPRange& range);
    std::vector<QCPAxis*> TimeAxes() const;
    void LegendClicked(QCPAbstractLegendItem* item);
    std::optional<std::size_t> LineOfLegendItem(QCPAbstractLegendItem* item) const;

    std::function<const TrendSource*()> source_;
    DisplayFormatter formatter_;
    QSharedPointer<TimeAxisTicker> timeTicker_;
    QSharedPointer<ValueAxisTicker> valueTicker_;
    std::vector<TrendCurve*> curves_;  // owned by the plot
    std::vector<std::string> names_;   // the lines the curves show
    QCPAxisRect* shared_;              // the area of the shared value axis
    TrendBands bands_;                 // in its place while each line has its own axis
    bool axisPerLine_ = false;
    std::uint64_t visibility_ = 0;  // bumped whenever a line is hidden or shown
    std::optional<View> decimated_;
    std::uint64_t decimations_ = 0;
    QCPItemStraightLine* crossTime_ = nullptr;
    QCPItemStraightLine* crossValue_ = nullptr;
    std::unique_ptr<TrendRulers> rulers_;
    std::optional<int> dragging_;  // the ruler being dragged
    std::optional<QPoint> panFrom_;
    struct AxisSpan {
        QCPAxis* axis;
        QCPRange range;
        int pixels;  // the axis's length on screen
    };
    std::vector<AxisSpan> panStart_;
};

}  // namespace verlanto
