#include "trend/ui/TrendCurve.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace verlanto {

namespace {

// Beyond this a pixel position means nothing, and the painter would overflow.
constexpr double kFar = 1e12;

// Cuts the segment a-b down to what lies in `bounds` (Liang-Barsky); false when nothing
// does.
bool Clip(QPointF& a, QPointF& b, const QRectF& bounds) {
    // Both ends inside: nothing to cut (what the reckoning below gives too, without its
    // divisions).
    const auto inside = [&](const QPointF& p) {
        return p.x() >= bounds.left() && p.x() <= bounds.right() && p.y() >= bounds.top() &&
               p.y() <= bounds.bottom();
    };
    if (inside(a) && inside(b)) return true;
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - bounds.left(), bounds.right() - a.x(), a.y() - bounds.top(),
                         bounds.bottom() - a.y()};
    double enter = 0, leave = 1;
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) {
            if (t > leave) return false;
            enter = std::max(enter, t);
        } else {
            if (t < enter) return false;
            leave = std::min(leave, t);
        }
    }
    const QPointF from = a;
    if (enter > 0) a = QPointF(from.x() + enter * dx, from.y() + enter * dy);
    if (leave < 1) b = QPointF(from.x() + leave * dx, from.y() + leave * dy);
    return true;
}

}  // namespace

TrendCurve::TrendCurve(QCPAxis* keyAxis, QCPAxis* valueAxis)
    : QCPAbstractPlottable(keyAxis, valueAxis) {
    setAntialiased(false);
    setSelectable(QCP::stNone);
}

double TrendCurve::selectTest(const QPointF&, bool, QVariant*) const { return -1; }

QCPRange TrendCurve::getKeyRange(bool& foundRange, QCP::SignDomain) const {
    QCPRange range(0, 0);
    foundRange = false;
    for (const PlotPoint& p : points_) {
        if (p.IsGap()) continue;
        range = foundRange ? QCPRange(std::min(range.lower, p.time), std::max(range.upper, p.time))
                           : QCPRange(p.time, p.time);
        foundRange = true;
    }
    return range;
}

QCPRange TrendCurve::getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const {
    QCPRange range(0, 0);
    foundRange = false;
    for (const PlotPoint& p : points_) {
        if (p.IsGap() || !std::isfinite(p.value)) continue;
        range = foundRange
                    ? QCPRange(std::min(range.lower, p.value), std::max(range.upper, p.value))
                    : QCPRange(p.value, p.value);
        foundRange = true;
    }
    return range;
}

