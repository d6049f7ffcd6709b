#pragma once

#include <QComboBox>

namespace verlanto {

// A combo box that announces its list before it drops down, so that a handler can
// fill the list first.
class DropDownComboBox : public QComboBox {
    Q_OBJECT

  public:
    using QComboBox::QComboBox;

    void showPopup() override;

  signals:
    void dropDown();
};

}  // namespace verlanto
