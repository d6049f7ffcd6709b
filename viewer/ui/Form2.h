#pragma once

#include <QWidget>

namespace verlanto {

// The archive viewer for one database class; its caption names the class.
class TForm2 : public QWidget {
  public:
    explicit TForm2(QWidget* parent = nullptr);

    void FormActivate();
    void FormClose();

  protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace verlanto
