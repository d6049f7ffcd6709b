// The frame of a window on Windows: the system gives it from the window's style as soon as
// the window exists, before it is shown.
#include <QWidget>
#include <QWindow>

#include "platform/ui/WindowFrame.h"

namespace verlanto {

QMargins FrameBeforeShowing(QWidget* window) {
    const QWindow* handle = window->windowHandle();
    if (handle == nullptr || !window->isWindow()) return {};
    return handle->frameMargins();
}

}  // namespace verlanto
