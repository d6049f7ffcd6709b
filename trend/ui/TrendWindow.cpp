#include "trend/ui/TrendWindow.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "datasource/TextCompare.h"
#include "platform/TextFileWriter.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/Guard.h"
#include "trend/ui/TrendPlot.h"
#include "viewer/ui/SaveDialog.h"

namespace verlanto {

namespace {

constexpr const char* kHint =
    "Wheel: zoom the time axis.  Drag: zoom into a box.  Right-drag: move.  "
    "Click a legend entry to hide or show its line.";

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
    setAttribute(Qt::WA_DeleteOnClose);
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
    Plot = new TrendPlot([this] { return FreshSource(); }, this);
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
    tools->addWidget(ResetButton);
    tools->addWidget(SaveButton);
    tools->addWidget(CopyButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(Plot, 1);
    layout->addWidget(Readout);
    setTabOrder(UtcButton, LocalButton);
    setTabOrder(LocalButton, AxisPerTagBox);
    setTabOrder(AxisPerTagBox, ResetButton);
    setTabOrder(ResetButton, SaveButton);
    setTabOrder(SaveButton, CopyButton);
    setTabOrder(CopyButton, Plot);

    ConnectGuarded(UtcButton, &QRadioButton::clicked, this, &TrendWindow::ClockClick);
    ConnectGuarded(LocalButton, &QRadioButton::clicked, this, &TrendWindow::ClockClick);
    ConnectGuarded(AxisPerTagBox, &QCheckBox::clicked, this, &TrendWindow::AxisPerTagClick);
    ConnectGuarded(ResetButton, &QPushButton::clicked, this, &TrendWindow::ResetButtonClick);
    ConnectGuarded(SaveButton, &QPushButton::clicked, this, &TrendWindow::SaveButtonClick);
    ConnectGuarded(CopyButton, &QPushButton::clicked, this, &TrendWindow::CopyButtonClick);
    ConnectGuarded(new QShortcut(QKeySequence::Copy, this), &QShortcut::activated, this,
                   &TrendWindow::CopyButtonClick);
    ConnectGuarded(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this,
                   &TrendWindow::SaveButtonClick);
    Plot->onReadout = [this](const std::string& text) {
        Readout->setText(QString::fromStdString(text.empty() ? hint_ : text));
    };

    refresh_.setSingleShot(true);
    refresh_.setInterval(0);
    ConnectGuarded(&refresh_, &QTimer::timeout, this, &TrendWindow::Refresh);
    table.AddObserver(this);

    // Beside the viewer, as far as the screen lets it.
    resize(1000, 620);
    if (owner != nullptr) {
        const QRect beside = owner->frameGeometry();
        QPoint at(beside.right() + 8, beside.top());
        if (const QScreen* screen = owner->screen()) {
            const QRect room = screen->availableGeometry();
            at.setX(std::max(room.left(), std::min(at.x(), room.right() - width())));
            at.setY(std::max(room.top(), std::min(at.y(), room.bottom() - height())));
        }
        move(at);
    }
}

TrendWindow::~TrendWindow() { Detach(); }

void TrendWindow::Detach() {
    if (table_ != nullptr) table_->RemoveObserver(this);
    table_ = nullptr;
}

bool TrendWindow::Open(const std::vector<std::string>& columns, const std::string& className) {
    if (table_ == nullptr || !source_.Load(columns)) return false;
    loaded_ = true;
    stale_ = false;
    setWindowTitle(QString::fromStdString("Trend - " + className));
    Plot->Rebuild(true);
    Readout->setText(QString::fromStdString(hint_));
    return true;
}

const TrendSource* TrendWindow::FreshSource() {
    if (table_ == nullptr || !loaded_) return nullptr;
    // While the table keeps quiet it may change unannounced: read it anew each time.
    if (stale_ || quiet_) {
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
    resetView_ = resetView_ || anew;
    if (!refresh_.isActive()) refresh_.start();
}

void TrendWindow::StructureChanged() { TableChanged(true); }

void TrendWindow::RowsAppended() {
    // Once per appended row: no more than a flag while the timer is already set.
    stale_ = true;
    if (!refresh_.isActive()) refresh_.start();
}

void TrendWindow::CellChanged(std::int64_t, int) { TableChanged(false); }

void TrendWindow::ControlsDisabled() { quiet_ = true; }

void TrendWindow::ControlsEnabled() {
    quiet_ = false;
    TableChanged(false);
}

void TrendWindow::TableDestroyed() {
    table_ = nullptr;
    loaded_ = false;
    refresh_.start();
}

void TrendWindow::Refresh() {
    if (table_ != nullptr && loaded_ && (stale_ || quiet_)) {
        stale_ = false;
        loaded_ = source_.Reload();
    }
    // The table is closed, or a view replaced the columns this trend shows.
    if (table_ == nullptr || !loaded_) {
        close();
        return;
    }
    Plot->Rebuild(resetView_);
    resetView_ = false;
}

void TrendWindow::ResetButtonClick() { Plot->ResetView(); }

void TrendWindow::ClockClick() {
    Plot->SetClock(LocalButton->isChecked() ? AxisClock::Local : AxisClock::Utc);
}

void TrendWindow::AxisPerTagClick() { Plot->SetAxisPerLine(AxisPerTagBox->isChecked()); }

QImage TrendWindow::Picture() { return Plot->toPixmap().toImage(); }

void TrendWindow::SavePicture(const std::filesystem::path& file) {
    const std::string extension = LowerAscii(file.extension().string());
    QByteArray bytes;
    if (extension == ".png") {
        bytes = PngOf(Picture());
    } else if (extension == ".svg") {
        QBuffer buffer(&bytes);
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(Plot->size());
        svg.setViewBox(QRect(QPoint(0, 0), Plot->size()));
        svg.setTitle(windowTitle());
        QCPPainter painter;
        if (!painter.begin(&svg)) throw std::runtime_error("The picture could not be encoded.");
        painter.setMode(QCPPainter::pmVectorized);
        painter.setMode(QCPPainter::pmNoCaching);
        Plot->toPainter(&painter, Plot->width(), Plot->height());
        painter.end();
    } else {
        throw std::runtime_error("A picture is saved as a PNG file (.png) or an SVG file (.svg): " +
                                 file.string());
    }
    TextFileWriter writer(file);
    writer.Write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    writer.Close();
}

void TrendWindow::SaveButtonClick() {
    const auto chosen = SaveDialog().Execute(this, QStringLiteral("Save Image"),
                                             QStringLiteral("PNG or SVG Image (*.png *.svg)"),
                                             QStringLiteral("png"));
    if (!chosen) return;
    SavePicture(WithDefaultExtension(*chosen, "png"));
}

void TrendWindow::CopyButtonClick() { QGuiApplication::clipboard()->setImage(Picture()); }

}  // namespace verlanto
