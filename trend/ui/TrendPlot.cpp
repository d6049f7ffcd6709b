#include "trend/ui/TrendPlot.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "platform/ui/Guard.h"
#include "trend/LineStyle.h"
#include "trend/TrendSource.h"
#include "trend/ValueScale.h"
#include "trend/ui/TrendAxes.h"
#include "trend/ui/TrendCurve.h"

namespace verlanto {

namespace {

constexpr double kMillisecond = 1.0 / 86400000.0;  // in OLE days
// The time axis stays within the years a date can be written for.
constexpr double kEarliest = -657434.0;  // 0100-01-01
constexpr double kLatest = 2958465.0;    // 9999-12-31
constexpr const char* kCrossHairLayer = "crosshair";

QPen LinePen(std::size_t line) {
    QPen pen{QColor(static_cast<QRgb>(StyleOfLine(line).rgb))};
    pen.setWidth(1);
    return pen;
}

QCPRange AxisRangeOf(const ValueRange& range) {
    const AxisRange padded = Padded(range);
    return QCPRange(padded.low, padded.high);
}

// QCustomPlot's software paint buffer (QCPPaintBufferPixmap) with a QImage in place of its
// QPixmap: the same pixels, painted the same way (a raster pixmap paints into an image
// of its own), but a painter on it tells its device to be an image, which TrendCurve
// then writes its bars into directly.
class ImagePaintBuffer : public QCPAbstractPaintBuffer {
  public:
    ImagePaintBuffer(const QSize& size, double devicePixelRatio)
        : QCPAbstractPaintBuffer(size, devicePixelRatio) {
        ImagePaintBuffer::reallocateBuffer();
    }

    QCPPainter* startPainting() override { return new QCPPainter(&image_); }
    void draw(QCPPainter* painter) const override {
        if (painter != nullptr && painter->isActive()) painter->drawImage(0, 0, image_);
    }
    void clear(const QColor& color) override { image_.fill(color); }

  protected:
    void reallocateBuffer() override {
        setInvalidated();
        // A buffer is cleared to transparent before each drawing: a pixmap's image takes
        // this format then.
        if (!qFuzzyCompare(1.0, mDevicePixelRatio)) {
            image_ = QImage(mSize * mDevicePixelRatio, QImage::Format_ARGB32_Premultiplied);
            image_.setDevicePixelRatio(mDevicePixelRatio);
        } else {
            image_ = QImage(mSize, QImage::Format_ARGB32_Premultiplied);
        }
        image_.fill(Qt::transparent);
    }

