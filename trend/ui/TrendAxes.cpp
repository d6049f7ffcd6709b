/*
 * Gives the trend's axes their look and their tick labels. QCustomPlot calls the tickers when it
 * sets up an axis's ticks: the time ticker replaces the whole generation with TimeAxisTicks, while
 * the value ticker changes only the label text.
 */
#include "trend/ui/TrendAxes.h"

#include <algorithm>

#include "platform/ui/FormStyle.h"
#include "viewer/DisplayFormatter.h"

namespace verlanto {

namespace {

// Room for a label such as "00:00" above a date, with space around it.
constexpr int kPixelsPerTimeTick = 110;

}  // namespace

QFont PlotFont() {
    QFont font = FormFont();
    font.setPixelSize(12);
    font.setStretch(QFont::Unstretched);
    return font;
}

void StyleAxis(QCPAxis* axis, const QColor& color) {
    axis->setTickLabelFont(PlotFont());
    axis->setLabelFont(PlotFont());
    axis->setTickLabelColor(color);
    axis->setLabelColor(color);
    axis->setBasePen(QPen(color));
    axis->setTickPen(QPen(color));
    axis->setSubTickPen(QPen(color));
}

// The formatter is held by reference and must outlive the ticker.
TimeAxisTicker::TimeAxisTicker(const DisplayFormatter& formatter, std::function<int()> pixels)
    : formatter_(formatter), pixels_(std::move(pixels)) {}

void TimeAxisTicker::generate(const QCPRange& range, const QLocale&, QChar, int,
                              QVector<double>& ticks, QVector<double>* subTicks,
                              QVector<QString>* tickLabels) {
    pixelsUsed_ = pixels_();
    // A width of 800 pixels allows 7 ticks; a narrow or still zero width is raised to 2.
    const int maxTicks = std::max(2, pixelsUsed_ / kPixelsPerTimeTick);
    ticks.clear();
    // Subticks and labels are optional outputs and may be null; no subticks are made, so old ones
    // are just cleared.
    if (subTicks != nullptr) subTicks->clear();
    if (tickLabels != nullptr) tickLabels->clear();
    for (const TimeTick& tick :
         TimeAxisTicks(range.lower, range.upper, maxTicks, clock_, formatter_)) {
        ticks.push_back(tick.time);
        if (tickLabels != nullptr) tickLabels->push_back(QString::fromStdString(tick.label));
    }
}

QString ValueAxisTicker::getTickLabel(double tick, const QLocale&, QChar, int) {
    return QString::fromStdString(formatter_.Float(tick));
}

}  // namespace verlanto
