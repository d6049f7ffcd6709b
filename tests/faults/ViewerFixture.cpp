/*
 * Puts the program's real windows under test control. The fixture swaps the global save dialog and
 * message presenter for scripted ones, creates the forms, and then works their buttons, running
 * the event loop after each step. StartProgram has to come before Connect and Click, which reach
 * the windows through the global form pointers. The free functions read back what the user would
 * see, and the presenter calls two of them at the moment a box appears.
 */
#include "tests/faults/ViewerFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <fstream>
#include <sstream>

#include "app/ui/Form1.h"
#include "app/ui/Forms.h"
#include "sheet/DesktopExcel.h"
#include "viewer/ResultTable.h"
#include "viewer/ui/DataSource.h"
#include "viewer/ui/Form2.h"
#include "viewer/ui/Form4.h"

namespace verlanto::test {

void Settle() {
    // Handling one event can post others, so several passes are made; the fixed count also means
    // that slower work is not waited for.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string FirstLines(const std::string& text, std::size_t lines) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < lines; ++i) {
        const std::size_t at = text.find("\r\n", end);
        // A text with too few lines comes back whole. For two lines of "a\r\nb\r\nc", end moves to
        // 3 and then 6, giving "a\r\nb\r\n".
        if (at == std::string::npos) return text;
        end = at + 2;
    }
    return text.substr(0, end);
}

std::vector<std::string> TableRows(const ClientDataSet& table) {
    if (!table.Active()) return {"(closed)"};
    std::vector<std::string> rows;
    std::string header;
    for (int c = 0; c < table.ColumnCount(); ++c) header += (c ? "|" : "") + table.Column(c).name;
    rows.push_back(header);
    for (std::int64_t r = 0; r < table.RecordCount(); ++r) {
        std::string row;
        for (int c = 0; c < table.ColumnCount(); ++c) {
            row += (c ? "|" : "") + table.ValueAt(r, c).AsText();
        }
        rows.push_back(row);
    }
    return rows;
}

bool NoOperationWindowLeft() {
    if (Form4 != nullptr) return false;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (dynamic_cast<TForm4*>(widget) != nullptr) return false;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Qt::Tool is made of the Popup and Dialog bits, so the whole type is compared; testing
        // single bits would also match ordinary dialogs.
        if (window->isVisible() && (window->windowFlags() & Qt::WindowType_Mask) == Qt::Tool) {
            return false;
        }
    }
    return true;
}

bool GridOnResultTable() { return Form2->DataSource1->DataSet() == Form2->ClientDataSet1.get(); }

void ProbingPresenter::ShowError(const std::string& text) {
    // Probed before recording, because by the time the click returns to the test the windows may
    // be gone.
    if (!NoOperationWindowLeft() || !GridOnResultTable()) ++shownDuringAnOperation;
    RecordingPresenter::ShowError(text);
}

void ProbingPresenter::ShowMessage(const std::string& text) {
    if (!NoOperationWindowLeft() || !GridOnResultTable()) ++shownDuringAnOperation;
    RecordingPresenter::ShowMessage(text);
}

std::optional<std::filesystem::path> ScriptedSaveDialog::Execute(QWidget*, const QString&,
                                                                 const QString&, const QString&) {
    return answer;
}

void ViewerFixture::SetUp() {
    StationFixture::SetUp();
    previousDialog_ = SetFileSaveDialog(dialog_);
    previousPresenter_ = SetMessagePresenter(messages_);
}

void ViewerFixture::TearDown() {
    // The forms go first, while the scripted presenter and dialog still stand in for the real
    // ones.
    forms_.reset();
    SetMessagePresenter(previousPresenter_);
    SetFileSaveDialog(previousDialog_);
    StationFixture::TearDown();
}

void ViewerFixture::StartProgram() {
    forms_ = std::make_unique<ApplicationForms>();
    // Its first activation gives the main window the default connection strings.
    Form1->show();
    Settle();
    Form2->ExcelApplication1->SetOpener(opener_);
    Form2->ExcelApplication1->SetOutputFolder((Root() / "sheets").string());
    messages_->shown.clear();
}

void ViewerFixture::Connect(const std::string& className) {
    Form1->ComboBox1->setEditText(QString::fromStdString(className));
    Form1->Button1->click();
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(Form2->isVisible());
    Settle();
}

void ViewerFixture::Click(QPushButton* TForm2::*button) {
    (Form2->*button)->click();
    Settle();
}

}  // namespace verlanto::test
