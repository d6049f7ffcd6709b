// The trend window as the user reaches it: from the grid's context menu or Ctrl+T after
// a view, zoomed with the wheel and a dragged box, reset, read with the cross-hair, lines
// hidden from the legend, saved and copied; following the table through new views; and
// the plot drawing the decimated points exactly as it draws every point.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/ui/Form1.h"
#include "app/ui/Forms.h"
#include "datasource/OleDateTime.h"
#include "platform/Regional.h"
#include "station/Station.h"
#include "tests/support/RecordingPresenter.h"
#include "tests/support/StationFixture.h"
#include "trend/Decimation.h"
#include "trend/LineStyle.h"
#include "trend/Statistics.h"
#include "trend/ui/TrendCurve.h"
#include "trend/ui/TrendPlot.h"
#include "trend/ui/TrendWindow.h"
#include "viewer/ArchiveViews.h"
#include "viewer/ResultTable.h"
#include "viewer/ui/DBGrid.h"
#include "viewer/ui/Form2.h"
#include "viewer/ui/SaveDialog.h"

namespace verlanto {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

constexpr const char* kClass = "CC_PLANT_TEST_0001";
constexpr const char* kCustomRequest = "TAG:R,1,2024-03-01 00:00:00,2024-03-03 00:00:00";
constexpr double kMinute = 1.0 / 1440;

void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

double Time(int day, int hour = 0) { return EncodeOleDate({2024, 3, day, hour, 0, 0, 0}); }

std::vector<TrendWindow*> TrendWindows() {
    std::vector<TrendWindow*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = dynamic_cast<TrendWindow*>(widget); window && window->isVisible()) {
            found.push_back(window);
        }
    }
    return found;
}

QAction* GridAction(const char* text) {
    for (QAction* action : Form2->DBGrid1->actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

// Right-clicks the grid and picks an entry of the menu that comes up; returns the
// entries the menu offered.
Names PickFromGridMenu(const QString& entry) {
    Names offered;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        for (QAction* action : menu->actions()) {
            offered.push_back(action->text().toStdString());
            if (action->text() == entry) menu->setActiveAction(action);
        }
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QWidget* cells = Form2->DBGrid1->viewport();
    const QPoint at = cells->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, cells->mapToGlobal(at));
    QApplication::sendEvent(cells, &event);
    Settle();
    return offered;
}

Names LineNames(const TrendPlot& plot) {
    Names names;
    for (std::size_t line = 0; line < plot.LineCount(); ++line) {
        names.push_back(plot.Curve(line)->name().toStdString());
    }
    return names;
}

class ScriptedSaveDialog : public FileSaveDialog {
  public:
    std::optional<fs::path> Execute(QWidget*, const QString& title, const QString& filter,
                                    const QString& extension) override {
        asked = {title.toStdString(), filter.toStdString(), extension.toStdString()};
        return answer;
    }
    std::optional<fs::path> answer;
    Names asked;
};

class TrendWindowTest : public test::StationFixture {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        RegisterEmbeddedStation();
        // Two segments of 300 and 200 minutes; tag 2 has an empty value in each.
        CreateClass(kClass, 2, {EvenTimes(Time(1), 300, 60), EvenTimes(Time(2), 200, 60)},
                    [](int database, int tag, std::size_t row) -> std::optional<double> {
                        if (tag == 2 && row == 100) return std::nullopt;
                        return database * 1000.0 + tag + std::sin(double(row) / 20) * 10;
                    });
        previousPresenter_ = SetMessagePresenter(messages_);
        previousDialog_ = SetFileSaveDialog(dialog_);
        forms_ = std::make_unique<ApplicationForms>();
        // Its first activation gives the main window the default connection strings.
        Form1->show();
        Settle();
        Form1->ComboBox1->setEditText(kClass);
        Form1->Button1->click();
        Settle();
        messages_->shown.clear();
    }
    void TearDown() override {
        forms_.reset();
        SetFileSaveDialog(previousDialog_);
        SetMessagePresenter(previousPresenter_);
        StationFixture::TearDown();
    }

    static TrendWindow* OnlyTrend() {
        const auto windows = TrendWindows();
        return windows.size() == 1 ? windows[0] : nullptr;
    }

    std::shared_ptr<test::RecordingPresenter> messages_ =
        std::make_shared<test::RecordingPresenter>();
    std::shared_ptr<ScriptedSaveDialog> dialog_ = std::make_shared<ScriptedSaveDialog>();

  private:
    std::shared_ptr<MessagePresenter> previousPresenter_;
    std::shared_ptr<FileSaveDialog> previousDialog_;
    std::unique_ptr<ApplicationForms> forms_;
};

