#pragma once

#include <QPushButton>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/Forms.h"
#include "sheet/DocumentOpener.h"
#include "tests/support/RecordingPresenter.h"
#include "tests/support/StationFixture.h"
#include "viewer/ui/SaveDialog.h"

namespace verlanto {

class ClientDataSet;
class TForm2;

namespace test {

// Lets the event loop deliver what the last click posted.
void Settle();

std::string ReadFile(const std::filesystem::path& file);

// The first `lines` lines (CR LF ended) of a text.
std::string FirstLines(const std::string& text, std::size_t lines);

// The table as text, one entry per row ("a|b|c"), headed by the column names; a closed
// table is the single entry "(closed)".
std::vector<std::string> TableRows(const ClientDataSet& table);

// Every window of an operation is gone: no published progress window, no live one,
// no visible tool window at the top level.
bool NoOperationWindowLeft();

// The grid shows the result table.
bool GridOnResultTable();

// Records the boxes, and counts those that came while an operation still had a window
// up or the grid detached from the result table.
class ProbingPresenter : public RecordingPresenter {
  public:
    void ShowError(const std::string& text) override;
    void ShowMessage(const std::string& text) override;
    int shownDuringAnOperation = 0;
};

// Answers the file-save dialog as scripted.
class ScriptedSaveDialog : public FileSaveDialog {
  public:
    std::optional<std::filesystem::path> Execute(QWidget* owner, const QString& title,
                                                 const QString& filter,
                                                 const QString& defaultExtension) override;
    std::optional<std::filesystem::path> answer;
};

// Records the documents that would have been opened on the desktop.
class RecordingOpener : public DocumentOpener {
  public:
    void Open(const std::string& path) override { opened.push_back(path); }
    std::vector<std::string> opened;
};

// The program's windows over a temporary station, driven as the user drives them: the
// main window lists the classes, Connect opens the viewer. Message boxes are recorded,
// the save dialog is scripted, and workbooks land in Root()/sheets without a program
// being started for them.
class ViewerFixture : public StationFixture {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the windows; the station's providers must be registered before.
    void StartProgram();
    void Connect(const std::string& className);
    // Clicks the viewer's button and lets the event loop run.
    static void Click(QPushButton* TForm2::*button);

    std::shared_ptr<ProbingPresenter> messages_ = std::make_shared<ProbingPresenter>();
    std::shared_ptr<ScriptedSaveDialog> dialog_ = std::make_shared<ScriptedSaveDialog>();
    std::shared_ptr<RecordingOpener> opener_ = std::make_shared<RecordingOpener>();

  private:
    std::shared_ptr<MessagePresenter> previousPresenter_;
    std::shared_ptr<FileSaveDialog> previousDialog_;
    std::unique_ptr<ApplicationForms> forms_;
};

}  // namespace test
}  // namespace verlanto
