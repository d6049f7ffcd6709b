#pragma once

#include <qcustomplot.h>

#include <optional>

#include "trend/StatisticsTable.h"

namespace verlanto {

// The two vertical rulers of a trend plot, dragged out of the time axis: each stands at a
// moment and spans every band; the statistics read every line at both. They are drawn on
// the plot's given layer, placed in pixels whenever the plot is laid out.
class TrendRulers {
  public:
    TrendRulers(QCustomPlot& plot, const QString& layer);

    const Rulers& Times() const { return times_; }
    // Puts ruler 0 or 1 at a moment, or takes it away.
    void Set(int which, std::optional<double> time);

    // The ruler within reach of the pixel column x of the time axis, if one is.
    std::optional<int> Near(double x, const QCPAxis& time) const;
    // The ruler a new drag takes: the first that does not stand, else the nearer one.
    int ForDrag(double x, const QCPAxis& time) const;

    // Places the rulers for the time axis's range, down through `span`.
    void Place(const QCPAxis& time, const QRect& span);

  private:
    std::optional<double>& At(int which) { return which == 0 ? times_.first : times_.second; }
    const std::optional<double>& At(int which) const {
        return which == 0 ? times_.first : times_.second;
    }

    Rulers times_;
    QCPItemStraightLine* lines_[2];
    QCPItemText* labels_[2];
};

}  // namespace verlanto