TEST_F(TrendWindowTest, OpensFromTheGridMenuZoomsAndResets) {
    Form2->Button4->click();
    Settle();
    // Whatever the request box holds, the trend leaves it alone.
    Form2->Edit1->setText(kCustomRequest);

    EXPECT_EQ(PickFromGridMenu("Plot all columns"),
              (Names{"Plot selected columns", "Plot all columns"}));
    TrendWindow* trend = OnlyTrend();
    ASSERT_NE(trend, nullptr);
    EXPECT_TRUE(messages_->shown.empty());
    EXPECT_EQ(trend->windowTitle().toStdString(), std::string("Trend - ") + kClass);
    TrendPlot& plot = *trend->Plot;
    EXPECT_EQ(LineNames(plot), (Names{"Tag_1", "Tag_2"}));
    EXPECT_EQ(plot.legend->itemCount(), 2);
    EXPECT_EQ(plot.TimeAxis()->label().toStdString(), "Time (UTC)");
    trend->resize(900, 500);
    plot.replot();
    Settle();

    // The whole range: the first and the last time stamp.
    const double first = Time(1), last = Time(2) + 199 * kMinute;
    EXPECT_NEAR(plot.TimeAxis()->range().lower, first, 1e-9);
    EXPECT_NEAR(plot.TimeAxis()->range().upper, last, 1e-9);
    // Values from 1 - 10 to 1002 + 10, with a little room.
    const QCPRange values = plot.yAxis->range();
    EXPECT_LT(values.lower, -9.0);
    EXPECT_GT(values.lower, -100.0);
    EXPECT_GT(values.upper, 1012.0);
    EXPECT_LT(values.upper, 1100.0);
    // Each line got its points from the decimation, Tag_2 with its two gaps.
    for (std::size_t line = 0; line < 2; ++line) {
        const auto& points = plot.Curve(line)->Points();
        EXPECT_FALSE(points.empty()) << line;
        const auto gaps = std::count_if(points.begin(), points.end(),
                                        [](const PlotPoint& p) { return p.IsGap(); });
        EXPECT_EQ(gaps, line == 0 ? 0 : 2) << line;
    }
    const QStringList ticks = plot.TimeAxis()->tickVectorLabels().toList();
    ASSERT_FALSE(ticks.isEmpty());
    EXPECT_TRUE(ticks.front().contains("2024-03-0")) << ticks.front().toStdString();

    // The wheel zooms into the time around the pointer.
    const QRect area = plot.Area()->rect();
    const QPointF centre = area.center();
    const double timeAtCentre = plot.TimeAxis()->pixelToCoord(centre.x());
    QWheelEvent wheel(centre, plot.mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&plot, &wheel);
    plot.replot();
    const QCPRange zoomed = plot.TimeAxis()->range();
    EXPECT_LT(zoomed.size(), (last - first) * 0.95);
    EXPECT_LT(zoomed.lower, timeAtCentre);
    EXPECT_GT(zoomed.upper, timeAtCentre);
    EXPECT_NEAR(plot.yAxis->range().lower, values.lower, 1e-9);  // values untouched

    // A dragged box zooms into its times and values.
    const QPoint from(area.left() + area.width() / 4, area.top() + area.height() / 4);
    const QPoint to(area.left() + area.width() / 2, area.top() + area.height() * 3 / 4);
    const double boxBegin = plot.TimeAxis()->pixelToCoord(from.x());
    const double boxEnd = plot.TimeAxis()->pixelToCoord(to.x());
    QTest::mousePress(&plot, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&plot, (from + to) / 2);
    QTest::mouseMove(&plot, to);
    QTest::mouseRelease(&plot, Qt::LeftButton, Qt::NoModifier, to);
    plot.replot();
    const double pixel = zoomed.size() / area.width();
    EXPECT_NEAR(plot.TimeAxis()->range().lower, boxBegin, 2 * pixel);
    EXPECT_NEAR(plot.TimeAxis()->range().upper, boxEnd, 2 * pixel);
    EXPECT_LT(plot.yAxis->range().size(), values.size() * 0.6);
    const auto decimationsBefore = plot.Decimations();
    EXPECT_GT(decimationsBefore, 1u);

    // Dragging with the right button moves the view without zooming.
    const QCPRange beforeDrag = plot.TimeAxis()->range();
    QTest::mousePress(&plot, Qt::RightButton, Qt::NoModifier, area.center());
    QTest::mouseMove(&plot, area.center() + QPoint(40, 0));
    QTest::mouseRelease(&plot, Qt::RightButton, Qt::NoModifier, area.center() + QPoint(40, 0));
    EXPECT_NEAR(plot.TimeAxis()->range().size(), beforeDrag.size(), 1e-9);
    EXPECT_LT(plot.TimeAxis()->range().lower, beforeDrag.lower);

    // Reset: everything again.
    trend->ResetButton->click();
    plot.replot();
    EXPECT_NEAR(plot.TimeAxis()->range().lower, first, 1e-9);
    EXPECT_NEAR(plot.TimeAxis()->range().upper, last, 1e-9);
    EXPECT_NEAR(plot.yAxis->range().lower, values.lower, 1e-9);
    EXPECT_NEAR(plot.yAxis->range().upper, values.upper, 1e-9);

    // The cross-hair reads the time and each line's value at or before it.
    const double read = Time(1, 1) + 30.0 / 86400;  // 01:00:30, row 60
    QTest::mouseMove(&plot,
                     QPoint(static_cast<int>(std::lround(plot.TimeAxis()->coordToPixel(read))),
                            area.center().y()));
    const std::string reading = trend->Readout->text().toStdString();
    EXPECT_NE(reading.find("2024-03-01 01:00:"), std::string::npos) << reading;
    EXPECT_NE(reading.find(" UTC"), std::string::npos) << reading;
    EXPECT_NE(reading.find("Tag_1: "), std::string::npos) << reading;
    EXPECT_NE(reading.find("Tag_2: "), std::string::npos) << reading;

    // A click on a legend entry hides its line, another shows it again.
    QCPAbstractLegendItem* second = plot.legend->item(1);
    const QPoint entry = second->rect().center();
    QTest::mouseClick(&plot, Qt::LeftButton, Qt::NoModifier, entry);
    EXPECT_FALSE(plot.LineVisible(1));
    EXPECT_TRUE(plot.LineVisible(0));
    plot.replot();
    EXPECT_TRUE(plot.Curve(1)->Points().empty());
    QTest::mouseMove(&plot, area.center());
    EXPECT_EQ(trend->Readout->text().toStdString().find("Tag_2"), std::string::npos);
    QTest::mouseClick(&plot, Qt::LeftButton, Qt::NoModifier, entry);
    EXPECT_TRUE(plot.LineVisible(1));

    // Opening and using the trend was no activation of the viewer.
    Form2->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(Form2));
    Settle();
    EXPECT_EQ(Form2->Edit1->text().toStdString(), kCustomRequest);
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_TRUE(messages_->shown.empty());
}