void TrendCurve::draw(QCPPainter* painter) {
    if (prepare_) prepare_();
    QCPAxis* key = keyAxis();
    QCPAxis* value = valueAxis();
    if (key == nullptr || value == nullptr || points_.empty()) return;
    const QRect area = key->axisRect()->rect();
    std::optional<PixelColumns> columns;
    try {
        columns.emplace(key->range().lower, key->range().upper, area.width());
    } catch (const std::invalid_argument&) {
        return;
    }
    // Just beyond the edge the larger values lie towards.
    const bool upward =
        value->coordToPixel(value->range().upper) < value->coordToPixel(value->range().lower);
    const double above = upward ? area.top() - 1.5 : area.bottom() + 1.5;
    const double below = upward ? area.bottom() + 1.5 : area.top() - 1.5;
    const QRectF bounds = QRectF(area).adjusted(-2, -2, 2, 2);

    // The point's place in pixels, of a point in `column`.
    const auto pixelOf = [&](const PlotPoint& p, int column) {
        const double x = column == PixelColumns::kLeft || column == columns->Right()
                             ? std::clamp(key->coordToPixel(p.time), -kFar, kFar)
                             : area.left() + column + 0.5;
        double y;
        if (std::isinf(p.value)) {
            y = p.value > 0 ? above : below;
        } else {
            y = std::floor(std::clamp(value->coordToPixel(p.value), -kFar, kFar)) + 0.5;
        }
        return QPointF(x, y);
    };

    // What the points of one pixel column cover is drawn as one upright bar from the
    // highest to the lowest of them; only the segments between columns are drawn as
    // lines. Every point drawn this way gives the picture the decimated points give,
    // whatever the rasterizer does at the ends of short segments.
    // Each piece goes to the colour's lists (0) or the tint's (1): a pattern shows by the
    // pixel column a piece lies in, so that no clipping is needed to draw it.
    // Made anew for each drawing: kept, the pieces of every line would stay in memory.
    std::vector<Bar> bars[2];
    QVector<QLineF> segments[2];
    QVector<QRectF> dots[2];
    const auto tinted = [&](double x) {
        return pattern_ != LinePattern::Solid &&
               !PatternDraws(pattern_, static_cast<int>(std::floor(x)) - area.left());
    };
    // A segment cut where the pattern changes between the columns it crosses.
    const auto addSegment = [&](QPointF a, QPointF b) {
        if (pattern_ == LinePattern::Solid) {
            segments[0].append(QLineF(a, b));
            return;
        }
        if (b.x() < a.x()) std::swap(a, b);
        const int last = static_cast<int>(std::floor(b.x()));
        QPointF from = a;
        for (int column = static_cast<int>(std::floor(a.x())); column < last; ++column) {
            if (tinted(column) == tinted(column + 1)) continue;
            const double share = (column + 1 - a.x()) / (b.x() - a.x());
            const QPointF cut(column + 1, a.y() + share * (b.y() - a.y()));
            segments[tinted(column) ? 1 : 0].append(QLineF(from, cut));
            from = cut;
        }
        segments[tinted(b.x()) ? 1 : 0].append(QLineF(from, b));
    };
    const double lowestRow = area.top() - 2.0, highestRow = area.bottom() + 2.0;
    const auto rowOf = [&](const QPointF& pixel) {
        return static_cast<int>(std::clamp(std::floor(pixel.y()), lowestRow, highestRow));
    };
    std::size_t runStart = 0;
    for (std::size_t i = 0; i <= points_.size(); ++i) {
        if (i < points_.size() && !points_[i].IsGap()) continue;
        // points_[runStart, i) is one unbroken run.
        if (i - runStart == 1) {
            const QPointF alone = pixelOf(points_[runStart], columns->Of(points_[runStart].time));
            if (bounds.contains(alone)) {
                dots[tinted(alone.x()) ? 1 : 0].append(
                    QRectF(alone.x() - 1.5, alone.y() - 1.5, 3, 3));
            }
        }
        if (i - runStart > 1) {
            int barColumn = PixelColumns::kLeft;
            int top = 0, bottom = 0;
            const auto endBar = [&] {
                if (barColumn != PixelColumns::kLeft) {
                    const int x = area.left() + barColumn;
                    bars[tinted(x) ? 1 : 0].push_back({x, top, bottom});
                }
                barColumn = PixelColumns::kLeft;
            };
            QPointF previous;
            for (std::size_t k = runStart; k < i; ++k) {
                const int column = columns->Of(points_[k].time);
                const bool inside = column != PixelColumns::kLeft && column != columns->Right();
                const QPointF here = pixelOf(points_[k], column);
                if (k > runStart && inside && column == barColumn) {
                    const int row = rowOf(here);
                    top = std::min(top, row);
                    bottom = std::max(bottom, row);
                    previous = here;
                    continue;
                }
                endBar();
                if (k > runStart) {
                    QPointF a = previous, b = here;
                    if (Clip(a, b, bounds)) addSegment(a, b);
                }
                if (inside) {
                    barColumn = column;
                    top = bottom = rowOf(here);
                }
                previous = here;
            }
            endBar();
        }
        runStart = i + 1;
    }
    applyDefaultAntialiasingHint(painter);
    const QColor colours[2] = {pen().color(),
                               QColor(static_cast<QRgb>(TintOf(pen().color().rgb() & 0xffffff)))};
    for (int shade = 0; shade < 2; ++shade) {
        // A cosmetic pen strokes each segment by itself, one pixel wide at any scale.
        QPen line = pen();
        line.setColor(colours[shade]);
        line.setCosmetic(true);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colours[shade]);
        if (!bars[shade].empty()) {
            FillBars(painter, bars[shade], colours[shade]);
        }
        if (!dots[shade].isEmpty()) painter->drawRects(dots[shade]);
        painter->setPen(line);
        painter->setBrush(Qt::NoBrush);
        if (!segments[shade].isEmpty()) painter->drawLines(segments[shade]);
    }
}

