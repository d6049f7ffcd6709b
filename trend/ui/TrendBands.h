#pragma once

#include <qcustomplot.h>

#include <QSharedPointer>
#include <cstddef>
#include <functional>
#include <vector>

namespace verlanto {

class DisplayFormatter;
class TrendCurve;

// The band layout of a trend plot: in place of the area that all lines share, one area
// per visible line, one above the other, each with a value axis of its own in the line's
// colour. The bands show one time range; only the lowest labels the time axis, and it is
// taller by those labels, so that every band's plot is equally high.
class TrendBands {
  public:
    // What every band's axes get from the plot.
    struct Axes {
        QSharedPointer<QCPAxisTicker> timeTicker;
        const DisplayFormatter* formatter = nullptr;
        QString timeLabel;
        std::function<void(QCPAxis*)> watchTime;  // told of each band's time axis
    };

    TrendBands(QCustomPlot& plot, QCPAxisRect& shared) : plot_(plot), shared_(shared) {}

    // Lays out a band per visible curve over `time` and moves each curve onto its band's
    // axes. With no curve visible the shared area stays.
    void Build(const std::vector<TrendCurve*>& curves, const QCPRange& time, const Axes& axes);
    // Back to the shared area, its axes carrying every curve.
    void Remove(const std::vector<TrendCurve*>& curves);

    bool Shown() const { return grid_ != nullptr; }
    // A line's band; nullptr for a hidden line or without bands.
    QCPAxisRect* Of(std::size_t line) const {
        return line < bandOf_.size() ? bandOf_[line] : nullptr;
    }
    // The lowest band, which labels the time axis; nullptr without bands.
    QCPAxisRect* Lowest() const;
    // The bands' time axes, top to bottom.
    std::vector<QCPAxis*> TimeAxes() const;

  private:
    QCustomPlot& plot_;
    QCPAxisRect& shared_;
    QCPLayoutGrid* grid_ = nullptr;     // in the shared area's place while there are bands
    QCPMarginGroup* edges_ = nullptr;   // lines the bands' left and right edges up
    std::vector<QCPAxisRect*> bandOf_;  // per line
};

}  // namespace verlanto
