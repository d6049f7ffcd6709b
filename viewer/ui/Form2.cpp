#include "viewer/ui/Form2.h"

#include <QCloseEvent>
#include <QRect>

#include "app/ui/Form1.h"
#include "app/ui/Forms.h"
#include "platform/ui/Activation.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/Guard.h"

namespace verlanto {

TForm2::TForm2(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    setFont(FormFont());
    PlaceWindow(this, QRect(352, 170, 664, 555));
    // Closing the viewer returns to the main window; it never ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    RegisterActivation(this, [this] { FormActivate(); });
}

void TForm2::FormActivate() {
    if (Form1) Form1->hide();
}

void TForm2::FormClose() {
    if (Form1) Form1->show();
}

void TForm2::closeEvent(QCloseEvent* event) {
    Guarded([this] { FormClose(); })();
    event->accept();
}

}  // namespace verlanto
