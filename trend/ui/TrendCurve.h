#pragma once

#include <qcustomplot.h>

#include <functional>
#include <optional>
#include <vector>

#include "trend/Decimation.h"
#include "trend/LineStyle.h"

namespace verlanto {

// One trend line as the plot draws it: the decimated points it was handed, each point
// inside the plot in the pixel column the decimation put it in, joined in order and
// broken at gap points; a point alone is a small square; an infinite value lies just
// beyond the plot's edge. Not antialiased, so that the picture is the one every point
// would give. A pattern shows in pixel columns counted from the plot's left edge, alike
// for the bars of dense data and the segments of sparse data. Drawn into an image (the
// trend's own paint buffers are images), the bars are written into its pixels directly,
// the very pixels the painter would fill; the rest is drawn by the painter.
class TrendCurve : public QCPAbstractPlottable {
  public:
    TrendCurve(QCPAxis* keyAxis, QCPAxis* valueAxis);

    std::vector<PlotPoint>& Points() { return points_; }
    const std::vector<PlotPoint>& Points() const { return points_; }
    // Drawn in the pen's colour throughout, or in a pattern of it and its tint.
    void SetPattern(LinePattern pattern) { pattern_ = pattern; }
    LinePattern Pattern() const { return pattern_; }
    // Runs before every drawing, to bring the points up to date for the axes as they are.
    void SetBeforeDraw(std::function<void()> prepare) { prepare_ = std::move(prepare); }

    double selectTest(const QPointF& pos, bool onlySelectable,
                      QVariant* details = nullptr) const override;
    QCPRange getKeyRange(bool& foundRange,
                         QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange& inKeyRange = QCPRange()) const override;

    // An upright bar of the drawing.
    struct Bar {
        int x, top, bottom;  // one pixel column, from row top to row bottom
    };
    // An image's pixels that bars can be written into directly.
    struct PixelTarget {
        uchar* bits = nullptr;
        qsizetype stride = 0;
        QPoint offset;  // from the painter's coordinates to the image's pixels
        QRect clip;     // in the image's pixels
        QRgb pixel = 0;
    };
    // Where the painter paints into an image and drawing bars of an opaque colour is
    // writing their pixels: there, with the offset and clip the painter has.
    static std::optional<PixelTarget> DirectTarget(QPainter* painter, const QColor& colour);
    // The bars, into the image directly where DirectTarget allows, as QPainter::drawRects
    // would fill them; by the painter otherwise (a pixmap, a picture, SVG, printing).
    static void FillBars(QPainter* painter, const std::vector<Bar>& bars, const QColor& colour);

  protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

  private:
    std::vector<PlotPoint> points_;
    std::function<void()> prepare_;
    LinePattern pattern_ = LinePattern::Solid;
};

}  // namespace verlanto
