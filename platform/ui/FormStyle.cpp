#include "platform/ui/FormStyle.h"

#include <QEvent>
#include <QFont>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <QWindow>

#include "platform/ui/WindowFrame.h"

namespace verlanto {

QFont FormFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    // The layouts were drawn for a narrower face than DejaVu Sans.
    font.setStretch(92);
    return font;
}

namespace {

// Fits a window's client area into its outer rectangle until the window is first on
// screen.
class OuterSize : public QObject {
  public:
    OuterSize(QWidget* window, const QRect& outer)
        : QObject(window), window_(window), outer_(outer) {
        window_->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Show && !event->spontaneous()) {
            // Still unmapped: a frame known now spares the window a change of size on
            // screen.
            Fit(FrameBeforeShowing(window_));
            if (QWindow* handle = window_->windowHandle(); handle != nullptr && handle != shown_) {
                shown_ = handle;
                handle->installEventFilter(this);
            }
        } else if (watched == shown_ && event->type() == QEvent::Expose && shown_->isExposed()) {
            // Framed now, and not painted yet: the frame it got wins over the one
            // announced.
            const QMargins frame = shown_->frameMargins();
            if (!frame.isNull()) Fit(frame);
            deleteLater();
            window_->removeEventFilter(this);
            shown_->removeEventFilter(this);
        }
        return false;
    }

  private:
    void Fit(const QMargins& frame) {
        const QSize client(outer_.width() - frame.left() - frame.right(),
                           outer_.height() - frame.top() - frame.bottom());
        if (window_->size() == client) return;
        window_->resize(client);
        // A size set on a window that was made already makes its position the client
        // area's; it is the frame that stays where it was put.
        if (QWindow* handle = window_->windowHandle()) handle->setFramePosition(outer_.topLeft());
    }

    QWidget* window_;
    QRect outer_;
    QPointer<QWindow> shown_;
};

}  // namespace

void PlaceWindow(QWidget* window, const QRect& outer) {
    // A top-level window's position is its frame's.
    window->move(outer.topLeft());
    window->resize(outer.size());
    new OuterSize(window, outer);
}

}  // namespace verlanto
