/*
 * Keeps up to two moments in time and draws each as a numbered vertical line over a plot. The
 * moments are the lasting state; pixel positions are derived from them in Place, which has to run
 * again whenever the time axis or the layout changes. Near and ForDrag go the same way from time
 * to pixels to decide which ruler a press means.
 */
#include "trend/ui/TrendRulers.h"

#include <cmath>

#include "trend/ui/TrendAxes.h"

namespace verlanto {

namespace {

// How near a ruler a press must be to take it, in pixels.
constexpr double kReach = 4;

}  // namespace

// The items register with the plot, which owns and deletes them, so the pointers kept here need no
// clean-up. Absolute positions and no clipping let one line run through several axis rectangles.
TrendRulers::TrendRulers(QCustomPlot& plot, const QString& layer) {
    for (int which = 0; which < 2; ++which) {
        auto* line = new QCPItemStraightLine(&plot);
        line->setLayer(layer);
        line->setClipToAxisRect(false);
        line->setPen(QPen(QColor(0x55, 0x55, 0x55), 1));
        line->setSelectable(false);
        line->point1->setType(QCPItemPosition::ptAbsolute);
        line->point2->setType(QCPItemPosition::ptAbsolute);
        line->setVisible(false);
        lines_[which] = line;
        auto* label = new QCPItemText(&plot);
        label->setLayer(layer);
        label->setClipToAxisRect(false);
        label->setText(QString::number(which + 1));
        label->setFont(PlotFont());
        label->setColor(QColor(0x55, 0x55, 0x55));
        label->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->position->setType(QCPItemPosition::ptAbsolute);
        label->setSelectable(false);
        label->setVisible(false);
        labels_[which] = label;
    }
}

// A time that is not finite counts as none. Showing a ruler does not position it: Place must
// follow before it stands at its new moment.
void TrendRulers::Set(int which, std::optional<double> time) {
    if (time && !std::isfinite(*time)) time.reset();
    At(which) = time;
    lines_[which]->setVisible(time.has_value());
    labels_[which]->setVisible(time.has_value());
}

// Since `<=` also accepts ties, the second ruler wins when both are equally near: with rulers at
// pixels 100 and 106, a press at 103 is 3 from each and gives ruler 1.
std::optional<int> TrendRulers::Near(double x, const QCPAxis& time) const {
    std::optional<int> nearest;
    double best = kReach;
    for (int which = 0; which < 2; ++which) {
        if (!At(which)) continue;
        const double off = std::abs(time.coordToPixel(*At(which)) - x);
        if (off <= best) {
            best = off;
            nearest = which;
        }
    }
    return nearest;
}

int TrendRulers::ForDrag(double x, const QCPAxis& time) const {
    if (const auto near = Near(x, time)) return *near;
    if (!times_.first) return 0;
    if (!times_.second) return 1;
    return std::abs(time.coordToPixel(*times_.first) - x) <=
                   std::abs(time.coordToPixel(*times_.second) - x)
               ? 0
               : 1;
}

void TrendRulers::Place(const QCPAxis& time, const QRect& span) {
    for (int which = 0; which < 2; ++which) {
        if (!At(which)) continue;
        // Beyond the plot's edges a ruler is not drawn.
        const double x = std::floor(time.coordToPixel(*At(which))) + 0.5;
        // QRect::right() is the last column inside, hence the + 1 for the outer edge. With left 50
        // and width 400, right() is 449 and x may reach 450.
        const bool inside = x >= span.left() && x <= span.right() + 1;
        lines_[which]->setVisible(inside);
        labels_[which]->setVisible(inside);
        lines_[which]->point1->setCoords(x, span.top());
        lines_[which]->point2->setCoords(x, span.bottom());
        labels_[which]->position->setCoords(x + 3, span.top() + 1);
    }
}

}  // namespace verlanto
