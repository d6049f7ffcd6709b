#pragma once

#include <QMargins>

class QWidget;

namespace verlanto {

// The frame that a top-level window that exists but is not on screen yet will get: on
// X11 as the window manager announces it when asked (window managers that follow the
// EWMH do), elsewhere as the platform knows it already. Empty where there is no window
// manager or it does not answer within a fraction of a second.
QMargins FrameBeforeShowing(QWidget* window);

}  // namespace verlanto