TEST_F(TrendWindowTest, CtrlTPlotsTheSelectedColumns) {
    Form2->Button4->click();
    Settle();
    QAction* selected = GridAction("Plot selected columns");
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));

    Form2->DBGrid1->selectColumn(2);
    Form2->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form2));
    QTest::keyClick(Form2->DBGrid1, Qt::Key_T, Qt::ControlModifier);
    Settle();
    TrendWindow* trend = OnlyTrend();
    ASSERT_NE(trend, nullptr);
    EXPECT_EQ(LineNames(*trend->Plot), (Names{"Tag_2"}));

    // Plotting again replaces what the one trend window shows.
    Form2->DBGrid1->clearSelection();
    Form2->DBGrid1->selectColumn(1);
    selected->trigger();
    Settle();
    EXPECT_EQ(OnlyTrend(), trend);
    EXPECT_EQ(LineNames(*trend->Plot), (Names{"Tag_1"}));

    // The time column alone is nothing to plot.
    Form2->DBGrid1->clearSelection();
    Form2->DBGrid1->selectColumn(0);
    selected->trigger();
    Settle();
    ASSERT_EQ(messages_->Errors().size(), 1u);
    EXPECT_NE(messages_->Errors()[0].find("nothing to plot"), std::string::npos);
    EXPECT_EQ(LineNames(*trend->Plot), (Names{"Tag_1"}));
}

TEST_F(TrendWindowTest, FollowsTheTableThroughNewViewsAndClosesWithIt) {
    // Before any view there is nothing to plot.
    GridAction("Plot all columns")->trigger();
    ASSERT_EQ(messages_->Errors().size(), 1u) << ::testing::PrintToString(messages_->Errors());
    EXPECT_NE(messages_->Errors()[0].find("fill the table with a view first"), std::string::npos);
    EXPECT_TRUE(TrendWindows().empty());
    messages_->shown.clear();

    Form2->Button4->click();
    Settle();
    GridAction("Plot all columns")->trigger();
    Settle();
    TrendWindow* trend = OnlyTrend();
    ASSERT_NE(trend, nullptr);
    QPointer<TrendWindow> alive(trend);
    trend->Plot->SetLineVisible(0, false);

    // A new wide view of a shorter range: the same tags over the new range, the hidden
    // line still hidden.
    Form2->Edit1->setText("TAG:R,1,2024-03-02 00:00:00,2024-03-02 01:00:00");
    Form2->Button4->click();
    Settle();
    ASSERT_TRUE(alive);
    EXPECT_EQ(LineNames(*trend->Plot), (Names{"Tag_1", "Tag_2"}));
    EXPECT_FALSE(trend->Plot->LineVisible(0));
    EXPECT_NEAR(trend->Plot->TimeAxis()->range().lower, Time(2), 1e-9);
    EXPECT_NEAR(trend->Plot->TimeAxis()->range().upper, Time(2, 1), 1e-9);

    // The plain view has no tag columns: the trend closes.
    Form2->Edit1->setText(QString::fromStdString(DefaultRequestText()));
    Form2->Button1->click();
    Settle();
    EXPECT_FALSE(alive);
    EXPECT_TRUE(TrendWindows().empty());

    // Of the plain view, one line per ValueID against TimeStamp, named by the tag list.
    PickFromGridMenu("Plot all columns");
    trend = OnlyTrend();
    ASSERT_NE(trend, nullptr);
    alive = trend;
    EXPECT_EQ(LineNames(*trend->Plot), (Names{"Tag_1"}));
    EXPECT_NEAR(trend->Plot->TimeAxis()->range().lower, Time(1), 1e-9);

    // Closing the viewer closes its table, and the trend with it.
    Form2->close();
    Settle();
    EXPECT_FALSE(alive);
    EXPECT_TRUE(messages_->shown.empty());
}

