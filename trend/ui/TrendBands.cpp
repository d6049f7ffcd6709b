#include "trend/ui/TrendBands.h"

#include <algorithm>

#include "trend/ui/TrendAxes.h"
#include "trend/ui/TrendCurve.h"

namespace verlanto {

QCPAxisRect* TrendBands::Lowest() const {
    for (auto band = bandOf_.rbegin(); band != bandOf_.rend(); ++band) {
        if (*band != nullptr) return *band;
    }
    return nullptr;
}

std::vector<QCPAxis*> TrendBands::TimeAxes() const {
    std::vector<QCPAxis*> axes;
    for (QCPAxisRect* band : bandOf_) {
        if (band != nullptr) axes.push_back(band->axis(QCPAxis::atBottom));
    }
    return axes;
}

void TrendBands::Remove(const std::vector<TrendCurve*>& curves) {
    QCPAxis* time = shared_.axis(QCPAxis::atBottom);
    QCPAxis* value = shared_.axis(QCPAxis::atLeft);
    for (TrendCurve* curve : curves) {
        curve->setKeyAxis(time);
        curve->setValueAxis(value);
    }
    bandOf_.clear();
    if (grid_ == nullptr) return;
    plot_.plotLayout()->remove(grid_);  // with its areas and their axes
    grid_ = nullptr;
    delete edges_;
    edges_ = nullptr;
    plot_.plotLayout()->addElement(0, 0, &shared_);
    for (QCPAxis* axis : {time, value}) {
        axis->setVisible(true);
        axis->grid()->setVisible(true);
    }
}

void TrendBands::Build(const std::vector<TrendCurve*>& curves, const QCPRange& time,
                       const Axes& axes) {
    Remove(curves);
    const auto shown = std::count_if(curves.begin(), curves.end(),
                                     [](const TrendCurve* curve) { return curve->visible(); });
    if (shown == 0) return;  // every line hidden: the shared area stands in
    // Out of the layout the shared area would still draw its axes. (It stays visible
    // itself: the curves were made on it, and a plottable is visible only while the
    // area it was made on is.)
    plot_.plotLayout()->take(&shared_);
    for (QCPAxis* axis : shared_.axes()) {
        axis->setVisible(false);
        axis->grid()->setVisible(false);
    }
    grid_ = new QCPLayoutGrid;
    plot_.plotLayout()->addElement(0, 0, grid_);
    grid_->setRowSpacing(2);
    edges_ = new QCPMarginGroup(&plot_);
    bandOf_.assign(curves.size(), nullptr);
    std::size_t last = curves.size();
    for (std::size_t line = 0; line < curves.size(); ++line) {
        if (curves[line]->visible()) last = line;
    }
    // Bands are low when there are many: their value axes get fewer ticks.
    const int bandHeight = static_cast<int>((plot_.height() - 60) / std::max<long>(1, shown));
    const int valueTicks = std::clamp(bandHeight / 45, 1, 5);
    int row = 0;
    for (std::size_t line = 0; line < curves.size(); ++line) {
        if (!curves[line]->visible()) continue;
        auto* band = new QCPAxisRect(&plot_, true);
        grid_->addElement(row++, 0, band);
        band->setMarginGroup(QCP::msLeft | QCP::msRight, edges_);
        band->setAutoMargins(QCP::msLeft | QCP::msRight |
                             (line == last ? QCP::msBottom : QCP::msNone));
        band->setMargins(QMargins(0, 4, 0, line == last ? 0 : 4));
        band->setMinimumSize(0, 12);  // no plot too low to see
        QCPAxis* bandTime = band->axis(QCPAxis::atBottom);
        QCPAxis* bandValue = band->axis(QCPAxis::atLeft);
        bandTime->setTicker(axes.timeTicker);
        StyleAxis(bandTime, Qt::black);
        bandTime->setTickLabels(line == last);
        if (line == last) bandTime->setLabel(axes.timeLabel);
        bandTime->setRange(time);
        auto ticker = QSharedPointer<ValueAxisTicker>::create(*axes.formatter);
        ticker->setTickCount(valueTicks);
        bandValue->setTicker(ticker);
        StyleAxis(bandValue, curves[line]->pen().color());
        band->setRangeZoom(Qt::Horizontal);
        band->setRangeDrag(Qt::Orientations());
        band->setRangeZoomAxes(QList<QCPAxis*>() << bandTime, QList<QCPAxis*>() << bandValue);
        curves[line]->setKeyAxis(bandTime);
        curves[line]->setValueAxis(bandValue);
        bandOf_[line] = band;
        if (axes.watchTime) axes.watchTime(bandTime);
    }
    // The lowest band is taller by the time axis's labels.
    const int labels = 3 * QFontMetrics(PlotFont()).height() + 20;
    const double plotHeight = std::max(12.0, (plot_.height() - 70.0 - labels) / row);
    grid_->setRowStretchFactor(row - 1, (plotHeight + labels) / plotHeight);
}

}  // namespace verlanto
