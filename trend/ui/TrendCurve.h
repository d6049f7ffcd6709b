#pragma once

#include <qcustomplot.h>

#include <functional>
#include <vector>

#include "trend/Decimation.h"
#include "trend/LineStyle.h"

namespace verlanto {

// One trend line as the plot draws it: the decimated points it was handed, each point
// inside the plot in the pixel column the decimation put it in, joined in order and
// broken at gap points; a point alone is a small square; an infinite value lies just
// beyond the plot's edge. Not antialiased, so that the picture is the one every point
// would give. A pattern shows in pixel columns counted from the plot's left edge, alike
// for the bars of dense data and the segments of sparse data.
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

  protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

  private:
    std::vector<PlotPoint> points_;
    std::function<void()> prepare_;
    LinePattern pattern_ = LinePattern::Solid;
};

}  // namespace verlanto