TEST_F(TrendWindowTest, SavesPngAndSvgAndCopiesThePicture) {
    Form2->Button4->click();
    Settle();
    GridAction("Plot all columns")->trigger();
    Settle();
    TrendWindow* trend = OnlyTrend();
    ASSERT_NE(trend, nullptr);
    trend->resize(800, 450);
    Settle();
    const QSize plotSize = trend->Plot->size();

    struct Case {
        const char* name;
        std::string file;
        std::string written;  // "" when nothing may be
        const char* begins;
        const char* error;
    };
    const std::string folder = Root().string();
    fs::create_symlink("/dev/full", Root() / "full.png");
    const Case cases[] = {
        {"PNG", folder + "/trend.png", folder + "/trend.png", "\x89PNG", nullptr},
        {"SVG", folder + "/trend.svg", folder + "/trend.svg", "<?xml", nullptr},
        {"No extension: PNG", folder + "/plain", folder + "/plain.png", "\x89PNG", nullptr},
        {"Another extension", folder + "/trend.jpg", "", nullptr, ".png"},
        {"A full disk", folder + "/full.png", "", nullptr, "full.png"},
        {"A missing folder", folder + "/missing/trend.png", "", nullptr, "missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_->shown.clear();
        dialog_->answer = fs::path(c.file);
        trend->SaveButton->click();
        EXPECT_EQ(dialog_->asked, (Names{"Save Image", "PNG or SVG Image (*.png *.svg)", "png"}));
        if (c.error != nullptr) {
            ASSERT_EQ(messages_->Errors().size(), 1u);
            EXPECT_NE(messages_->Errors()[0].find(c.error), std::string::npos)
                << messages_->Errors()[0];
            if (std::string(c.name) != "A full disk") {
                EXPECT_FALSE(fs::exists(c.file));
            }
            continue;
        }
        EXPECT_TRUE(messages_->shown.empty());
        std::ifstream in(c.written, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        EXPECT_EQ(content.str().rfind(c.begins, 0), 0u);
        if (std::string(c.name) == "SVG") {
            EXPECT_NE(content.str().find("<svg"), std::string::npos);
            EXPECT_NE(content.str().find("Tag_2"), std::string::npos);
        } else {
            const QImage picture(QString::fromStdString(c.written));
            EXPECT_EQ(picture.size(), plotSize);
        }
    }

    // Cancelling the dialog writes nothing.
    messages_->shown.clear();
    dialog_->answer.reset();
    trend->SaveButton->click();
    EXPECT_TRUE(messages_->shown.empty());

    QGuiApplication::clipboard()->clear();
    trend->CopyButton->click();
    const QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), plotSize);
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32),
              trend->Picture().convertToFormat(QImage::Format_RGB32));
}

// The axis reads in the user's regional formats, on either clock.
TEST_F(TrendWindowTest, TimeAxisOnEitherClockInRegionalFormats) {
    struct Case {
        const char* name;
        RegionalSettings settings;
        const char* utcFirst;
        const char* localFirst;
    };
    // Three hours ahead of UTC, without daylight saving; no time-zone database needed.
    test::ScopedEnvironment zone("TZ", std::string("XYZ-3"));
    tzset();
    const Case cases[] = {
        {"C", RegionalSettings{}, "00:00\n2024-03-01", "03:00\n2024-03-01"},
        {"German",
         {"dd.MM.yyyy", "HH:mm:ss", ":", ".", ","},
         "00:00\n01.03.2024",
         "03:00\n01.03.2024"},
    };
    Form2->Edit1->setText("TAG:R,1,2024-03-01 00:00:00,2024-03-01 03:00:00");
    Form2->Button4->click();
    Settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RegionalSettings previous = SetRegional(c.settings);
        GridAction("Plot all columns")->trigger();
        Settle();
        TrendWindow* trend = OnlyTrend();
        ASSERT_NE(trend, nullptr);
        trend->resize(900, 500);
        trend->Plot->replot();
        EXPECT_TRUE(trend->UtcButton->isChecked());
        EXPECT_EQ(trend->Plot->TimeAxis()->tickVectorLabels().value(0).toStdString(), c.utcFirst);

        trend->LocalButton->click();
        trend->Plot->replot();
        EXPECT_EQ(trend->Plot->TimeAxis()->label().toStdString(), "Time (local time)");
        EXPECT_EQ(trend->Plot->TimeAxis()->tickVectorLabels().value(0).toStdString(), c.localFirst);
        EXPECT_NE(trend->Plot->ReadingAt(Time(1, 1)).find(" 04:00:00 local time"),
                  std::string::npos);
        trend->close();
        Settle();
        SetRegional(previous);
    }
    tzset();
}

