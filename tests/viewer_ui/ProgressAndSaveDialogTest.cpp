// The progress window on its own, and the toolkit's save dialog as the CSV export
// shows it, with real windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "viewer/ui/Form4.h"
#include "viewer/ui/SaveDialog.h"

namespace verlanto {
namespace {

namespace fs = std::filesystem;

// Counts direct children whether shown or hidden, so a window that was merely hidden instead of
// destroyed still shows up here. A destroyed child takes itself out of its parent's list.
int ProgressWindowsOf(const QWidget& owner) {
    int count = 0;
    for (QObject* child : owner.children()) {
        if (dynamic_cast<TForm4*>(child) != nullptr) ++count;
    }
    return count;
}

class ProgressWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        owner_.setGeometry(200, 150, 600, 400);
        owner_.show();
    }
    QWidget owner_;
};

// QProgressBar ignores a value outside its range and keeps the one before, so the positions have
// to be clamped first. The order of the steps makes this visible: 120 comes after 50 and must give
// 100, not 50, and -3 comes after 37 and must give 0, not 37.
TEST_F(ProgressWindowTest, APositionPastEitherEndOfTheRangeShowsAFullOrAnEmptyBar) {
    const struct {
        int position;
        int shown;
    } steps[] = {{50, 50}, {120, 100}, {100, 100}, {37, 37}, {-3, 0}, {0, 0}};
    TForm4 window(&owner_);
    window.ShowOverOwner();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.position);
        window.SetPosition(step.position);
        EXPECT_EQ(window.ProgressBar1->value(), step.shown);
    }
}

TEST_F(ProgressWindowTest, ComesUpOnScreenOverItsOwnerAndGoesOnEveryWayOut) {
    {
        const ProgressWindow progress(&owner_);
        ASSERT_NE(Form4, nullptr);
        EXPECT_EQ(progress.Sink(), Form4);
        EXPECT_EQ(Form4->parentWidget(), &owner_);
        EXPECT_TRUE(Form4->isVisible());
        // Being visible is a flag of the widget; being exposed means that the window system really
        // shows the window. No events are processed here between the construction and this check.
        EXPECT_TRUE(Form4->windowHandle()->isExposed());
    }
    EXPECT_EQ(Form4, nullptr);
    EXPECT_EQ(ProgressWindowsOf(owner_), 0);

    // Leaving the block by an exception runs the holder's destructor during unwinding, which has
    // to take the window down just as the normal way out does.
    EXPECT_THROW(
        {
            const ProgressWindow progress(&owner_);
            throw std::runtime_error("the archive went away");
        },
        std::runtime_error);
    EXPECT_EQ(Form4, nullptr);
    EXPECT_EQ(ProgressWindowsOf(owner_), 0);

    // An owner destroyed first takes its window along; the holder then has none left.
    auto shortLived = std::make_unique<QWidget>();
    {
        // The owner deletes its child window while the holder still refers to it. The sink must
        // then read as null, and the holder's destructor must not delete the window a second time.
        const ProgressWindow progress(shortLived.get());
        shortLived.reset();
        EXPECT_EQ(progress.Sink(), nullptr);
    }
    EXPECT_EQ(Form4, nullptr);
}

// Answers the first file dialog that comes up and refuses any question box.
class DialogAnswer : public QObject {
  public:
    // Execute blocks until its dialog closes, so the answer has to come from a timer that runs
    // inside the dialog's own event loop. Create this object before calling Execute, or nothing
    // ends the dialog.
    explicit DialogAnswer(std::function<void(QFileDialog&)> answer) : answer_(std::move(answer)) {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* question = qobject_cast<QMessageBox*>(modal)) {
                ++questions;
                question->reject();
            } else if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && !answered) {
                // Set before the answer runs, so later ticks leave this dialog and any following
                // one alone.
                answered = true;
                title = dialog->windowTitle().toStdString();
                filters = dialog->nameFilters();
                selectedFilter = dialog->selectedNameFilter();
                defaultSuffix = dialog->defaultSuffix();
                saving = dialog->acceptMode() == QFileDialog::AcceptSave;
                confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
                answer_(*dialog);
            }
        });
        timer_.start();
    }

    bool answered = false;
    int questions = 0;
    std::string title;
    QStringList filters;
    QString selectedFilter;
    QString defaultSuffix;
    bool saving = false;
    // Starts as true, so the test's expectation of false holds only if a dialog was really
    // inspected.
    bool confirmsOverwrite = true;

  private:
    std::function<void(QFileDialog&)> answer_;
    QTimer timer_;
};

TEST(SaveDialogTest, TheToolkitsDialogAddsTheExtensionAndReplacesAFileWithoutAsking) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const fs::path existing = fs::path(folder.path().toStdString()) / "wide.csv";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // dialog opens.
    std::ofstream(existing) << "an earlier export";
    QWidget owner;
    owner.show();

    DialogAnswer typed([&](QFileDialog& dialog) {
        // The name is given without its extension. The dialog's default suffix turns "wide" into
        // "wide.csv", which is the file that already exists.
        dialog.selectFile(folder.filePath("wide"));
        // QFileDialog declares accept() protected; through the base class it is public, and the
        // virtual call still reaches the file dialog's version.
        static_cast<QDialog&>(dialog).accept();  // as the Save button does
    });
    const auto chosen =
        QtFileSaveDialog().Execute(&owner, "Export the data", "CSV File (*.csv)", "csv");
    ASSERT_TRUE(typed.answered);
    EXPECT_EQ(typed.title, "Export the data");
    EXPECT_EQ(typed.filters, QStringList{"CSV File (*.csv)"});
    EXPECT_EQ(typed.selectedFilter, "CSV File (*.csv)");
    EXPECT_EQ(typed.defaultSuffix, "csv");
    EXPECT_TRUE(typed.saving);
    EXPECT_FALSE(typed.confirmsOverwrite);
    EXPECT_EQ(typed.questions, 0);
    EXPECT_EQ(chosen, std::optional<fs::path>(existing));

    // The first answerer is still alive and ticking, but it has already answered once and so
    // leaves this dialog to the new one.
    DialogAnswer cancelled([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(QtFileSaveDialog().Execute(&owner, "Export the data", "CSV File (*.csv)", "csv"),
              std::nullopt);
    EXPECT_TRUE(cancelled.answered);
}

// An extension that is present stays, whatever its case or kind. A dot in a folder name does not
// count: "/data/plant.v2/wide" still gets ".csv".
TEST(SaveDialogTest, ANameWithoutExtensionGetsTheDefaultOne) {
    const struct {
        const char* typed;
        const char* file;
    } cases[] = {
        {"/data/wide", "/data/wide.csv"},
        {"/data/wide.csv", "/data/wide.csv"},
        {"/data/wide.CSV", "/data/wide.CSV"},
        {"/data/wide.txt", "/data/wide.txt"},
        {"/data/plant.v2/wide", "/data/plant.v2/wide.csv"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithDefaultExtension(c.typed, "csv"), fs::path(c.file)) << c.typed;
    }
}

}  // namespace
}  // namespace verlanto
