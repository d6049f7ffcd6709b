#pragma once

class QFont;
class QRect;
class QWidget;

namespace verlanto {

// The forms are laid out for a small sans-serif font 11 pixels high; this is the font
// that fits their captions on Linux.
QFont FormFont();

// Places a top-level window by its outer rectangle, frame included. Without a window
// manager (or before the frame is known) the frame is empty and the client area takes
// the whole rectangle.
void PlaceWindow(QWidget* window, const QRect& outer);

}  // namespace verlanto