  private:
    QImage image_;
};

}  // namespace

TrendPlot::TrendPlot(std::function<const TrendSource*()> source, QWidget* parent)
    : QCustomPlot(parent),
      source_(std::move(source)),
      shared_(axisRect()),
      bands_(*this, *shared_) {
    setFont(PlotFont());
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setNoAntialiasingOnDrag(true);

    timeTicker_ =
        QSharedPointer<TimeAxisTicker>::create(formatter_, [this] { return Area()->width(); });
    valueTicker_ = QSharedPointer<ValueAxisTicker>::create(formatter_);
    xAxis->setTicker(timeTicker_);
    xAxis->setLabel(QStringLiteral("Time (UTC)"));
    StyleAxis(xAxis, Qt::black);
    yAxis->setTicker(valueTicker_);
    StyleAxis(yAxis, Qt::black);
    WatchTimeAxis(xAxis);
    // The time axis's ticks are made before a new layout is known; once it is, they are
    // made again if the axis's width changed.
    ConnectGuarded(this, &QCustomPlot::afterLayout, this, [this] {
        if (timeTicker_->Pixels() != Area()->width()) replot(rpQueuedReplot);
    });

    // The wheel zooms time only; a dragged box zooms time and values.
    setInteractions(QCP::iRangeZoom);
    shared_->setRangeZoom(Qt::Horizontal);
    shared_->setRangeDrag(Qt::Orientations());
    shared_->setRangeZoomAxes(QList<QCPAxis*>() << xAxis, QList<QCPAxis*>() << yAxis);
    setSelectionRectMode(QCP::srmZoom);

    // The legend beside the plot, at its top.
    legend->setVisible(true);
    legend->setFont(PlotFont());
    // An icon lower than the text makes the legend cut the underscores of tag names.
    legend->setIconSize(20, 17);
    legend->setBorderPen(QPen(Qt::lightGray));
    shared_->insetLayout()->take(legend);
    auto* side = new QCPLayoutGrid;
    plotLayout()->addElement(0, 1, side);
    side->setMargins(QMargins(4, 8, 8, 8));
    side->addElement(0, 0, legend);
    side->addElement(1, 0, new QCPLayoutElement(this));
    side->setRowStretchFactor(0, 0.001);
    plotLayout()->setColumnStretchFactor(1, 0.001);
    ConnectGuarded(
        this, &QCustomPlot::legendClick, this,
        [this](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent*) { LegendClicked(item); });

    // The cross-hair has a layer of its own: moving it redraws nothing else. It spans
    // every band, so it is placed in pixels, not on an axis.
    addLayer(kCrossHairLayer, layer("main"), limAbove);
    layer(kCrossHairLayer)->setMode(QCPLayer::lmBuffered);
    for (QCPItemStraightLine** line : {&crossTime_, &crossValue_}) {
        *line = new QCPItemStraightLine(this);
        (*line)->setLayer(kCrossHairLayer);
        (*line)->setClipToAxisRect(false);
        (*line)->setPen(QPen(QColor(0, 0, 0, 110), 1, Qt::DashLine));
        (*line)->setSelectable(false);
        (*line)->point1->setType(QCPItemPosition::ptAbsolute);
        (*line)->point2->setType(QCPItemPosition::ptAbsolute);
        (*line)->setVisible(false);
    }
    rulers_ = std::make_unique<TrendRulers>(*this, kCrossHairLayer);
    ConnectGuarded(this, &QCustomPlot::afterLayout, this, [this] { PlaceRulers(); });
    // Before QCustomPlot sets up its paint buffers for a replot, which keeps those it
    // has as long as their number fits its layers.
    ConnectGuarded(this, &QCustomPlot::beforeReplot, this, [this] { UseImageBuffers(); });
    UseImageBuffers();
}

void TrendPlot::UseImageBuffers() {
    if (openGl()) return;
    // As many buffers as QCustomPlot::setupPaintBuffers gives the layers: one to begin
    // with, one for each buffered layer and one more after it when a logical layer
    // follows.
    int needed = 1;
    for (int i = 0; i < layerCount(); ++i) {
        if (layer(i)->mode() != QCPLayer::lmBuffered) continue;
        ++needed;
        if (i + 1 < layerCount() && layer(i + 1)->mode() == QCPLayer::lmLogical) ++needed;
    }
    bool fits = mPaintBuffers.size() == needed;
    for (const auto& buffer : mPaintBuffers) {
        fits = fits && dynamic_cast<ImagePaintBuffer*>(buffer.data()) != nullptr;
    }
    if (fits) return;
    // The layers are handed the new buffers by the replot that follows; a buffer that is
    // new is invalidated, so that no layer replots alone into the old ones before that.
    mPaintBuffers.clear();
    for (int i = 0; i < needed; ++i) {
        mPaintBuffers.append(QSharedPointer<QCPAbstractPaintBuffer>(
            new ImagePaintBuffer(viewport().size(), bufferDevicePixelRatio())));
    }
}

TrendPlot::~TrendPlot() = default;

void TrendPlot::Rebuild(bool reset) {
    std::vector<std::string> hidden;
    for (std::size_t line = 0; line < curves_.size(); ++line) {
        if (!curves_[line]->visible()) hidden.push_back(names_[line]);
    }
    bands_.Remove(curves_);
    clearPlottables();
    curves_.clear();
    names_.clear();
    decimated_.reset();

    if (const TrendSource* source = source_()) {
        for (std::size_t line = 0; line < source->Lines().size(); ++line) {
            const std::string& name = source->Lines()[line].name;
            auto* curve = new TrendCurve(xAxis, yAxis);
            curve->setName(QString::fromStdString(name));
            curve->setPen(LinePen(line));
            curve->SetPattern(StyleOfLine(line).pattern);
            curve->SetBeforeDraw([this] { EnsurePoints(); });
            const bool visible = std::find(hidden.begin(), hidden.end(), name) == hidden.end();
            curve->setVisible(visible);
            if (QCPPlottableLegendItem* item = legend->itemWithPlottable(curve)) {
                item->setTextColor(visible ? Qt::black : Qt::gray);
            }
            curves_.push_back(curve);
            names_.push_back(name);
        }
    }
    ++visibility_;
    RebuildValueAxes();
    ViewChanged();
    if (reset) {
        ResetView();
    } else {
        replot(rpQueuedReplot);
    }
}

void TrendPlot::ResetView() {
    const TrendSource* source = source_();
    if (source != nullptr && source->Order().first <= source->Order().last) {
        double first = source->Order().first;
        double last = source->Order().last;
        if (last - first < 2 * kMillisecond) {
            first -= 1.0 / 1440;
            last += 1.0 / 1440;
        }
        TimeAxis()->setRange(first, last);
    }
    ResetValueRanges();
    replot(rpQueuedReplot);
}

void TrendPlot::ResetValueRanges() {
    const TrendSource* source = source_();
    if (source == nullptr || source->Lines().size() != curves_.size()) return;
    ValueRange shared;
    for (std::size_t line = 0; line < curves_.size(); ++line) {
        if (!curves_[line]->visible()) continue;
        shared.Add(source->Range(line));
        if (axisPerLine_) ValueAxisOf(line)->setRange(AxisRangeOf(source->Range(line)));
    }
    if (!axisPerLine_) yAxis->setRange(AxisRangeOf(shared));
}

QCPAxis* TrendPlot::TimeAxis() const { return Area()->axis(QCPAxis::atBottom); }

QCPAxisRect* TrendPlot::Area() const {
    QCPAxisRect* lowest = bands_.Lowest();
    return lowest != nullptr ? lowest : shared_;
}

std::vector<QCPAxis*> TrendPlot::TimeAxes() const {
    std::vector<QCPAxis*> axes{xAxis};
    for (QCPAxis* axis : bands_.TimeAxes()) axes.push_back(axis);
    return axes;
}

void TrendPlot::RebuildValueAxes() {
    const QCPRange time = TimeAxis()->range();
    bands_.Remove(curves_);
    xAxis->setRange(time);
    if (axisPerLine_) {
        bands_.Build(curves_, time,
                     {timeTicker_, &formatter_, xAxis->label(),
                      [this](QCPAxis* axis) { WatchTimeAxis(axis); }});
    }
    ResetValueRanges();
    replot(rpQueuedReplot);
}

void TrendPlot::SetClock(AxisClock clock) {
    timeTicker_->SetClock(clock);
    const QString label = clock == AxisClock::Utc ? QStringLiteral("Time (UTC)")
                                                  : QStringLiteral("Time (local time)");
    xAxis->setLabel(label);
    if (Area() != shared_) TimeAxis()->setLabel(label);
    replot(rpQueuedReplot);
}

AxisClock TrendPlot::Clock() const { return timeTicker_->Clock(); }

void TrendPlot::SetAxisPerLine(bool perLine) {
    if (perLine == axisPerLine_) return;
    axisPerLine_ = perLine;
    RebuildValueAxes();
    replot(rpQueuedReplot);
}

void TrendPlot::SetLineVisible(std::size_t line, bool visible) {
    if (line >= curves_.size() || curves_[line]->visible() == visible) return;
    curves_[line]->setVisible(visible);
    if (QCPPlottableLegendItem* item = legend->itemWithPlottable(curves_[line])) {
        item->setTextColor(visible ? Qt::black : Qt::gray);
    }
    ++visibility_;
    // A line's own axis comes and goes with it.
    if (axisPerLine_) RebuildValueAxes();
    ViewChanged();
    replot(rpQueuedReplot);
}

bool TrendPlot::LineVisible(std::size_t line) const {
    return line < curves_.size() && curves_[line]->visible();
}

QCPAxis* TrendPlot::ValueAxisOf(std::size_t line) const {
    return line < curves_.size() ? curves_[line]->valueAxis() : nullptr;
}

std::optional<std::size_t> TrendPlot::LineOfLegendItem(QCPAbstractLegendItem* item) const {
    auto* entry = qobject_cast<QCPPlottableLegendItem*>(item);
    if (entry == nullptr) return std::nullopt;
    for (std::size_t line = 0; line < curves_.size(); ++line) {
        if (entry->plottable() == curves_[line]) return line;
    }
    return std::nullopt;
}

void TrendPlot::LegendClicked(QCPAbstractLegendItem* item) {
    if (const auto line = LineOfLegendItem(item)) SetLineVisible(*line, !LineVisible(*line));
}

void TrendPlot::WatchTimeAxis(QCPAxis* axis) {
    connect(axis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            Guarded([this](const QCPRange& range) { TimeRangeChanged(range); }));
}

// Every time axis shows one range, and that range stays within what can be drawn.
void TrendPlot::TimeRangeChanged(const QCPRange& range) {
    double lower = range.lower, upper = range.upper;
    if (!(std::isfinite(lower) && std::isfinite(upper))) {
        lower = 0;
        upper = 1;
    }
    if (upper - lower < kMillisecond) {
        const double centre = (lower + upper) / 2;
        lower = centre - kMillisecond / 2;
        upper = centre + kMillisecond / 2;
    }
    if (upper - lower > kLatest - kEarliest) {
        lower = kEarliest;
        upper = kLatest;
    }
    if (lower < kEarliest) {
        upper += kEarliest - lower;
        lower = kEarliest;
    }
    if (upper > kLatest) {
        lower -= upper - kLatest;
        upper = kLatest;
    }
    for (QCPAxis* axis : TimeAxes()) {
        if (axis->range().lower != lower || axis->range().upper != upper) {
            axis->setRange(lower, upper);
        }
    }
    ViewChanged();
}

void TrendPlot::ViewChanged() {
    if (onViewChanged) onViewChanged();
}

std::vector<std::size_t> TrendPlot::VisibleLines() const {
    std::vector<std::size_t> lines;
    for (std::size_t line = 0; line < curves_.size(); ++line) {
        if (curves_[line]->visible()) lines.push_back(line);
    }
    return lines;
}

QRect TrendPlot::PlotSpan() const {
    QRect span = Area()->rect();
    for (QCPAxisRect* area : axisRects()) {
        if (area->visible() && area->layout() != nullptr) span = span.united(area->rect());
    }
    return span;
}

void TrendPlot::PlaceRulers() { rulers_->Place(*TimeAxis(), PlotSpan()); }

void TrendPlot::SetRuler(int which, std::optional<double> time) {
    rulers_->Set(which, time);
    PlaceRulers();
    layer(kCrossHairLayer)->replot();
    ViewChanged();
}

double TrendPlot::TimeInPlot(double x) const {
    const QRect area = Area()->rect();
    return TimeAxis()->pixelToCoord(std::clamp(x, double(area.left()), double(area.right())));
}

void TrendPlot::ZoomTime(double factor, double centre) {
    TimeAxis()->scaleRange(factor, centre);
    replot(rpQueuedReplot);
}

void TrendPlot::PanTime(double share) {
    TimeAxis()->moveRange(TimeAxis()->range().size() * share);
    replot(rpQueuedReplot);
}

void TrendPlot::EnsurePoints() {
    try {
        DecimateIfNeeded();
    } catch (...) {
        // Painting is no place for an error box: the lines stay empty, and the error is
        // shown once the painting is over.
        for (TrendCurve* curve : curves_) curve->Points().clear();
        decimated_.reset();
        QTimer::singleShot(0, this, Guarded([error = std::current_exception()] {
                               std::rethrow_exception(error);
                           }));
    }
}

void TrendPlot::DecimateIfNeeded() {
    const TrendSource* source = source_();
    bool sameLines = source != nullptr && source->Lines().size() == curves_.size();
    for (std::size_t line = 0; sameLines && line < curves_.size(); ++line) {
        sameLines = source->Lines()[line].name == names_[line];
    }
    if (!sameLines) {
        // The window brings the curves in line with the table; until then, nothing.
        for (TrendCurve* curve : curves_) curve->Points().clear();
        decimated_.reset();
        return;
    }
    const QCPRange time = TimeAxis()->range();
    const View view{time.lower, time.upper,           Area()->width(),
                    source,     source->Generation(), visibility_};
    if (decimated_ == view) return;
    std::vector<TrendSource::Request> requests;
    for (std::size_t line = 0; line < curves_.size(); ++line) {
        // Points are made anew each time, their room too (it follows the width).
        std::vector<PlotPoint>().swap(curves_[line]->Points());
        if (curves_[line]->visible()) requests.push_back({line, &curves_[line]->Points()});
    }
    try {
        source->Decimate(PixelColumns(view.begin, view.end, view.pixels), requests);
    } catch (const std::invalid_argument&) {
        // No room or no range to draw in.
        for (TrendCurve* curve : curves_) curve->Points().clear();
    }
    decimated_ = view;
    ++decimations_;
}

std::string TrendPlot::ReadingAt(double time) const {
    std::string text = ClockText(time, Clock(), formatter_);
    text += Clock() == AxisClock::Utc ? " UTC" : " local time";
    const TrendSource* source = source_();
    if (source == nullptr || source->Lines().size() != curves_.size()) return text;
    for (std::size_t line = 0; line < curves_.size(); ++line) {
        if (!curves_[line]->visible()) continue;
        text += "   " + names_[line] + ": ";
        const auto sample = source->SampleAt(line, time);
        text += sample && sample->value ? formatter_.Float(*sample->value) : "\u2013";
    }
    return text;
}

void TrendPlot::SetCrossHair(std::optional<QPointF> pixel) {
    QCPAxisRect* under = pixel ? axisRectAt(*pixel) : nullptr;
    if (under == nullptr || !under->rect().contains(pixel->toPoint())) pixel.reset();
    crossTime_->setVisible(pixel.has_value());
    crossValue_->setVisible(pixel.has_value());
    if (pixel) {
        // Down through every band; across the one under the pointer.
        const QRect span = PlotSpan().united(under->rect());
        crossTime_->point1->setCoords(pixel->x(), span.top());
        crossTime_->point2->setCoords(pixel->x(), span.bottom());
        crossValue_->point1->setCoords(under->rect().left(), pixel->y());
        crossValue_->point2->setCoords(under->rect().right(), pixel->y());
    }
    layer(kCrossHairLayer)->replot();
    if (onReadout) {
        onReadout(pixel ? ReadingAt(TimeAxis()->pixelToCoord(pixel->x())) : std::string());
    }
}

void TrendPlot::mousePressEvent(QMouseEvent* event) {
    // An event handler: nothing may escape into Qt.
    Guarded([&] {
        QCPAxisRect* under = axisRectAt(event->pos());
        if (event->button() == Qt::LeftButton) {
            // A ruler: a new one out of the time axis below the plot, or one that stands.
            const QRect area = Area()->rect();
            const double x = event->position().x();
            const bool onTimeAxis =
                x >= area.left() && x <= area.right() && event->position().y() > area.bottom();
            const auto near = under != nullptr ? rulers_->Near(x, *TimeAxis()) : std::nullopt;
            if (onTimeAxis || near) {
                dragging_ = near ? *near : rulers_->ForDrag(x, *TimeAxis());
                SetRuler(*dragging_, TimeInPlot(x));
                event->accept();
                return;
            }
        }
        if ((event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) &&
            under != nullptr) {
            // Dragging the view: time and the values under the pointer move with it.
            panFrom_ = event->pos();
            panStart_.clear();
            panStart_.push_back({TimeAxis(), TimeAxis()->range(), under->width()});
            for (QCPAxis* axis : under->rangeZoomAxes(Qt::Vertical)) {
                panStart_.push_back({axis, axis->range(), under->height()});
            }
            event->accept();
            return;
        }
        if (under == nullptr) {
            // Off the plot (on the legend): a click, which the zoom box would swallow.
            setSelectionRectMode(QCP::srmNone);
            QCustomPlot::mousePressEvent(event);
            setSelectionRectMode(QCP::srmZoom);
            return;
        }
        QCustomPlot::mousePressEvent(event);
    })();
}

void TrendPlot::mouseMoveEvent(QMouseEvent* event) {
    // An event handler: nothing may escape into Qt.
    Guarded([&] {
        if (dragging_) {
            SetRuler(*dragging_, TimeInPlot(event->position().x()));
        } else if (panFrom_) {
            const QPoint moved = event->pos() - *panFrom_;
            for (const AxisSpan& span : panStart_) {
                const bool horizontal = span.axis->orientation() == Qt::Horizontal;
                const double delta = (horizontal ? -moved.x() : moved.y()) * span.range.size() /
                                     std::max(1, span.pixels);
                span.axis->setRange(span.range.lower + delta, span.range.upper + delta);
            }
            replot(rpQueuedReplot);
        } else {
            QCustomPlot::mouseMoveEvent(event);
        }
        SetCrossHair(QPointF(event->pos()));
    })();
}

void TrendPlot::mouseReleaseEvent(QMouseEvent* event) {
    // An event handler: nothing may escape into Qt.
    Guarded([&] {
        if (dragging_ && event->button() == Qt::LeftButton) {
            // Dragged off the plot's side: the ruler goes.
            const QRect area = Area()->rect();
            const double x = event->position().x();
            if (x < area.left() || x > area.right()) SetRuler(*dragging_, std::nullopt);
            dragging_.reset();
            event->accept();
            return;
        }
        if (panFrom_ &&
            (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton)) {
            panFrom_.reset();
            event->accept();
            return;
        }
        QCustomPlot::mouseReleaseEvent(event);
    })();
}

void TrendPlot::leaveEvent(QEvent* event) {
    SetCrossHair(std::nullopt);
    QCustomPlot::leaveEvent(event);
}

void TrendPlot::keyPressEvent(QKeyEvent* event) {
    // An event handler: nothing may escape into Qt.
    Guarded([&] {
        const double centre = xAxis->range().center();
        switch (event->key()) {
            case Qt::Key_Plus:
            case Qt::Key_Equal:
                ZoomTime(0.5, centre);
                break;
            case Qt::Key_Minus:
                ZoomTime(2.0, centre);
                break;
            case Qt::Key_Left:
                PanTime(-0.1);
                break;
            case Qt::Key_Right:
                PanTime(0.1);
                break;
            case Qt::Key_Home:
                ResetView();
                break;
            default:
                QCustomPlot::keyPressEvent(event);
                return;
        }
        event->accept();
    })();
}

}  // namespace verlanto
