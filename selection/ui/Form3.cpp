#include "selection/ui/Form3.h"

#include "platform/ui/Activation.h"
#include "platform/ui/FormStyle.h"

namespace verlanto {

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Selection"));
    setFont(FormFont());
    setAttribute(Qt::WA_QuitOnClose, false);
    RegisterActivation(this, [this] { FormActivate(); });
}

void TForm3::FormActivate() {}

}  // namespace verlanto
