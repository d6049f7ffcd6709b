#pragma once

class QFont;
class QRect;
class QWidget;

namespace verlanto {

// The forms are laid out for a small sans-serif font 11 pixels high; this is the font
// that fits their captions on Linux.
QFont FormFont();

// Places a top-level window by its outer rectangle, frame included. The client area
// gets what the window manager's frame leaves of it: the frame announced before the
// window is first shown, checked against the frame it gets once it is on screen.
// Without a window manager the client area takes the whole rectangle. Afterwards the
// size is the user's.
void PlaceWindow(QWidget* window, const QRect& outer);

}  // namespace verlanto
