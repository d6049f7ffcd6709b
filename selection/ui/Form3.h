#pragma once

#include <QDialog>

namespace verlanto {

// The selection dialog: composes a request text for the viewer.
class TForm3 : public QDialog {
  public:
    explicit TForm3(QWidget* parent = nullptr);

    void FormActivate();
};

}  // namespace verlanto