TEST_F(TrendWindowTest, OneAxisPerTagGivesEachLineItsOwnRange) {
    Form2->Button4->click();
    Settle();
    GridAction("Plot all columns")->trigger();
    Settle();
    TrendWindow* trend = OnlyTrend();
    ASSERT_NE(trend, nullptr);
    TrendPlot& plot = *trend->Plot;
    EXPECT_EQ(plot.ValueAxisOf(0), plot.ValueAxisOf(1));

    trend->AxisPerTagBox->click();
    plot.replot();
    ASSERT_NE(plot.ValueAxisOf(0), plot.ValueAxisOf(1));
    EXPECT_EQ(plot.axisRects().size(), 2);
    // Tag_1 runs from -9 to 1011, Tag_2 from -8 to 1012: each axis its own.
    for (std::size_t line = 0; line < 2; ++line) {
        const QCPRange range = plot.ValueAxisOf(line)->range();
        EXPECT_LT(range.lower, -9.0 + line) << line;
        EXPECT_GT(range.lower, -9.0 + line - 100) << line;
        EXPECT_GT(range.upper, 1011.0 + line) << line;
        EXPECT_LT(range.upper, 1011.0 + line + 100) << line;
        EXPECT_EQ(plot.ValueAxisOf(line)->tickLabelColor(), plot.Curve(line)->pen().color());
    }
    // The bands share the time axis: a zoom in one is a zoom in all.
    plot.axisRects()[0]->axis(QCPAxis::atBottom)->setRange(Time(1, 1), Time(1, 2));
    EXPECT_NEAR(plot.TimeAxis()->range().lower, Time(1, 1), 1e-9);
    EXPECT_NEAR(plot.TimeAxis()->range().upper, Time(1, 2), 1e-9);

    // Hiding a line takes its band away.
    plot.SetLineVisible(0, false);
    EXPECT_EQ(plot.axisRects().size(), 1);
    trend->AxisPerTagBox->click();
    EXPECT_EQ(plot.ValueAxisOf(0), plot.ValueAxisOf(1));
    EXPECT_NEAR(plot.TimeAxis()->range().lower, Time(1, 1), 1e-9);
}

// Twenty tags, sixteen in 0 to 100 and four up to 1,600, as a boiler house logs them: each
// line its own colour and pattern, one band per tag, the window within the screen.
TEST_F(TrendWindowTest, TwentyTagsEachTheirOwnLookAndBand) {
    constexpr const char* kBoilers = "CC_BOILER_0001";
    CreateClass(kBoilers, 20, {EvenTimes(Time(1), 120, 60)},
                [](int, int tag, std::size_t row) -> std::optional<double> {
                    const double phase = double(row) / 10 + tag;
                    if (tag <= 16) return 50 + 45 * std::sin(phase);
                    return 400.0 * (tag - 16) * (1 + std::sin(phase)) / 2;
                });
    // Every step reads the class from the viewer's caption, which "Connect" writes.
    Form2->setWindowTitle(kBoilers);
    Form2->Button4->click();
    Settle();
    GridAction("Plot all columns")->trigger();
    Settle();
    TrendWindow* trend = OnlyTrend();
    ASSERT_NE(trend, nullptr);
    TrendPlot& plot = *trend->Plot;
    ASSERT_EQ(plot.LineCount(), 20u);

    std::set<QRgb> colours;
    std::set<std::pair<QRgb, int>> looks;
    for (std::size_t line = 0; line < 20; ++line) {
        EXPECT_EQ(plot.Curve(line)->pen().color().rgb() & 0xffffff, StyleOfLine(line).rgb) << line;
        colours.insert(plot.Curve(line)->pen().color().rgb());
        looks.insert(
            {plot.Curve(line)->pen().color().rgb(), static_cast<int>(plot.Curve(line)->Pattern())});
    }
    EXPECT_EQ(colours.size(), 20u);
    EXPECT_EQ(looks.size(), 20u);

    // A band per tag, each scaled to its own tag.
    EXPECT_TRUE(trend->AxisPerTagBox->isChecked());
    EXPECT_TRUE(plot.AxisPerLine());
    EXPECT_EQ(plot.axisRects().size(), 20);
    EXPECT_LT(plot.ValueAxisOf(0)->range().upper, 110.0);
    EXPECT_GT(plot.ValueAxisOf(19)->range().upper, 1500.0);

    // A dashed line shows its colour and its tint.
    plot.replot();
    const QImage picture = trend->Picture().convertToFormat(QImage::Format_RGB32);
    const QColor dashed = plot.Curve(10)->pen().color();
    ASSERT_EQ(plot.Curve(10)->Pattern(), LinePattern::Dashed);
    const QRgb full = dashed.rgb(), tint = 0xff000000u | TintOf(dashed.rgb() & 0xffffff);
    int fullPixels = 0, tintPixels = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            fullPixels += picture.pixel(x, y) == full;
            tintPixels += picture.pixel(x, y) == tint;
        }
    }
    EXPECT_GT(fullPixels, 50);
    EXPECT_GT(tintPixels, 20);

    // The window, frame and all, within the screen's room for windows.
    const QRect room = trend->screen()->availableGeometry();
    EXPECT_TRUE(room.contains(trend->frameGeometry()))
        << trend->frameGeometry().x() << "," << trend->frameGeometry().y() << " "
        << trend->frameGeometry().width() << "x" << trend->frameGeometry().height() << " in "
        << room.width() << "x" << room.height();
    EXPECT_TRUE(messages_->shown.empty());
}

