// The windows' sizes and places on a real X display, without a window manager and under
// openbox (on-x11-displays.sh runs the program once each way): the main window and the
// viewer have their outer sizes with the frame included, the dialog and the progress
// window their client sizes, and no window changes its size once it is on screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "app/ui/Form1.h"
#include "app/ui/Forms.h"
#include "datasource/OleDateTime.h"
#include "selection/ui/Form3.h"
#include "station/Station.h"
#include "tests/support/RecordingPresenter.h"
#include "tests/support/StationFixture.h"
#include "viewer/ui/Form2.h"
#include "viewer/ui/Form4.h"

// Readable failures.
void PrintTo(const QRect& rect, std::ostream* out) {
    *out << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
}
void PrintTo(const QSize& size, std::ostream* out) { *out << size.width() << "x" << size.height(); }
void PrintTo(const QPoint& point, std::ostream* out) { *out << point.x() << "," << point.y(); }

namespace verlanto {
namespace {

constexpr const char* kClass = "AC_PLANT_TEST_0001";

// The size a window had whenever the window system put it on screen (before the window
// could react) and whenever it or one of its controls was painted.
class ShownSizes : public QObject {
  public:
    ShownSizes() { QCoreApplication::instance()->installEventFilter(this); }
    ~ShownSizes() override { QCoreApplication::instance()->removeEventFilter(this); }
    std::vector<QSize> Of(const QWidget* window) const {
        std::vector<QSize> sizes;
        for (const auto& [shown, size] : seen_) {
            if (shown == window) sizes.push_back(size);
        }
        return sizes;
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            const QWidget* window = static_cast<QWidget*>(watched)->window();
            seen_.emplace_back(window, window->size());
        } else if (event->type() == QEvent::Expose) {
            for (const QWidget* window : QApplication::topLevelWidgets()) {
                if (window->windowHandle() == watched) seen_.emplace_back(window, window->size());
            }
        }
        return false;
    }

  private:
    std::vector<std::pair<const QWidget*, QSize>> seen_;
};

void RunEventsFor(int milliseconds) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

// Which window manager runs, as the runner says: "none" or "openbox".
QByteArray WindowManager() { return qgetenv("VERLANTO_TEST_WINDOW_MANAGER"); }
bool Managed() { return WindowManager() != "none"; }

// Waits, for a bounded time, until the window is on screen and, under a window manager,
// framed; then gives the window manager time to carry out what the window asked of it
// since.
::testing::AssertionResult OnScreen(const QWidget* window) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const QWindow* handle = window->windowHandle();
        if (handle != nullptr && handle->isExposed() &&
            (!Managed() || !handle->frameMargins().isNull())) {
            RunEventsFor(300);
            return ::testing::AssertionSuccess();
        }
        QThread::msleep(2);
    }
    return ::testing::AssertionFailure()
           << window->windowTitle().toStdString() << " was not "
           << (Managed() ? "framed by the window manager" : "on screen") << " within 5 s";
}

class WindowSizesTest : public test::StationFixture {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        RegisterEmbeddedStation();
        const double day = EncodeOleDate({2024, 3, 1, 0, 0, 0, 0});
        CreateClass(kClass, 2, {EvenTimes(day, 3, 60)});
        forms_ = std::make_unique<ApplicationForms>();
    }
    void TearDown() override {
        forms_.reset();
        StationFixture::TearDown();
    }

    test::ScopedRecordingPresenter messages_;
    std::unique_ptr<ApplicationForms> forms_;
};

TEST_F(WindowSizesTest, FormsHaveTheirSizesAndPlacesWithAndWithoutFrames) {
    using Check = std::function<void(QWidget*)>;
    struct Case {
        const char* name;
        // Brings the window up and runs the check while it is up.
        std::function<void(const Check&)> bringUp;
        QRect outer;             // frame included, where the window is placed by it
        QSize client;            // where the client area is given instead
        QPoint framePosition;    // with the client size
        bool centredOverViewer;  // with the client size
    };
    const Case cases[] = {
        {"main window",
         [](const Check& check) {
             Form1->show();
             check(Form1);
         },
         QRect(439, 233, 360, 281), QSize(), QPoint(), false},
        {"viewer",
         [](const Check& check) {
             Form1->ComboBox1->setEditText(kClass);
             Form1->Button1->click();
             check(Form2);
         },
         QRect(352, 170, 664, 555), QSize(), QPoint(), false},
        {"selection dialog",
         [](const Check& check) {
             QTimer::singleShot(0, Form3, [check] {
                 check(Form3);
                 Form3->close();
             });
             Form2->Button2->click();
         },
         QRect(), QSize(584, 310), QPoint(276, 178), false},
        {"progress window",
         [](const Check& check) {
             const ProgressWindow progress(Form2);
             check(Form4);
         },
         QRect(), QSize(399, 43), QPoint(), true},
    };
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run by on-x11-displays.sh";
    ASSERT_TRUE(WindowManager() == "none" || WindowManager() == "openbox")
        << "run by on-x11-displays.sh";
    ShownSizes shown;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool checked = false;
        c.bringUp([&](QWidget* window) {
            ASSERT_TRUE(OnScreen(window));
            checked = true;
            const QMargins frame = window->windowHandle()->frameMargins();
            EXPECT_EQ(frame.isNull(), !Managed());
            EXPECT_EQ(window->frameGeometry(), window->geometry().marginsAdded(frame));
            if (c.outer.isValid()) {
                EXPECT_EQ(window->frameGeometry(), c.outer);
            } else {
                EXPECT_EQ(window->size(), c.client);
            }
            if (!c.framePosition.isNull()) {
                EXPECT_EQ(window->frameGeometry().topLeft(), c.framePosition);
            }
            if (c.centredOverViewer) {
                const QPoint offset =
                    window->frameGeometry().center() - Form2->frameGeometry().center();
                EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
            }
            // On screen at its final size from the start.
            const std::vector<QSize> sizes = shown.Of(window);
            ASSERT_FALSE(sizes.empty());
            EXPECT_EQ(sizes, std::vector<QSize>(sizes.size(), window->size()));
        });
        EXPECT_TRUE(checked);
    }
    for (const auto& message : messages_->shown) ADD_FAILURE() << message.text;
}

}  // namespace
}  // namespace verlanto
