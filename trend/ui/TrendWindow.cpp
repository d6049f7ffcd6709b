/*
 * Shows columns of a table as a trend plot in a window of its own, with optional statistics, and
 * follows the table as its observer. Change notices mark the data stale and start a zero-interval
 * timer, so a burst of them leads to one Refresh. The plot pulls its data through FreshSource,
 * which may re-read the table before that timer fires; both share the stale and loaded flags so
 * that the work is not repeated. Nothing is drawn until Open has loaded the columns. When the
 * table goes or its columns can no longer be loaded, the window closes itself from the timer.
 */
#include "trend/ui/TrendWindow.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#ifdef VERLANTO_HAVE_SVG
#include <QSvgGenerator>
#endif
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "datasource/TextCompare.h"
#include "platform/TextFileWriter.h"
#include "platform/Utf8Path.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/Guard.h"
#include "trend/ValueScale.h"
#include "trend/WindowPlace.h"
#include "trend/ui/TrendCurve.h"
#include "trend/ui/TrendPlot.h"
#include "viewer/ui/SaveDialog.h"

namespace verlanto {

namespace {

// The window's outer size when the screen has room for it.
constexpr int kWidth = 1000;
constexpr int kHeight = 640;

constexpr const char* kHint =
    "Wheel: zoom the time axis.  Drag: zoom into a box.  Right-drag: move.  "
    "Click a legend entry to hide or show its line.";

// Encodes into memory, so that a failure throws before SavePicture has opened the target file.
QByteArray PngOf(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        throw std::runtime_error("The picture could not be encoded.");
    return bytes;
}

}  // namespace

TrendWindow::TrendWindow(ClientDataSet& table, QWidget* owner)
    : QWidget(owner, Qt::Window), table_(&table), source_(table), hint_(kHint) {
    // Closing also deletes the window, so it has to be created with new, and nobody may keep using
    // a pointer to it after close().
    setAttribute(Qt::WA_DeleteOnClose);
    // An open trend window alone does not keep the application running once its other windows are
    // closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(FormFont());

    UtcButton = new QRadioButton(QStringLiteral("&UTC"), this);
    LocalButton = new QRadioButton(QStringLiteral("&Local time"), this);
    UtcButton->setChecked(true);
    auto* clocks = new QButtonGroup(this);
    clocks->addButton(UtcButton);
    clocks->addButton(LocalButton);
    AxisPerTagBox = new QCheckBox(QStringLiteral("One &axis per tag"), this);
    ResetButton = new QPushButton(QStringLiteral("&Reset"), this);
    SaveButton = new QPushButton(QStringLiteral("&Save Image..."), this);
    CopyButton = new QPushButton(QStringLiteral("&Copy"), this);
    StatisticsButton = new QPushButton(QStringLiteral("S&tatistics"), this);
    StatisticsButton->setCheckable(true);
    // The plot holds no table data of its own to fall back on: each time it needs the lines it
    // calls back here, which gives FreshSource the chance to re-read a changed table first.
    Plot = new TrendPlot([this] { return FreshSource(); }, this);
    StatisticsPane = new QGroupBox(QStringLiteral("Statistics"), this);
    StatisticsRange = new QLabel(StatisticsPane);
    StatisticsRange->setTextFormat(Qt::PlainText);
    StatisticsRange->setTextInteractionFlags(Qt::TextSelectableByMouse);
    StatisticsGrid = new QTableWidget(StatisticsPane);
    StatisticsGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StatisticsGrid->verticalHeader()->setVisible(false);
    StatisticsGrid->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 4);
    StatisticsCopyButton = new QPushButton(QStringLiteral("Cop&y"), StatisticsPane);
    auto* paneTop = new QHBoxLayout;
    paneTop->addWidget(StatisticsRange, 1);
    paneTop->addWidget(StatisticsCopyButton);
    auto* pane = new QVBoxLayout(StatisticsPane);
    pane->addLayout(paneTop);
    pane->addWidget(StatisticsGrid);
    StatisticsPane->setVisible(false);
    Readout = new QLabel(QString::fromStdString(hint_), this);
    Readout->setTextFormat(Qt::PlainText);
    Readout->setWordWrap(true);
    Readout->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* tools = new QHBoxLayout;
    tools->addWidget(new QLabel(QStringLiteral("Time axis:"), this));
    tools->addWidget(UtcButton);
    tools->addWidget(LocalButton);
    tools->addSpacing(16);
    tools->addWidget(AxisPerTagBox);
    tools->addStretch(1);
    tools->addWidget(StatisticsButton);
    tools->addWidget(ResetButton);
    tools->addWidget(SaveButton);
    tools->addWidget(CopyButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(Plot);
    split->addWidget(StatisticsPane);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    layout->addWidget(split, 1);
    layout->addWidget(Readout);
    setTabOrder(UtcButton, LocalButton);
    setTabOrder(LocalButton, AxisPerTagBox);
    setTabOrder(AxisPerTagBox, StatisticsButton);
    setTabOrder(StatisticsButton, ResetButton);
    setTabOrder(ResetButton, SaveButton);
    setTabOrder(SaveButton, CopyButton);
    setTabOrder(CopyButton, Plot);
    setTabOrder(Plot, StatisticsCopyButton);
    setTabOrder(StatisticsCopyButton, StatisticsGrid);

    // The handlers hang on clicked, which setChecked does not emit. Code that sets a button or box
    // itself must therefore also pass the new state to the plot, as Open does.
    ConnectGuarded(UtcButton, &QRadioButton::clicked, this, &TrendWindow::ClockClick);
    ConnectGuarded(LocalButton, &QRadioButton::clicked, this, &TrendWindow::ClockClick);
    ConnectGuarded(AxisPerTagBox, &QCheckBox::clicked, this, &TrendWindow::AxisPerTagClick);
    ConnectGuarded(ResetButton, &QPushButton::clicked, this, &TrendWindow::ResetButtonClick);
    ConnectGuarded(SaveButton, &QPushButton::clicked, this, &TrendWindow::SaveButtonClick);
    ConnectGuarded(CopyButton, &QPushButton::clicked, this, &TrendWindow::CopyButtonClick);
    ConnectGuarded(StatisticsButton, &QPushButton::clicked, this, &TrendWindow::StatisticsClick);
    ConnectGuarded(StatisticsCopyButton, &QPushButton::clicked, this,
                   &TrendWindow::StatisticsCopyClick);
    ConnectGuarded(new QShortcut(QKeySequence::Copy, this), &QShortcut::activated, this,
                   &TrendWindow::CopyButtonClick);
    ConnectGuarded(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this,
                   &TrendWindow::SaveButtonClick);
    // An empty reading means that there is no cross-hair, and the hint takes its place.
    Plot->onReadout = [this](const std::string& text) {
        Readout->setText(QString::fromStdString(text.empty() ? hint_ : text));
    };

    // With interval 0 the timer fires once control is back in the event loop, so several view
    // changes made while handling one event cost a single recalculation.
    statisticsDue_.setSingleShot(true);
    statisticsDue_.setInterval(0);
    ConnectGuarded(&statisticsDue_, &QTimer::timeout, this, &TrendWindow::RefreshStatistics);
    Plot->onViewChanged = [this] {
        if (StatisticsPane->isVisible() && !statisticsDue_.isActive()) statisticsDue_.start();
    };

    refresh_.setSingleShot(true);
    refresh_.setInterval(0);
    ConnectGuarded(&refresh_, &QTimer::timeout, this, &TrendWindow::Refresh);
    // Registered only after the refresh timer is set up, because the observer callbacks start it.
    // Detach is the counterpart.
    table.AddObserver(this);

    // Beside the viewer, frame and all, and within the screen's room for windows.
    WindowBox place{0, 0, kWidth, kHeight};
    if (owner != nullptr) {
        const QRect viewer = owner->frameGeometry();
        const QScreen* screen = owner->screen();
        // Without a screen the viewer's own frame serves as the room; without an owner the default
        // box at 0, 0 stands.
        const QRect room = screen != nullptr ? screen->availableGeometry() : viewer;
        place = PlaceBeside({viewer.x(), viewer.y(), viewer.width(), viewer.height()},
                            {room.x(), room.y(), room.width(), room.height()}, kWidth, kHeight, 8);
    }
    PlaceWindow(this, QRect(place.left, place.top, place.width, place.height));
}

TrendWindow::~TrendWindow() { Detach(); }

// Clearing the pointer makes a second call harmless, so the destructor may run after an explicit
// Detach or after TableDestroyed without touching the table again.
void TrendWindow::Detach() {
    if (table_ != nullptr) table_->RemoveObserver(this);
    table_ = nullptr;
}

// Returns false if the table is already detached or the columns cannot be loaded; loaded_ and the
// plot are then left as they were. On success the plot is rebuilt with its view reset.
bool TrendWindow::Open(const std::vector<std::string>& columns, const std::string& className,
                       std::vector<ArchivedTag> tags) {
    source_.SetTagNames(std::move(tags));
    if (table_ == nullptr || !source_.Load(columns)) return false;
    loaded_ = true;
    std::vector<ValueRange> ranges;
    for (std::size_t line = 0; line < source_.Lines().size(); ++line) {
        ranges.push_back(source_.Range(line));
    }
    // The lines' value ranges only decide how the box starts out; the user can change it
    // afterwards.
    AxisPerTagBox->setChecked(WantsBandPerLine(ranges));
    Plot->SetAxisPerLine(AxisPerTagBox->isChecked());
    stale_ = false;
    setWindowTitle(QString::fromStdString("Trend - " + className));
    Plot->Rebuild(true);
    Readout->setText(QString::fromStdString(hint_));
    return true;
}

// Gives nullptr before a successful Open and after the table is lost. The result is the same
// address after every reload, so a caller cannot tell new data by comparing pointers.
const TrendSource* TrendWindow::FreshSource() {
    if (table_ == nullptr || !loaded_) return nullptr;
    // While the table keeps quiet it may change unannounced: read it anew each time.
    if (stale_ || quiet_) {
        // Clearing the flag here spares Refresh a second reload: if a cell changes and the plot
        // asks before the timer fires, the table is read now and Refresh only rebuilds the curves.
        stale_ = false;
        loaded_ = source_.Reload();
        if (!loaded_) {
            // Nothing of the trend is left: the window closes once the painting is done.
            refresh_.start();
            return nullptr;
        }
    }
    return &source_;
}

void TrendWindow::TableChanged(bool anew) {
    stale_ = true;
    // A request for a reset is kept until Refresh has served it: a structure change followed by a
    // cell change still resets the view, although the second call passes false.
    resetView_ = resetView_ || anew;
    if (!refresh_.isActive()) refresh_.start();
}

void TrendWindow::StructureChanged() { TableChanged(true); }

// Leaves resetView_ alone, so that rows arriving while the user is zoomed in do not by themselves
// ask for the whole range.
void TrendWindow::RowsAppended() {
    // Once per appended row: no more than a flag while the timer is already set.
    stale_ = true;
    if (!refresh_.isActive()) refresh_.start();
}

// Which cell changed does not matter, since the source is reloaded as a whole.
void TrendWindow::CellChanged(std::int64_t, int) { TableChanged(false); }

void TrendWindow::ControlsDisabled() { quiet_ = true; }

// Queues one refresh for whatever changed while no notices came, keeping the current view.
void TrendWindow::ControlsEnabled() {
    quiet_ = false;
    TableChanged(false);
}

// Dropping the pointer first keeps Detach from calling RemoveObserver on a table that is going
// away. The close itself waits for the timer instead of happening inside the table's own
// notification.
void TrendWindow::TableDestroyed() {
    table_ = nullptr;
    loaded_ = false;
    refresh_.start();
}

void TrendWindow::Refresh() {
    // FreshSource may have reloaded already, in which case neither flag is set and the table is
    // not read again here.
    if (table_ != nullptr && loaded_ && (stale_ || quiet_)) {
        stale_ = false;
        loaded_ = source_.Reload();
    }
    // The table is closed, or a view replaced the columns this trend shows.
    if (table_ == nullptr || !loaded_) {
        // Because of WA_DeleteOnClose the window is on its way out from here, so the plot must not
        // be rebuilt.
        close();
        return;
    }
    Plot->Rebuild(resetView_);
    // Cleared only after Rebuild has returned, so the request for a reset survives if that throws.
    resetView_ = false;
}

void TrendWindow::ResetButtonClick() { Plot->ResetView(); }

// Serves both radio buttons by looking at which one is checked, not at which one sent the click.
void TrendWindow::ClockClick() {
    Plot->SetClock(LocalButton->isChecked() ? AxisClock::Local : AxisClock::Utc);
}

void TrendWindow::AxisPerTagClick() { Plot->SetAxisPerLine(AxisPerTagBox->isChecked()); }

void TrendWindow::StatisticsClick() {
    // The pane's visibility has to be set first, because RefreshStatistics does nothing but stop
    // its timer while the pane is hidden.
    StatisticsPane->setVisible(StatisticsButton->isChecked());
    RefreshStatistics();
}

void TrendWindow::RefreshStatistics() {
    // A direct call does the work a pending timer was set for, so that timer is cancelled.
    statisticsDue_.stop();
    if (!StatisticsPane->isVisible()) return;
    const TrendSource* source = FreshSource();
    // FreshSource may just have reloaded a different number of lines than the plot has curves for.
    // The plot's line indices would then not fit the source, so an empty table is shown, which
    // also clears the grid below.
    if (source == nullptr || source->Lines().size() != Plot->LineCount()) {
        statistics_ = TextTable();
    } else {
        const QCPRange time = Plot->TimeAxis()->range();
        statistics_ = StatisticsTable(*source, Plot->VisibleLines(), time.lower, time.upper,
                                      Plot->RulerTimes(), Plot->Clock(), formatter_);
    }
    StatisticsRange->setText(QString::fromStdString(statistics_.caption));
    StatisticsGrid->setColumnCount(static_cast<int>(statistics_.columns.size()));
    StatisticsGrid->setRowCount(static_cast<int>(statistics_.rows.size()));
    QStringList headers;
    for (const std::string& column : statistics_.columns) headers << QString::fromStdString(column);
    StatisticsGrid->setHorizontalHeaderLabels(headers);
    const std::vector<std::size_t> lines = Plot->VisibleLines();
    for (std::size_t row = 0; row < statistics_.rows.size(); ++row) {
        const auto& cells = statistics_.rows[row];
        for (std::size_t column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(QString::fromStdString(cells[column]));
            // Numbers line up on the right, the line's name on the left.
            item->setTextAlignment(column == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                               : Qt::AlignRight | Qt::AlignVCenter);
            if (column == 0 && row < lines.size()) {
                item->setForeground(Plot->Curve(lines[row])->pen().color());
            }
            // The grid takes ownership of the item and deletes the one it replaces.
            StatisticsGrid->setItem(static_cast<int>(row), static_cast<int>(column), item);
        }
    }
    // Every caption and figure whole: the pane scrolls sideways instead of cutting them.
    StatisticsGrid->resizeColumnsToContents();
}

void TrendWindow::StatisticsCopyClick() {
    // Brings the figures up to date first, since a view change may still be waiting for its timer.
    RefreshStatistics();
    QGuiApplication::clipboard()->setText(QString::fromStdString(TabSeparated(statistics_)));
}

#ifdef VERLANTO_HAVE_SVG
// The text and the filter must name the same endings that SavePicture accepts under this switch;
// the text is also the start of its error message.
constexpr const char* kPictureFormats =
    "A picture is saved as a PNG file (.png) or an SVG file (.svg)";
constexpr const char* kPictureFilter = "PNG or SVG Image (*.png *.svg)";
#else
constexpr const char* kPictureFormats = "A picture is saved as a PNG file (.png)";
constexpr const char* kPictureFilter = "PNG Image (*.png)";
#endif

// Renders the plot afresh at its current size instead of grabbing the screen, so windows lying
// over it do not show.
QImage TrendWindow::Picture() { return Plot->toPixmap().toImage(); }

// The ending picks the format regardless of case, so "Trend.PNG" is saved as PNG. Any other
// ending, or none, throws before a file is opened.
void TrendWindow::SavePicture(const std::filesystem::path& file) {
    const std::string extension = LowerAscii(Utf8FromPath(file.extension()));
    QByteArray bytes;
    if (extension == ".png") {
        bytes = PngOf(Picture());
#ifdef VERLANTO_HAVE_SVG
    } else if (extension == ".svg") {
        QBuffer buffer(&bytes);
        QSvgGenerator svg;
        // The generator opens the buffer itself when painting begins. The buffer is declared
        // before it and so outlives it.
        svg.setOutputDevice(&buffer);
        svg.setSize(Plot->size());
        // A view box equal to the size makes one plot pixel one SVG unit.
        svg.setViewBox(QRect(QPoint(0, 0), Plot->size()));
        svg.setTitle(windowTitle());
        QCPPainter painter;
        if (!painter.begin(&svg)) throw std::runtime_error("The picture could not be encoded.");
        // Each call adds a flag and keeps those already set. Without pmNoCaching, cached pixmaps
        // such as those of tick labels could end up in the vector picture.
        painter.setMode(QCPPainter::pmVectorized);
        painter.setMode(QCPPainter::pmNoCaching);
        Plot->toPainter(&painter, Plot->width(), Plot->height());
        // The SVG document is written to the buffer only when painting ends, so this must come
        // before the bytes are used.
        painter.end();
#endif
    } else {
        throw std::runtime_error(std::string(kPictureFormats) + ": " + Utf8FromPath(file));
    }
    // Opened only now that the picture is complete, so a failed encoding leaves an existing file
    // untouched.
    TextFileWriter writer(file);
    // The explicit length matters: PNG data contains zero bytes, at which a plain C string would
    // end.
    writer.Write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    writer.Close();
}

void TrendWindow::SaveButtonClick() {
    const auto chosen =
        SaveDialog().Execute(this, QStringLiteral("Save Image"), QString::fromUtf8(kPictureFilter),
                             QStringLiteral("png"));
    // No file chosen means that nothing is rendered or written.
    if (!chosen) return;
    SavePicture(WithDefaultExtension(*chosen, "png"));
}

// Serves the Copy shortcut as well as the button, and puts an image on the clipboard; the figures
// are copied as text by StatisticsCopyClick.
void TrendWindow::CopyButtonClick() { QGuiApplication::clipboard()->setImage(Picture()); }

}  // namespace verlanto