// The statistics pane follows the visible range; rulers dragged out of the time axis read
// each line at two moments; "Copy" takes the pane's table as text.
TEST_F(TrendWindowTest, StatisticsPaneAndRulers) {
    Form2->Button4->click();
    Settle();
    GridAction("Plot all columns")->trigger();
    Settle();
    TrendWindow* trend = OnlyTrend();
    ASSERT_NE(trend, nullptr);
    TrendPlot& plot = *trend->Plot;
    trend->resize(900, 600);
    Settle();
    EXPECT_FALSE(trend->StatisticsPane->isVisible());
    trend->StatisticsButton->click();
    Settle();
    ASSERT_TRUE(trend->StatisticsPane->isVisible());
    plot.replot();

    const auto cell = [&](int row, const std::string& column) -> std::string {
        for (int c = 0; c < trend->StatisticsGrid->columnCount(); ++c) {
            if (trend->StatisticsGrid->horizontalHeaderItem(c)->text().toStdString() == column) {
                const QTableWidgetItem* item = trend->StatisticsGrid->item(row, c);
                return item != nullptr ? item->text().toStdString() : "(no item)";
            }
        }
        return "(no column " + column + ")";
    };
    // The whole range: 500 rows of each tag; Tag_2 has an empty value in each database.
    ASSERT_EQ(trend->StatisticsGrid->rowCount(), 2);
    EXPECT_EQ(cell(0, "Line"), "Tag_1");
    EXPECT_EQ(cell(0, "Values"), "500");
    EXPECT_EQ(cell(0, "Nulls"), "0");
    EXPECT_EQ(cell(1, "Values"), "498");
    EXPECT_EQ(cell(1, "Nulls"), "2");
    EXPECT_NE(trend->StatisticsRange->text().toStdString().find("From 2024-03-01 00:00:00 to "),
              std::string::npos);

    // A narrower range, 00:00 to 01:00 of the first day: 61 rows, both ends included.
    plot.TimeAxis()->setRange(Time(1), Time(1, 1));
    Settle();
    EXPECT_EQ(cell(0, "Values"), "61");
    EXPECT_EQ(cell(1, "Values"), "61");
    // A hidden line leaves the pane.
    plot.SetLineVisible(0, false);
    Settle();
    ASSERT_EQ(trend->StatisticsGrid->rowCount(), 1);
    EXPECT_EQ(cell(0, "Line"), "Tag_2");
    plot.SetLineVisible(0, true);
    Settle();

    // Two rulers dragged out of the time axis, below the plot.
    const QRect area = plot.Area()->rect();
    const int below = area.bottom() + 8;
    for (const int x : {area.left() + area.width() / 4, area.left() + area.width() * 3 / 4}) {
        QTest::mousePress(&plot, Qt::LeftButton, Qt::NoModifier, QPoint(x, below));
        QTest::mouseMove(&plot, QPoint(x, area.center().y()));
        QTest::mouseRelease(&plot, Qt::LeftButton, Qt::NoModifier, QPoint(x, area.center().y()));
    }
    Settle();
    const Rulers rulers = plot.RulerTimes();
    ASSERT_TRUE(rulers.first && rulers.second);
    const double pixel = (Time(1, 1) - Time(1)) / area.width();
    EXPECT_NEAR(*rulers.first, plot.TimeAxis()->pixelToCoord(area.left() + area.width() / 4),
                pixel);
    EXPECT_NEAR(*rulers.second, plot.TimeAxis()->pixelToCoord(area.left() + area.width() * 3 / 4),
                pixel);
    for (int row = 0; row < 2; ++row) {
        const double first = std::stod(cell(row, "Ruler 1"));
        const double second = std::stod(cell(row, "Ruler 2"));
        EXPECT_NEAR(std::stod(cell(row, "Difference")), second - first, 1e-9) << row;
    }
    EXPECT_NE(trend->StatisticsRange->text().toStdString().find("Ruler 2 at 2024-03-01 00:4"),
              std::string::npos)
        << trend->StatisticsRange->text().toStdString();

    // "Copy": the pane's table as text, as the pane shows it.
    QGuiApplication::clipboard()->clear();
    trend->StatisticsCopyButton->click();
    const std::string copied = QGuiApplication::clipboard()->text().toStdString();
    EXPECT_EQ(copied, TabSeparated(trend->Statistics()));
    EXPECT_EQ(copied.rfind("From 2024-03-01 00:00:00 to 2024-03-01 01:00:00 UTC, Ruler 1 at ", 0),
              0u)
        << copied;
    EXPECT_NE(copied.find("\nTag_1\t"), std::string::npos);

    // A ruler dragged off the plot's side goes; the other stays.
    const int second = static_cast<int>(plot.TimeAxis()->coordToPixel(*rulers.second));
    QTest::mousePress(&plot, Qt::LeftButton, Qt::NoModifier, QPoint(second, area.center().y()));
    QTest::mouseMove(&plot, QPoint(area.right() + 30, area.center().y()));
    QTest::mouseRelease(&plot, Qt::LeftButton, Qt::NoModifier,
                        QPoint(area.right() + 30, area.center().y()));
    Settle();
    EXPECT_TRUE(plot.RulerTimes().first);
    EXPECT_FALSE(plot.RulerTimes().second);
    EXPECT_EQ(cell(0, "Difference"), "(no column Difference)");
    EXPECT_TRUE(messages_->shown.empty());
}

