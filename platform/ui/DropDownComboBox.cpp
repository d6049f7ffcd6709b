/*
 * The list opens only after directly connected dropDown() handlers have returned.
 */
#include "platform/ui/DropDownComboBox.h"

namespace verlanto {

void DropDownComboBox::showPopup() {
    emit dropDown();
    QComboBox::showPopup();
}

}  // namespace verlanto
