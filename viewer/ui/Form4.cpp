#include "viewer/ui/Form4.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QThread>
#include <QWindow>
#include <algorithm>

#include "platform/ui/FormStyle.h"
#include "platform/ui/WindowFrame.h"
#include "ui_Form4.h"

namespace verlanto {

TForm4* Form4 = nullptr;

namespace {

// A tool window with a caption bar but no system menu and no close, minimise or
// maximise button, above every other window.
constexpr Qt::WindowFlags kProgressWindowFlags =
    Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint;

// How long showing the window may wait for the window system to put it on screen.
constexpr qint64 kExposureWaitMs = 500;

}  // namespace

TForm4::TForm4(QWidget* owner)
    : QWidget(owner, kProgressWindowFlags), ui(std::make_unique<Ui::TForm4>()) {
    ui->setupUi(this);
    ProgressBar1 = ui->ProgressBar1;
    // The window shows no text of its own; the caption is the window manager's.
    setFont(FormFont());
    setFixedSize(399, 43);
    // Taking the activation would hand it back to the viewer at the end, and an
    // activation of the viewer resets its request box.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_QuitOnClose, false);
}

TForm4::~TForm4() = default;

void TForm4::ShowOverOwner() {
    if (const QWidget* owner = parentWidget()) {
        // Centred with its frame, which can be known once the window exists.
        winId();
        const QSize outer = size().grownBy(FrameBeforeShowing(this));
        const QRect over = owner->frameGeometry();
        const QPoint place(over.x() + (over.width() - outer.width()) / 2,
                           over.y() + (over.height() - outer.height()) / 2);
        move(place);
        // A window moved after it was made is placed by its client area; it is the
        // frame that goes there.
        windowHandle()->setFramePosition(place);
    }
    show();
    // Nothing returns to the event loop until the operation ends: a window that is not
    // on screen now would stay blank throughout. User input waits until then.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        const QWindow* handle = windowHandle();
        if (handle == nullptr || handle->isExposed() || waited.elapsed() >= kExposureWaitMs) {
            break;
        }
        QThread::msleep(1);
    }
}

void TForm4::SetPosition(int position) {
    // QProgressBar ignores a value outside its range; past the end means a full bar.
    const int shown = std::clamp(position, ProgressBar1->minimum(), ProgressBar1->maximum());
    if (shown == ProgressBar1->value()) return;
    ProgressBar1->setValue(shown);
    ProgressBar1->repaint();
}

ProgressWindow::ProgressWindow(QWidget* owner) : window_(new TForm4(owner)) {
    Form4 = window_;
    window_->ShowOverOwner();
}

ProgressWindow::~ProgressWindow() {
    Form4 = nullptr;
    if (window_) {
        window_->hide();
        delete window_.data();
    }
}

}  // namespace verlanto