// The plot's own drawing: the decimated points give the very pixels of every point.
TEST(TrendCurve, DrawsTheDecimatedLineAsEveryPoint) {
    ClientDataSet table;
    table.AddDefinition("Timestamp", FieldType::DateTime);
    table.AddDefinition("Tag_1", FieldType::Float);
    table.CreateDataSet();
    std::mt19937 random(3);
    std::normal_distribution<double> step(0, 1);
    double level = 0;
    std::vector<PlotPoint> every;
    for (int row = 0; row < 30000; ++row) {
        const double time = Time(1) + row * 5.0 / 86400;
        level += step(random);
        std::optional<double> value = level;
        if (row % 4000 == 7) value.reset();
        if (row == 12345) value = std::numeric_limits<double>::infinity();
        table.Append();
        table.SetDateTime(0, time);
        if (value) table.SetFloat(1, *value);
        every.push_back(value ? PlotPoint{time, *value} : PlotPoint::Gap());
    }
    const auto times = table.NumberBlocks(0);
    const auto values = table.NumberBlocks(1);

    QCustomPlot plot;
    plot.resize(640, 360);
    auto* curve = new TrendCurve(plot.xAxis, plot.yAxis);
    curve->setPen(QPen(Qt::blue));
    for (const auto& window : {std::pair(Time(1), Time(1) + 30000 * 5.0 / 86400),
                               std::pair(Time(1, 3), Time(1, 9) + 1.7 / 86400)}) {
        plot.xAxis->setRange(window.first, window.second);
        plot.yAxis->setRange(-60, 60);
        plot.replot();
        curve->Points() = every;
        const QImage full = plot.toPixmap(640, 360).toImage();
        const PixelColumns columns(window.first, window.second, plot.axisRect()->width());
        const DecimationJob job{{&values}, &curve->Points()};
        Decimate(times, InspectTimes(times), columns, std::span(&job, 1));
        EXPECT_LT(curve->Points().size(), every.size() / 10);
        const QImage decimated = plot.toPixmap(640, 360).toImage();
        EXPECT_TRUE(full == decimated) << window.first;
    }
}

