#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "viewer/Progress.h"

class QProgressBar;

namespace Ui {
class TForm4;
}

namespace verlanto {

// The progress window of the long operations ("View All (Fast)" and the two exports):
// one bar that stands over the viewer and above every other window. It has no buttons
// and takes no input; the operation that shows it does not return to the event loop
// before it ends.
class TForm4 : public QWidget, public ProgressSink {
  public:
    explicit TForm4(QWidget* owner);
    ~TForm4() override;

    QProgressBar* ProgressBar1;  // 0 to 100

    // Shows the window centred over its owner without taking the activation from it,
    // and lets it reach the screen.
    void ShowOverOwner();

    // Moves the bar (a position above 100 shows a full bar) and paints it at once.
    void SetPosition(int position) override;

  private:
    std::unique_ptr<Ui::TForm4> ui;
};

// The progress window of the operation that is running; nullptr between operations.
extern TForm4* Form4;

// One operation's progress window: created with its owner, published in Form4 and
// shown when the object is made; hidden, unpublished and released when it goes, on
// every path out of the operation, an error included.
class ProgressWindow {
  public:
    explicit ProgressWindow(QWidget* owner);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    // Where the operation reports its progress; nullptr if the owner took the window.
    ProgressSink* Sink() const { return window_.data(); }

  private:
    QPointer<TForm4> window_;  // cleared when the owner goes first and takes the window
};

}  // namespace verlanto