std::optional<TrendCurve::PixelTarget> TrendCurve::DirectTarget(QPainter* painter,
                                                                const QColor& colour) {
    // Only where writing a pixel is what the raster engine does when it fills a
    // rectangle with an opaque brush: an image of 32-bit pixels at one pixel per unit,
    // drawn into unscaled and unblended, moved by whole pixels at most, cut by one
    // rectangle at most.
    QPaintDevice* device = painter->device();
    if (device == nullptr || device->devType() != QInternal::Image || !painter->isActive() ||
        painter->paintEngine() == nullptr ||
        painter->paintEngine()->type() != QPaintEngine::Raster) {
        return std::nullopt;
    }
    auto* image = static_cast<QImage*>(device);
    const QImage::Format format = image->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied) {
        return std::nullopt;
    }
    if (colour.alpha() != 255 || image->devicePixelRatio() != 1.0 || painter->opacity() != 1.0 ||
        painter->compositionMode() != QPainter::CompositionMode_SourceOver ||
        painter->testRenderHint(QPainter::Antialiasing)) {
        return std::nullopt;
    }
    const QTransform transform = painter->deviceTransform();
    if (transform.type() > QTransform::TxTranslate) return std::nullopt;
    const double dx = transform.dx(), dy = transform.dy();
    if (dx != std::floor(dx) || dy != std::floor(dy) || std::abs(dx) > 1e6 || std::abs(dy) > 1e6) {
        return std::nullopt;
    }
    PixelTarget target;
    target.offset = QPoint(static_cast<int>(dx), static_cast<int>(dy));
    target.clip = image->rect();
    if (painter->hasClipping()) {
        const QRegion clip = painter->clipRegion();
        if (clip.rectCount() > 1) return std::nullopt;
        target.clip &= clip.boundingRect().translated(target.offset);
    }
    // Into the very pixels the painter paints (painting has detached the image already:
    // bits() is not called, lest it detach now and leave the painter on the old ones).
    target.bits = const_cast<uchar*>(image->constBits());
    target.stride = image->bytesPerLine();
    target.pixel = colour.rgba();
    return target;
}

void TrendCurve::FillBars(QPainter* painter, const std::vector<Bar>& bars, const QColor& colour) {
    const std::optional<PixelTarget> target = DirectTarget(painter, colour);
    if (!target) {
        QVector<QRect> rects;
        rects.reserve(static_cast<qsizetype>(bars.size()));
        for (const Bar& bar : bars)
            rects.append(QRect(bar.x, bar.top, 1, bar.bottom - bar.top + 1));
        painter->drawRects(rects);
        return;
    }
    const QRect& clip = target->clip;
    for (const Bar& bar : bars) {
        const int x = bar.x + target->offset.x();
        if (x < clip.left() || x > clip.right()) continue;
        const int top = std::max(bar.top + target->offset.y(), clip.top());
        const int bottom = std::min(bar.bottom + target->offset.y(), clip.bottom());
        if (top > bottom) continue;
        uchar* at = target->bits + static_cast<qsizetype>(top) * target->stride +
                    static_cast<qsizetype>(x) * 4;
        for (int y = top; y <= bottom; ++y, at += target->stride) {
            *reinterpret_cast<QRgb*>(at) = target->pixel;
        }
    }
}

void TrendCurve::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const {
    QColor colour = pen().color();
    if (!visible()) colour = Qt::lightGray;
    const QColor tint(static_cast<QRgb>(TintOf(colour.rgb() & 0xffffff)));
    const int top = static_cast<int>(std::floor(rect.center().y()));
    const int left = static_cast<int>(std::floor(rect.left()));
    for (int x = left; x < static_cast<int>(std::ceil(rect.right())); ++x) {
        painter->fillRect(QRect(x, top, 1, 2), PatternDraws(pattern_, x - left) ? colour : tint);
    }
}

}  // namespace verlanto