// Drawn into an image, a curve writes its bars into the pixels itself; drawn into a
// pixmap, the painter fills them. Both give the same picture: dense and sparse lines,
// solid and patterned, broken by gaps, single points, lines that leave the plot at its
// edges, values beyond the value axis and infinite ones.
TEST(TrendCurve, WritesIntoAnImageTheBarsThePainterWouldFill) {
    struct Case {
        const char* name;
        LinePattern pattern;
        int rows;          // spread over the time axis and beyond it at both ends
        int gapEvery;      // a gap point after every so many points (0: none)
        double amplitude;  // of the random walk, in value units (the axis spans -60..60)
    };
    const Case cases[] = {
        {"dense solid", LinePattern::Solid, 20000, 0, 1},
        {"dense dashed, gaps", LinePattern::Dashed, 20000, 997, 1},
        {"dense dotted beyond the value axis", LinePattern::Dotted, 20000, 0, 6},
        {"sparse dash-dot", LinePattern::DashDot, 300, 0, 8},
        {"single points", LinePattern::Solid, 200, 1, 10},
        {"single points patterned", LinePattern::Dashed, 200, 1, 10},
        {"mixed runs", LinePattern::DashDot, 5000, 3, 2},
    };
    for (const Case& c : cases) {
        std::mt19937 random(11);
        std::normal_distribution<double> step(0, c.amplitude);
        // The points as the table holds them: an empty cell is a gap.
        ClientDataSet table;
        table.AddDefinition("Timestamp", FieldType::DateTime);
        table.AddDefinition("Tag_1", FieldType::Float);
        table.CreateDataSet();
        std::vector<PlotPoint> every;
        double level = 0;
        for (int row = 0; row < c.rows; ++row) {
            level += step(random);
            // A tenth of the rows before the axis's start and after its end.
            const double time = -0.1 + 1.2 * row / c.rows;
            double value = level;
            if (row == c.rows / 3) value = std::numeric_limits<double>::infinity();
            if (row == c.rows / 2) value = -std::numeric_limits<double>::infinity();
            table.Append();
            table.SetDateTime(0, time);
            if (c.gapEvery > 0 && row % (c.gapEvery + 1) == c.gapEvery) {
                every.push_back(PlotPoint::Gap());
            } else {
                table.SetFloat(1, value);
                every.push_back({time, value});
            }
        }
        QCustomPlot plot;
        plot.resize(640, 360);
        auto* curve = new TrendCurve(plot.xAxis, plot.yAxis);
        curve->setPen(QPen(QColor(0x1f, 0x77, 0xb4)));
        curve->SetPattern(c.pattern);
        plot.xAxis->setRange(0, 1);
        plot.yAxis->setRange(-60, 60);
        plot.replot();
        const auto times = table.NumberBlocks(0);
        const auto values = table.NumberBlocks(1);
        std::vector<PlotPoint> decimated;
        const DecimationJob job{{&values}, &decimated};
        Decimate(times, InspectTimes(times), PixelColumns(0, 1, plot.axisRect()->width()),
                 std::span(&job, 1));
        for (const auto* points : {&every, &decimated}) {
            curve->Points() = *points;
            QImage image(640, 360, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            {
                QCPPainter painter(&image);
                plot.toPainter(&painter, 640, 360);
            }
            QPixmap pixmap(640, 360);
            pixmap.fill(Qt::white);
            {
                QCPPainter painter(&pixmap);
                plot.toPainter(&painter, 640, 360);
            }
            EXPECT_TRUE(image.convertToFormat(QImage::Format_RGB32) ==
                        pixmap.toImage().convertToFormat(QImage::Format_RGB32))
                << c.name << (points == &every ? ", every point" : ", decimated");
        }
    }
}

// The bars alone, into an image moved and cut by the painter, as drawRects fills them;
// where writing the pixels would not be what the painter does, the painter draws them.
TEST(TrendCurve, FillsBarsAsDrawRectsDoes) {
    const std::vector<TrendCurve::Bar> bars = {
        {0, 0, 0},     {5, -10, 50}, {6, 20, 21}, {39, 30, 30}, {40, 5, 90},
        {63, -3, 200}, {-4, 3, 9},   {70, 3, 9},  {12, 60, 70}, {13, 80, 79},
    };
    struct Case {
        const char* name;
        QImage::Format format;
        QTransform transform;
        std::optional<QRect> clip;
        QColor colour;
        bool direct;  // the bars are written into the image
    };
    const Case cases[] = {
        {"plain", QImage::Format_ARGB32_Premultiplied, {}, std::nullopt, QColor(200, 30, 40), true},
        {"RGB32", QImage::Format_RGB32, {}, std::nullopt, QColor(200, 30, 40), true},
        {"ARGB32", QImage::Format_ARGB32, {}, std::nullopt, QColor(0, 0, 0), true},
        {"moved", QImage::Format_ARGB32_Premultiplied, QTransform::fromTranslate(3, -4),
         std::nullopt, QColor(10, 120, 40), true},
        {"cut",
         QImage::Format_ARGB32_Premultiplied,
         {},
         QRect(4, 10, 36, 50),
         QColor(10, 120, 40),
         true},
        {"moved and cut", QImage::Format_RGB32, QTransform::fromTranslate(-2, 7),
         QRect(1, -1, 40, 60), QColor(90, 90, 250), true},
        {"moved by half a pixel", QImage::Format_ARGB32_Premultiplied,
         QTransform::fromTranslate(0.5, 0), std::nullopt, QColor(90, 90, 250), false},
        {"scaled", QImage::Format_ARGB32_Premultiplied, QTransform::fromScale(2, 1), std::nullopt,
         QColor(90, 90, 250), false},
        {"translucent",
         QImage::Format_ARGB32_Premultiplied,
         {},
         std::nullopt,
         QColor(90, 90, 250, 128),
         false},
        {"16 bits", QImage::Format_RGB16, {}, std::nullopt, QColor(90, 90, 250), false},
    };
    for (const Case& c : cases) {
        const auto draw = [&](QPaintDevice* device, bool viaPainter) {
            QPainter painter(device);
            painter.setTransform(c.transform);
            if (c.clip) painter.setClipRect(*c.clip);
            painter.setPen(Qt::NoPen);
            painter.setBrush(c.colour);
            if (viaPainter) {
                QVector<QRect> rects;
                for (const auto& bar : bars) {
                    rects.append(QRect(bar.x, bar.top, 1, bar.bottom - bar.top + 1));
                }
                painter.drawRects(rects);
            } else {
                EXPECT_EQ(TrendCurve::DirectTarget(&painter, c.colour).has_value(),
                          c.direct && device->devType() == QInternal::Image)
                    << c.name;
                TrendCurve::FillBars(&painter, bars, c.colour);
            }
        };
        QImage written(64, 100, c.format);
        written.fill(Qt::white);
        draw(&written, false);
        QImage filled(64, 100, c.format);
        filled.fill(Qt::white);
        draw(&filled, true);
        EXPECT_TRUE(written == filled) << c.name;
        QPixmap pixmap(64, 100);
        pixmap.fill(Qt::white);
        draw(&pixmap, false);
        EXPECT_TRUE(pixmap.toImage().convertToFormat(c.format) == filled) << c.name;
    }
}

}  // namespace
}  // namespace verlanto
