// The activation rule with real windows: real message boxes, a real modal dialog and
// real activation events of the platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <stdexcept>

#include "platform/Messages.h"
#include "platform/ui/Activation.h"
#include "platform/ui/QtMessagePresenter.h"

namespace verlanto {
namespace {

// Closes every modal window (message boxes, dialogs) shortly after it comes up, as a
// user pressing OK would.
class ModalCloser : public QObject {
  public:
    ModalCloser() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                if (qobject_cast<QMessageBox*>(dialog)) ++messageBoxes;
                dialog->accept();
            }
        });
        timer_.start();
    }
    int messageBoxes = 0;

  private:
    QTimer timer_;
};

void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

void MakeActive(QWidget* window) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    Settle();
}

class ActivationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = SetMessagePresenter(std::make_shared<QtMessagePresenter>());
    }
    void TearDown() override { SetMessagePresenter(previous_); }

    // A registered form that counts how often its handler ran.
    template <class Window = QWidget>
    std::unique_ptr<Window> Form(int& runs, std::function<void()> extra = {}) {
        auto form = std::make_unique<Window>();
        RegisterActivation(form.get(), [&runs, extra] {
            ++runs;
            if (extra) extra();
        });
        return form;
    }

    ModalCloser closer_;

  private:
    std::shared_ptr<MessagePresenter> previous_;
};

TEST_F(ActivationTest, ShowingAFormRunsItsHandlerOnce) {
    int runs = 0;
    auto form = Form(runs);
    form->show();
    EXPECT_EQ(runs, 1);  // at once, also where no activation event ever comes
    Settle();
    MakeActive(form.get());
    EXPECT_EQ(runs, 1);
}

TEST_F(ActivationTest, AnErrorBoxRaisedByTheHandlerDoesNotRunItAgain) {
    int runs = 0;
    auto form = Form(runs, [] { throw std::runtime_error("catalogue unreachable"); });
    form->show();
    Settle();
    MakeActive(form.get());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(closer_.messageBoxes, 1);
}

TEST_F(ActivationTest, ClosingAMessageBoxIsNoActivation) {
    int runs = 0;
    auto form = Form(runs);
    form->show();
    MakeActive(form.get());
    Messages().ShowMessage("Database Connection Failed.");
    Settle();
    MakeActive(form.get());
    EXPECT_EQ(closer_.messageBoxes, 1);
    EXPECT_EQ(runs, 1);
}

TEST_F(ActivationTest, ReturningFromAModalDialogIsNoActivationOfItsOpener) {
    int openerRuns = 0;
    int dialogRuns = 0;
    auto opener = Form(openerRuns);
    auto dialog = Form<QDialog>(dialogRuns);
    opener->show();
    MakeActive(opener.get());
    dialog->exec();
    Settle();
    MakeActive(opener.get());
    EXPECT_EQ(dialogRuns, 1);
    EXPECT_EQ(openerRuns, 1);
    // Each showing of the dialog is an activation of the dialog.
    dialog->exec();
    EXPECT_EQ(dialogRuns, 2);
}

TEST_F(ActivationTest, SwitchingBetweenRegisteredFormsActivatesEach) {
    int firstRuns = 0;
    int secondRuns = 0;
    auto first = Form(firstRuns);
    auto second = Form(secondRuns);
    first->show();
    Settle();
    second->show();
    Settle();
    ASSERT_EQ(firstRuns, 1);
    ASSERT_EQ(secondRuns, 1);
    MakeActive(first.get());
    EXPECT_EQ(firstRuns, 2);
    MakeActive(second.get());
    EXPECT_EQ(secondRuns, 2);
    MakeActive(second.get());
    EXPECT_EQ(secondRuns, 2);
}

TEST_F(ActivationTest, AnUnregisteredWindowInBetweenIsNoActivation) {
    int runs = 0;
    auto form = Form(runs);
    form->show();
    MakeActive(form.get());
    QWidget progress;
    progress.show();
    MakeActive(&progress);
    progress.hide();
    MakeActive(form.get());
    EXPECT_EQ(runs, 1);
}

TEST_F(ActivationTest, ALateActivationOfAFormHiddenMeanwhileIsIgnored) {
    // The viewer's round trip: it is shown, then closed before the platform's
    // activation of it arrives, and the main window is shown again.
    int mainRuns = 0;
    int viewerRuns = 0;
    auto mainWindow = Form(mainRuns);
    auto viewer = Form(viewerRuns);
    mainWindow->show();
    Settle();
    viewer->show();
    mainWindow->hide();
    mainWindow->show();
    viewer->hide();
    Settle();
    EXPECT_EQ(viewerRuns, 1);
    EXPECT_EQ(mainRuns, 2);
    EXPECT_TRUE(mainWindow->isVisible());
}

TEST_F(ActivationTest, HidingAndShowingAgainIsAnActivation) {
    int runs = 0;
    auto form = Form(runs);
    form->show();
    form->hide();
    form->show();
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace verlanto
