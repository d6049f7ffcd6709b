#include "platform/ui/FormStyle.h"

#include <QFont>
#include <QMargins>
#include <QRect>
#include <QWidget>
#include <QWindow>

namespace verlanto {

QFont FormFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    // The layouts were drawn for a narrower face than DejaVu Sans.
    font.setStretch(92);
    return font;
}

void PlaceWindow(QWidget* window, const QRect& outer) {
    QMargins frame;
    if (const QWindow* handle = window->windowHandle()) frame = handle->frameMargins();
    window->move(outer.topLeft());
    window->resize(outer.width() - frame.left() - frame.right(),
                   outer.height() - frame.top() - frame.bottom());
}

}  // namespace verlanto
