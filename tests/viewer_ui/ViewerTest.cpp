// The viewer against real station directories, reached as the user reaches it through
// Connect: the three views, the progress window, the CSV export with a scripted save
// dialog, failures half way, closing, and which window changes reset the request box.
// Message boxes are recorded, together with what was on screen when they came.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/ui/Form1.h"
#include "app/ui/Forms.h"
#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/DataSet.h"
#include "datasource/OleDateTime.h"
#include "export/CsvExport.h"
#include "platform/Messages.h"
#include "platform/Regional.h"
#include "platform/TextFileWriter.h"
#include "platform/ui/QtMessagePresenter.h"
#include "selection/ui/Form3.h"
#include "selection/ui/SpinEdit.h"
#include "sheet/DesktopExcel.h"
#include "sheet/DocumentOpener.h"
#include "station/Station.h"
#include "tests/support/ProgramLocale.h"
#include "tests/support/RecordingPresenter.h"
#include "tests/support/StationFixture.h"
#include "viewer/ArchiveViews.h"
#include "viewer/ResultTable.h"
#include "viewer/ui/DBGrid.h"
#include "viewer/ui/DataSource.h"
#include "viewer/ui/Form2.h"
#include "viewer/ui/Form4.h"
#include "viewer/ui/GridModel.h"
#include "viewer/ui/SaveDialog.h"

namespace verlanto {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

constexpr const char* kClass = "CC_PLANT_TEST_0001";
constexpr const char* kOtherClass = "CC_OTHER_TEST_0002";
// The first two rows of the first class database.
constexpr const char* kEditedRequest = "TAG:R,1,2024-03-01 00:00:00,2024-03-01 00:01:00";
// The two times cannot be read as times, so an operation with this request fails with an error
// that quotes it.
constexpr const char* kRejectedRequest = "TAG:R,1,yesterday,today";

// Handling one event can post further ones, so a single pass may leave work behind. The passes do
// not wait for anything that has yet to arrive.
void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }
std::string Title(const QGroupBox* box) { return box->title().toStdString(); }

// Binary mode keeps "\r\n" as written, which LineCount and the byte comparisons rely on. A file
// that cannot be opened reads as an empty string, so a missing file shows up as zero lines and not
// as an error of its own.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Counts line ends, not pieces of text: "a\r\nb" gives 1, because the unfinished last line is left
// out. The search goes on two characters further, past the pair just found.
std::size_t LineCount(const std::string& text) {
    std::size_t lines = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", at + 2)) {
        ++lines;
    }
    return lines;
}

// Searches all widgets of the application instead of trusting Form4, so a window that was left
// behind after the pointer was cleared is found too, even when it is hidden.
std::vector<TForm4*> LiveProgressWindows() {
    std::vector<TForm4*> found;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* window = dynamic_cast<TForm4*>(widget)) found.push_back(window);
    }
    return found;
}

// Compares identity, not content: during an operation the grid may stand on another table that is
// just as empty.
bool GridOnResultTable() { return Form2->DataSource1->DataSet() == Form2->ClientDataSet1.get(); }

// Records the boxes and whether a progress window was still up, or the grid still
// detached from the result table, when each came.
class ProbingPresenter : public test::RecordingPresenter {
  public:
    // The probe comes first, so it sees the program as it was when the box was asked for.
    void ShowError(const std::string& text) override {
        Probe();
        RecordingPresenter::ShowError(text);
    }
    void ShowMessage(const std::string& text) override {
        Probe();
        RecordingPresenter::ShowMessage(text);
    }
    int shownDuringAnOperation = 0;

  private:
    // Adds at most one for each box, however many of the conditions hold. The count is kept over
    // the whole test, so expecting 0 covers all boxes so far.
    void Probe() {
        if (Form4 != nullptr || !LiveProgressWindows().empty() || !GridOnResultTable()) {
            ++shownDuringAnOperation;
        }
    }
};

// Stands in for the file-save dialog: answers as scripted and remembers how it was asked.
class ScriptedSaveDialog : public FileSaveDialog {
  public:
    // Without a script the answer is empty, which the callers take as a cancelled dialog. An
    // answer stays in force for later calls until the test replaces it.
    std::optional<fs::path> Execute(QWidget* owner, const QString& title, const QString& filter,
                                    const QString& defaultExtension) override {
        ++shown;
        askedBy = owner;
        asked = {title.toStdString(), filter.toStdString(), defaultExtension.toStdString()};
        return answer;
    }
    std::optional<fs::path> answer;
    int shown = 0;
    QWidget* askedBy = nullptr;
    Names asked;
};

// Watches every progress window that comes up: its settings when it is shown, and at
// each move of its bar the state of the windows around it.
class ProgressWatch : public QObject {
  public:
    // A snapshot taken while the operation is running. Reading the same things after the click
    // returns would show the restored state instead.
    struct Moment {
        int position;
        bool published;  // Form4 designates the window
        bool visible;
        const ClientDataSet* gridTable;
        int gridRows;
        int gridColumns;
    };
    struct Shown {
        QString title;
        Qt::WindowFlags flags;
        bool withoutActivating;
        QSize size;
        QRect bar;
        int minimum, maximum, value;
        QPoint centre, ownerCentre;
        bool published;
        std::vector<Moment> moments;
        std::vector<int> Positions() const {
            std::vector<int> positions;
            for (const auto& m : moments) positions.push_back(m.position);
            return positions;
        }
    };

    // A filter on the application object sees the events of all its objects, so it catches windows
    // that do not exist yet. Create the watch before the click that starts the operation.
    ProgressWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~ProgressWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

    std::vector<Shown> shown;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Spontaneous show events come from the window system, for instance when a window is
        // restored. Leaving them out keeps one entry for each time the program itself shows a
        // window.
        if (event->type() != QEvent::Show || event->spontaneous()) return false;
        auto* window = dynamic_cast<TForm4*>(watched);
        if (window == nullptr) return false;
        const QProgressBar* bar = window->ProgressBar1;
        shown.push_back({window->windowTitle(),
                         window->windowFlags(),
                         window->testAttribute(Qt::WA_ShowWithoutActivating),
                         window->size(),
                         bar->geometry(),
                         bar->minimum(),
                         bar->maximum(),
                         bar->value(),
                         window->geometry().center(),
                         window->parentWidget()->frameGeometry().center(),
                         Form4 == window,
                         {}});
        // The lambda keeps an index and not a reference, because a later window makes the vector
        // grow and may move its elements.
        const std::size_t index = shown.size() - 1;
        // The bar sends valueChanged only when its value differs from the one before. A position
        // that leaves the bar as it is, such as a second full one, therefore adds no moment.
        connect(bar, &QProgressBar::valueChanged, this, [this, index, window](int position) {
            const GridModel* grid = Form2->DataSource1->Model();
            shown[index].moments.push_back({position, Form4 == window, window->isVisible(),
                                            Form2->DataSource1->DataSet(), grid->rowCount(),
                                            grid->columnCount()});
        });
        // The event is observed, not consumed; the window still has to receive it.
        return false;
    }
};

// Closes every modal window shortly after it comes up, as a user pressing Cancel would.
class ModalCloser : public QObject {
  public:
    // The click that opens a modal dialog does not return until the dialog closes, so the closing
    // has to come from a timer that the dialog's own loop serves. A closer must exist before that
    // click.
    ModalCloser() {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ++closed;
                dialog->reject();
            }
        });
        timer_.start();
    }
    int closed = 0;

  private:
    QTimer timer_;
};

// Runs the real forms on a station made for the test, with the save dialog and the message boxes
// replaced. Both replacements are program-wide, so the earlier ones are kept and put back
// afterwards. Form1 and Form2 can be used from the end of SetUp until TearDown.
class ViewerTest : public test::StationFixture {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        RegisterEmbeddedStation();
        // Two class databases of 3 and 2 rows; two tags.
        databases_ = CreateClass(kClass, 2, {EvenTimes(Time(1), 3, 60), EvenTimes(Time(2), 2, 60)});
        previousDialog_ = SetFileSaveDialog(dialog_);
        previousPresenter_ = SetMessagePresenter(messages_);
        forms_ = std::make_unique<ApplicationForms>();
        // Its first activation gives the main window the default connection strings.
        Form1->show();
        Settle();
        // Whatever was reported during start-up is dropped, so a test that expects no messages
        // judges just its own actions.
        messages_->shown.clear();
    }
    void TearDown() override {
        forms_.reset();
        SetMessagePresenter(previousPresenter_);
        SetFileSaveDialog(previousDialog_);
        StationFixture::TearDown();
    }

    // An OLE date counts in days, so fractions are times of day: Time(1) is midnight on 1 March
    // 2024 and Time(1) + 0.5 is noon.
    static double Time(int day) { return EncodeOleDate({2024, 3, day, 0, 0, 0, 0}); }

    // The viewer has to be visible as soon as the click returns, before any further events run. A
    // failed assertion here leaves just this helper; the calling test goes on.
    void Connect(const char* className = kClass) {
        Form1->ComboBox1->setEditText(className);
        Form1->Button1->click();
        ASSERT_TRUE(Form2->isVisible());
        Settle();
    }

    const GridModel& Grid() const { return *Form2->DataSource1->Model(); }

    Names Headers() const {
        Names names;
        for (int c = 0; c < Grid().columnCount(); ++c) {
            names.push_back(Grid().headerData(c, Qt::Horizontal).toString().toStdString());
        }
        return names;
    }

    // Builds each row from the text the model hands out for display, with "|" between the cells,
    // so two tables can be compared as the user would see them.
    Names GridRows() const {
        Names rows;
        for (int r = 0; r < Grid().rowCount(); ++r) {
            std::string row;
            for (int c = 0; c < Grid().columnCount(); ++c) {
                row += (c ? "|" : "") + Grid().index(r, c).data().toString().toStdString();
            }
            rows.push_back(row);
        }
        return rows;
    }

    std::vector<int> ColumnWidths() const {
        std::vector<int> widths;
        for (int c = 0; c < Grid().columnCount(); ++c)
            widths.push_back(Form2->DBGrid1->columnWidth(c));
        return widths;
    }

    // The names returned by CreateClass carry neither folder nor extension; this turns one into
    // the file that a test can move away.
    fs::path DatabaseFile(const std::string& name) const {
        return Root() / "WINCC" / (name + ".db");
    }

    std::vector<std::string> databases_;
    std::shared_ptr<ProbingPresenter> messages_ = std::make_shared<ProbingPresenter>();
    std::shared_ptr<ScriptedSaveDialog> dialog_ = std::make_shared<ScriptedSaveDialog>();

  private:
    std::shared_ptr<MessagePresenter> previousPresenter_;
    std::shared_ptr<FileSaveDialog> previousDialog_;
    std::unique_ptr<ApplicationForms> forms_;
};

TEST_F(ViewerTest, ConnectShowsTheViewerOnTheClassWithTheDefaultRequest) {
    Connect();
    EXPECT_EQ(Form2->windowTitle(), kClass);
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_EQ(Text(Form2->Edit1), DefaultRequestText());
    // The caption from before any view. A completed view replaces it with the record count, so
    // finding it later shows that no view has reported a count yet.
    EXPECT_EQ(Title(Form2->GroupBox2), "Прочитано записей");
    EXPECT_TRUE(GridOnResultTable());
    // The grid is attached to the result table, but that table is still closed and offers no
    // columns.
    EXPECT_EQ(Grid().columnCount(), 0);
}

// Right-clicks the grid and reads the menu that comes up as a screen reader does: the
// entries the menu's accessible object offers as its children, valid and with the menu
// as their parent. The menu is closed again.
Names GridMenuForScreenReaders() {
    Names entries;
    bool seen = false;
    // Queued before the right-click is sent, because the menu may run its own event loop and hold
    // up the lines below. If it does not, the Settle further down runs the lambda, so its
    // references to the locals are still valid.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        seen = true;
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(menu);
        for (int i = 0; shown != nullptr && i < shown->childCount(); ++i) {
            QAccessibleInterface* entry = shown->child(i);
            if (entry != nullptr && entry->isValid() && entry->parent() == shown) {
                entries.push_back(entry->text(QAccessible::Name).toStdString());
            }
        }
        menu->close();
    });
    QWidget* cells = Form2->DBGrid1->viewport();
    const QPoint at = cells->rect().center();
    // The event goes to the viewport, where a scroll area receives its mouse input. It carries the
    // position twice, in the viewport's coordinates and in those of the screen.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, cells->mapToGlobal(at));
    QApplication::sendEvent(cells, &event);
    Settle();
    // Tells a menu that never appeared from one that appeared without usable entries; both would
    // return an empty list.
    EXPECT_TRUE(seen) << "no menu came up";
    return entries;
}

TEST_F(ViewerTest, ScreenReadersFindTheGridMenusEntriesAtEveryRightClick) {
    Connect();
    for (const char* click : {"first", "second", "third"}) {
        EXPECT_EQ(GridMenuForScreenReaders(), (Names{"Plot selected columns", "Plot all columns"}))
            << click << " right-click";
    }
}

TEST_F(ViewerTest, ViewShowsEveryRowOfTheClassAndSendsTheRequestBoxAsItStands) {
    Connect();
    Form2->Button1->click();
    Settle();
    EXPECT_TRUE(messages_->shown.empty());
    // The default request asks for one tag, so the count is 3 + 2 rows from the two databases and
    // not twice that for the two tags.
    EXPECT_EQ(Title(Form2->GroupBox2), "Records read  5");
    EXPECT_EQ(Headers(), (Names{"ValueID", "TimeStamp", "RealValue", "Quality", "Flags"}));
    EXPECT_EQ(Grid().rowCount(), 5);
    // Rows count from 0, so rows 0 to 2 come from the first database and row 3 starts the second.
    // Column 2 is RealValue.
    EXPECT_EQ(Form2->ClientDataSet1->Float(3, 2), 1001.0);  // the second database's first row
    EXPECT_FALSE(Form2->ADOConnection1->Connected());
    EXPECT_EQ(Form2->ADOCommand1->CommandText(), DefaultRequestText());

    // The rows of 1 March lie at 00:00:00, 00:01:00 and 00:02:00. Both ends of the range count, so
    // the first two match; the third and the whole second database fall outside.
    Form2->Edit1->setText(kEditedRequest);
    Form2->Button1->click();
    Settle();
    EXPECT_EQ(Title(Form2->GroupBox2), "Records read  2");
    EXPECT_EQ(Grid().rowCount(), 2);
    EXPECT_EQ(Form2->ADOCommand1->CommandText(), kEditedRequest);
}

TEST_F(ViewerTest, BothWideViewsShowTheSameWideTableWithTagColumnsOf128Pixels) {
    Connect();
    std::vector<Names> tables;
    // The views run one after the other on the same form, so the second also has to cope with the
    // columns the first one left.
    for (QPushButton* button : {Form2->Button3, Form2->Button4}) {
        SCOPED_TRACE(button->text().toStdString());
        button->click();
        Settle();
        EXPECT_TRUE(messages_->shown.empty());
        EXPECT_EQ(Title(Form2->GroupBox2), "Records read  5");
        EXPECT_TRUE(GridOnResultTable());
        EXPECT_EQ(Headers(), (Names{"Timestamp", "Tag_1", "Tag_2"}));
        // The time column keeps the grid's own default width; the fixed width applies to the tag
        // columns alone.
        EXPECT_EQ(ColumnWidths(),
                  (std::vector<int>{Form2->DBGrid1->DefaultColumnWidth(0), 128, 128}));
        EXPECT_FALSE(Form2->ADOConnection1->Connected());
        tables.push_back(GridRows());
    }
    // Five rows for ten values: a wide row gathers the values of both tags at one time. Checking
    // the size first also rules out that two empty tables pass as equal.
    ASSERT_EQ(tables[0].size(), 5u);
    EXPECT_EQ(tables[0], tables[1]);

    // A plain view after a wide one comes with fresh columns at the default width.
    Form2->Button1->click();
    Settle();
    std::vector<int> fresh;
    for (int c = 0; c < 5; ++c) fresh.push_back(Form2->DBGrid1->DefaultColumnWidth(c));
    EXPECT_EQ(ColumnWidths(), fresh);
}

TEST_F(ViewerTest, ViewAllFastShowsTheStandByTableAndAProgressWindowOnlyWhileItRuns) {
    Connect();
    Form2->Button1->click();
    Settle();
    ProgressWatch watch;
    // No events need to be processed afterwards: the operation is finished when the click returns,
    // and all its moves have been recorded by then.
    Form2->Button4->click();

    ASSERT_EQ(watch.shown.size(), 1u);
    // A copy, because the second run below adds an entry to the watch's vector, which could leave
    // a reference dangling. The copy is compared with that run at the end.
    const ProgressWatch::Shown window = watch.shown[0];
    EXPECT_EQ(window.title, "Extracting the Data");
    // The window type is a field of several bits, and Tool shares bits with Dialog and Popup. The
    // mask cuts out the whole field, so the comparison is exact.
    EXPECT_EQ(window.flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(window.flags.testFlag(Qt::WindowStaysOnTopHint));
    for (const Qt::WindowType button :
         {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
          Qt::WindowMaximizeButtonHint}) {
        EXPECT_FALSE(window.flags.testFlag(button)) << button;
    }
    EXPECT_TRUE(window.withoutActivating);
    EXPECT_EQ(window.size, QSize(399, 43));
    EXPECT_EQ(window.bar, QRect(8, 8, 385, 25));
    EXPECT_EQ(window.minimum, 0);
    EXPECT_EQ(window.maximum, 100);
    EXPECT_EQ(window.value, 0);
    // Allows two pixels in all for the halves lost when centres of odd and even sizes are rounded.
    EXPECT_LE((window.centre - window.ownerCentre).manhattanLength(), 2);
    EXPECT_TRUE(window.published);
    // Two class databases and two tags: a share of 50 and tag steps of 50 / 3.
    EXPECT_EQ(window.Positions(), (std::vector<int>{17, 33, 50, 67, 83, 100}));
    for (const auto& moment : window.moments) {
        SCOPED_TRACE(moment.position);
        EXPECT_TRUE(moment.published);
        EXPECT_TRUE(moment.visible);
        // While rows are being read the grid stands on the second table, which stays empty, so it
        // does not follow the result table as that fills.
        EXPECT_EQ(moment.gridTable, Form2->ClientDataSet2.get());
        EXPECT_EQ(moment.gridRows, 0);
        EXPECT_EQ(moment.gridColumns, 0);
    }

    EXPECT_EQ(Form4, nullptr);
    EXPECT_TRUE(LiveProgressWindows().empty());
    EXPECT_TRUE(GridOnResultTable());
    EXPECT_TRUE(messages_->shown.empty());

    // The next run brings a window of its own, its bar empty again.
    Form2->Button4->click();
    // A new entry in the watch means that a window was shown again, and its start value of 0 shows
    // that nothing is carried over from the full bar of the first run.
    ASSERT_EQ(watch.shown.size(), 2u);
    EXPECT_EQ(watch.shown[1].value, 0);
    EXPECT_EQ(watch.shown[1].Positions(), window.Positions());
    EXPECT_TRUE(LiveProgressWindows().empty());
}

// Tag 2 yields one value more than tag 1 in the first class database.
TEST_F(ViewerTest, TagsThatDoNotLineUpAreReportedOnceAfterTheOperation) {
    // The extra value lies at noon on the first day, when tag 1 has none. The first database thus
    // has three rows but four values of tag 2.
    Station().ExtendArchiveDatabase(databases_[0])->AddRow(2, Time(1) + 0.5, 7.0);
    Connect();
    dialog_->answer = Root() / "wide.csv";
    for (QPushButton* button : {Form2->Button4, Form2->Button6}) {
        SCOPED_TRACE(button->text().toStdString());
        // Cleared for each button, so exactly one report is expected from the view and one from
        // the export.
        messages_->shown.clear();
        button->click();
        EXPECT_TRUE(messages_->Errors().empty());
        // The mismatch comes as a plain message and not as an error: the operation ran to its end
        // and its result stands.
        ASSERT_EQ(messages_->Plain().size(), 1u);
        const std::string report = messages_->Plain()[0];
        EXPECT_NE(report.find(databases_[0] + ": 'Tag_2'"), std::string::npos) << report;
        EXPECT_NE(report.find("4 values for 3 rows"), std::string::npos) << report;
        EXPECT_EQ(messages_->shownDuringAnOperation, 0);
    }
    // The header and five rows: the surplus value is reported but adds no line of its own.
    EXPECT_EQ(LineCount(ReadFile(Root() / "wide.csv")), 6u);
}

// Records the documents that would have been opened on the desktop.
class RecordingOpener : public DocumentOpener {
  public:
    void Open(const std::string& path) override { opened.push_back(path); }
    std::vector<std::string> opened;
};

TEST_F(ViewerTest, ExportToExcelCopiesTheResultTableWithTheProgressWindowUp) {
    const auto opener = std::make_shared<RecordingOpener>();
    const fs::path folder = Root() / "sheets";
    Connect();
    // With these two set, the export opens no program on the desktop and writes below the test's
    // own folder. The test does not create "sheets", so that is left to the export.
    Form2->ExcelApplication1->SetOpener(opener);
    Form2->ExcelApplication1->SetOutputFolder(folder.string());

    // No view has opened the result table yet.
    Form2->Button5->click();
    ASSERT_EQ(messages_->Errors().size(), 1u);
    EXPECT_NE(messages_->Errors()[0].find("Cannot perform this operation on a closed dataset"),
              std::string::npos);
    EXPECT_EQ(messages_->shownDuringAnOperation, 0);
    EXPECT_TRUE(LiveProgressWindows().empty());
    EXPECT_TRUE(opener->opened.empty());

    Form2->Button4->click();
    Settle();
    // Drops the error of the first attempt, so the check after the export concerns the second one
    // alone.
    messages_->shown.clear();
    ProgressWatch watch;
    Form2->Button5->click();
    Settle();

    EXPECT_TRUE(messages_->shown.empty());
    ASSERT_EQ(watch.shown.size(), 1u);
    // Five records: 100 / 6 after the header, then r * 100 / 6 for r from 3 to 7; the
    // last, 117, is a full bar.
    EXPECT_EQ(watch.shown[0].Positions(), (std::vector<int>{17, 50, 67, 83, 100}));
    EXPECT_TRUE(LiveProgressWindows().empty());
    ASSERT_EQ(opener->opened.size(), 1u);
    const fs::path workbook = opener->opened[0];
    EXPECT_EQ(workbook.parent_path(), folder);
    // Searching backwards from position 0 can match nowhere but at the start, so this asks whether
    // the name begins with the class name; what follows it is left open.
    EXPECT_EQ(workbook.filename().string().rfind(kClass, 0), 0u) << workbook;
    EXPECT_TRUE(fs::exists(workbook));
    // A table whose controls stayed disabled would no longer pass its changes on to the grid, so
    // the copying must leave them enabled.
    EXPECT_FALSE(Form2->ClientDataSet1->ControlsDisabled());
    EXPECT_TRUE(GridOnResultTable());
    EXPECT_EQ(Grid().rowCount(), 5);
}

// The button is given as a pointer to a member, because the cases are built when the tests are
// registered, long before SetUp creates Form2.
struct FailureCase {
    const char* name;
    QPushButton* TForm2::*button;
    bool removeSecondDatabase;  // otherwise the request is rejected
    int rowsLeft;               // in the grid, or (export) data lines in the file
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// Each operation that stops half way: the error comes once, through the default
// handler, after the progress window is gone and the grid is back on the result
// table; what was done so far stays; the next operation works.
class FailureTest : public ViewerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, StopsCleanlyAndTheNextOperationWorks) {
    const FailureCase& c = GetParam();
    Connect();
    // A complete view first, so the table and the caption hold five records. What the failing
    // operation changes, and what it leaves alone, can then be told apart.
    Form2->Button1->click();
    Settle();
    ASSERT_EQ(Title(Form2->GroupBox2), "Records read  5");
    const fs::path removed = DatabaseFile(databases_[1]);
    const fs::path aside = Root() / "aside.db";
    std::string mentioned = kRejectedRequest;
    if (c.removeSecondDatabase) {
        // Moved aside and not deleted, so the same file can be put back for the operation that has
        // to succeed afterwards.
        fs::rename(removed, aside);
        mentioned = databases_[1];
    } else {
        Form2->Edit1->setText(kRejectedRequest);
    }
    const fs::path csv = Root() / "wide.csv";
    // Set in all cases, though just the CSV export asks for a file.
    dialog_->answer = csv;
    ProgressWatch watch;

    (Form2->*c.button)->click();
    Settle();

    ASSERT_EQ(messages_->shown.size(), 1u);
    EXPECT_TRUE(messages_->shown[0].error);
    EXPECT_NE(messages_->shown[0].text.find(mentioned), std::string::npos)
        << messages_->shown[0].text;
    EXPECT_EQ(messages_->shownDuringAnOperation, 0);
    EXPECT_EQ(Form4, nullptr);
    EXPECT_TRUE(LiveProgressWindows().empty());
    EXPECT_TRUE(GridOnResultTable());
    // The caption changes when a view completes, so after a failure it still gives the earlier
    // count, even where the grid now holds 3 rows or none.
    EXPECT_EQ(Title(Form2->GroupBox2), "Records read  5");
    // The export leaves the grid alone, so its progress is read from the file. One line is the
    // header: a rejected request leaves 1 + 0 lines and a missing second database 1 + 3.
    if (c.button == &TForm2::Button6) {
        EXPECT_EQ(LineCount(ReadFile(csv)), 1u + c.rowsLeft);
    } else {
        EXPECT_EQ(Grid().rowCount(), c.rowsLeft);
    }

    if (c.removeSecondDatabase) {
        fs::rename(aside, removed);
    } else {
        Form2->Edit1->setText(QString::fromStdString(DefaultRequestText()));
    }
    messages_->shown.clear();
    // The fast wide view serves as the next operation in all cases. It needs both databases and a
    // valid request, so the cause of the failure has to be removed first.
    Form2->Button4->click();
    Settle();
    EXPECT_TRUE(messages_->shown.empty());
    EXPECT_EQ(Title(Form2->GroupBox2), "Records read  5");
    EXPECT_EQ(Grid().rowCount(), 5);
}

// A rejected request already fails at the first database, which leaves no rows. With the second
// database gone, the three rows of the first have been taken over before the error comes.
INSTANTIATE_TEST_SUITE_P(
    Operations, FailureTest,
    ::testing::Values(FailureCase{"View", &TForm2::Button1, true, 3},
                      FailureCase{"ViewAllSlow", &TForm2::Button3, true, 3},
                      FailureCase{"ViewAllFastRejected", &TForm2::Button4, false, 0},
                      FailureCase{"ViewAllFastDatabaseGone", &TForm2::Button4, true, 3},
                      FailureCase{"ExportToCsvRejected", &TForm2::Button6, false, 0},
                      FailureCase{"ExportToCsvDatabaseGone", &TForm2::Button6, true, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The program under a locale and the command-line tool, which does not set the C library's
// locale from the environment, write the same bytes.
struct CsvLocaleCase {
    const char* locale;
    // The text ends in a comma, so it covers the whole time field up to the separator and a longer
    // time text would not match.
    const char* secondLine;  // the time text that starts it: 1 March 2024, 00:01:00
    friend void PrintTo(const CsvLocaleCase& c, std::ostream* os) { *os << c.locale; }
};

class ViewerUnderLocale : public ViewerTest, public ::testing::WithParamInterface<CsvLocaleCase> {
  protected:
    // Members are initialized before SetUp runs, so the forms are created under the case's locale,
    // and it stays in force until after TearDown.
    test::ProgramLocale locale_{GetParam().locale};
};

TEST_P(ViewerUnderLocale, ExportToCsvWritesTheBytesOfVerlantoExportAndLeavesTheTableAlone) {
    Connect();
    // The range ends 30 seconds into 2 March, so the second database gives its row at 00:00:00 and
    // not the one at 00:01:00.
    Form2->Edit1->setText("TAG:R,1,2024-03-01 00:00:00,2024-03-02 00:00:30");
    const fs::path viewer = Root() / "viewer.csv";
    dialog_->answer = viewer;
    ProgressWatch watch;
    Form2->Button6->click();
    Settle();

    EXPECT_TRUE(messages_->shown.empty());
    ASSERT_EQ(watch.shown.size(), 1u);
    // The same moves as with a full range: the steps follow the databases and tags, not the number
    // of rows found.
    EXPECT_EQ(watch.shown[0].Positions(), (std::vector<int>{17, 33, 50, 67, 83, 100}));
    EXPECT_TRUE(LiveProgressWindows().empty());
    // The export writes straight to the file. The result table was never opened in this test, and
    // the caption is still the one from before any view.
    EXPECT_FALSE(Form2->ClientDataSet1->Active());
    EXPECT_EQ(Title(Form2->GroupBox2), "Прочитано записей");
    EXPECT_FALSE(Form2->ADOConnection1->Connected());
    const std::string written = ReadFile(viewer);
    EXPECT_EQ(LineCount(written), 5u);  // the header, 3 rows, 1 row
    // The line end in front ties the time text to the start of a line, so a match further inside a
    // line does not count.
    EXPECT_NE(written.find("\r\n" + std::string(GetParam().secondLine)), std::string::npos)
        << written;

    // The inputs are read from the same boxes the viewer uses, so a difference in the bytes can
    // come only from the way they are written.
    const ViewInputs inputs{Form1->Edit1->text().toStdString(), Form1->Edit2->text().toStdString(),
                            kClass, Text(Form2->Edit1)};
    {
        Connection connection;
        Command command(connection);
        DataSet dataSet;
        ArchiveObjects archive{connection, command, dataSet};
        TextFileWriter file(Root() / "direct.csv");
        ExportCsv(inputs, archive, file, nullptr);
        // The file is closed before it is read back for the comparison.
        file.Close();
    }
    EXPECT_EQ(written, ReadFile(Root() / "direct.csv"));

    const QString tool = QCoreApplication::applicationDirPath() + "/../tools/verlanto-export";
    // Skipping ends the test here, but the comparison with the direct export above has been made
    // by then.
    if (!QFileInfo(tool).isExecutable()) {
        GTEST_SKIP() << "verlanto-export is not built at " << tool.toStdString()
                     << "; build the whole tree to compare with it";
    }
    QProcess process;
    process.start(tool, {"--class", kClass, "--output",
                         QString::fromStdString((Root() / "tool.csv").string()), "--main",
                         Form1->Edit1->text(), "--provider", Form1->Edit2->text(), "--request",
                         Form2->Edit1->text()});
    // Also false when the program could not be started at all. The limit of one minute keeps a
    // hanging tool from blocking the run.
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(written, ReadFile(Root() / "tool.csv"));
}

// The request box's default is the provider's syntax under every locale, so "View" reads
// the whole class at once.
TEST_P(ViewerUnderLocale, ViewWithTheDefaultRequestReadsEveryRow) {
    Connect();
    Form2->Button1->click();
    Settle();
    EXPECT_TRUE(messages_->shown.empty());
    EXPECT_EQ(Title(Form2->GroupBox2), "Records read  5");
}

// The second line stands for the same moment in all cases; in the twelve-hour forms, 12:01:00 AM
// is one minute past midnight.
INSTANTIATE_TEST_SUITE_P(
    Locales, ViewerUnderLocale,
    ::testing::Values(CsvLocaleCase{test::kLocaleC, "2024-03-01 00:01:00,"},
                      CsvLocaleCase{test::kLocaleGerman, "01.03.2024 00:01:00,"},
                      CsvLocaleCase{test::kLocaleUnitedStates, "03/01/2024 12:01:00 AM,"},
                      // The time separator is a full stop.
                      CsvLocaleCase{"fi_FI.UTF-8", "01.03.2024 00.01.00,"},
                      // The short date holds a comma: the time text is quoted.
                      CsvLocaleCase{"ar_EG.UTF-8", "\"01 03, 2024 12:01:00 AM\","}),
    test::LocaleCaseName());

TEST_F(ViewerTest, ExportToCsvWritesTheFileTheSaveDialogNames) {
    struct Case {
        const char* name;
        std::optional<fs::path> answer;  // relative to the case's folder
        Names files;                     // in the folder afterwards
    };
    const Case cases[] = {
        {"cancel", std::nullopt, {"old.csv"}},
        {"a name without extension gets .csv", fs::path("wide"), {"old.csv", "wide.csv"}},
        {"another extension stays", fs::path("wide.txt"), {"old.csv", "wide.txt"}},
        {"an existing file is replaced", fs::path("old.csv"), {"old.csv"}},
    };
    Connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = Root() / c.name;
        fs::create_directory(folder);
        const std::string old = std::string(4096, 'x');
        std::ofstream(folder / "old.csv", std::ios::binary) << old;
        dialog_->answer = c.answer ? std::optional<fs::path>(folder / *c.answer) : std::nullopt;
        ProgressWatch watch;
        // The dialog's counter runs on over all cases, so each case compares it with its value
        // just before the click.
        const int asked = dialog_->shown;

        Form2->Button6->click();

        EXPECT_EQ(dialog_->shown, asked + 1);
        EXPECT_EQ(dialog_->askedBy, Form2);
        EXPECT_EQ(dialog_->asked, (Names{"Export the data", "CSV File (*.csv)", "csv"}));
        EXPECT_TRUE(messages_->shown.empty());
        Names files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            files.push_back(entry.path().filename().string());
        }
        // A directory is listed in no particular order; the expected names are written in sorted
        // order.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
        if (!c.answer) {
            EXPECT_EQ(ReadFile(folder / "old.csv"), old);
            EXPECT_TRUE(watch.shown.empty());
            // This is the first case, so no view or export has filled these yet. Finding them
            // empty shows that a cancelled dialog stops the export before it prepares the archive.
            EXPECT_EQ(Form2->ADOCommand1->CommandText(), "");
            EXPECT_EQ(Form2->ADOConnection1->ConnectionString(), "");
        } else {
            // Repeats the rule the dialog's answer goes through: "wide" becomes "wide.csv", while
            // "wide.txt" and "old.csv" stay as they are.
            const fs::path file = folder / WithDefaultExtension(*c.answer, "csv");
            EXPECT_EQ(ReadFile(file).rfind("Timestamp,Tag_1,Tag_2\r\n", 0), 0u);
            EXPECT_EQ(LineCount(ReadFile(file)), 6u);
            EXPECT_EQ(watch.shown.size(), 1u);
        }
    }
}

TEST_F(ViewerTest, AFileThatCannotBeWrittenIsReportedWithItsNameAndLeavesNoProgressWindow) {
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path& root)> prepare;
        const char* cause;
        bool readsTheArchive;  // the file fails only when written, not when created
    };
    const Case cases[] = {
        {"a missing folder", [](const fs::path& root) { return root / "missing" / "wide.csv"; },
         "File not found", false},
        {"a folder that is a file",
         [](const fs::path& root) {
             std::ofstream(root / "plain");
             return root / "plain" / "wide.csv";
         },
         "Invalid filename", false},
        {"a full disk",
         [](const fs::path& root) {
             // Opening /dev/full succeeds, but writing to it fails for lack of space. The link
             // gives it an ordinary file name, and the error comes only after the archive has been
             // read from.
             fs::create_symlink("/dev/full", root / "full.csv");
             return root / "full.csv";
         },
         "Disk full", true},
        {"a read-only folder",
         [](const fs::path& root) {
             fs::create_directory(root / "locked");
             // Reading and entering the folder stay allowed; without the write permission no file
             // can be created in it.
             fs::permissions(root / "locked", fs::perms::owner_read | fs::perms::owner_exec);
             return root / "locked" / "wide.csv";
         },
         "File access denied", false},
    };
    Connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Root may write regardless of the permission bits, so the case could not fail as
        // expected. Leaving just this round of the loop keeps the results of the other cases.
        if (std::string(c.cause) == "File access denied" && geteuid() == 0) {
            std::cout << "skipped \"" << c.name << "\": permissions do not hold for root\n";
            continue;
        }
        const fs::path file = c.prepare(Root());
        dialog_->answer = file;
        messages_->shown.clear();
        ProgressWatch watch;

        Form2->Button6->click();

        // Comparing the whole list checks three things at once: one box, shown as an error, with
        // the cause followed by the full path in brackets.
        EXPECT_EQ(messages_->shown,
                  (std::vector<test::RecordingPresenter::Shown>{
                      {true, std::string(c.cause) + " (" + file.string() + ")"}}));
        EXPECT_EQ(messages_->shownDuringAnOperation, 0);
        // The file is created before the progress window comes up, so a file that cannot be
        // created brings no window. Just the full disk gets that far.
        EXPECT_EQ(watch.shown.size(), c.readsTheArchive ? 1u : 0u);
        EXPECT_EQ(Form4, nullptr);
        EXPECT_TRUE(LiveProgressWindows().empty());
        // The request reaches the command only once the file has been created, so an empty command
        // text shows that the archive was left alone.
        EXPECT_EQ(Form2->ADOCommand1->CommandText().empty(), !c.readsTheArchive);
    }
}

TEST_F(ViewerTest, ClosingTheViewerEmptiesItAndConnectingAgainStartsAfresh) {
    // One tag and four rows, so a count left over from the first class, which has five, would
    // stand out.
    CreateClass(kOtherClass, 1, {EvenTimes(Time(5), 4, 60)});
    Connect();
    // Fills the grid and the caption, so that closing has something to clear.
    Form2->Button4->click();
    // A view that fails leaves the archive connection open.
    Form2->Edit1->setText(kRejectedRequest);
    Form2->Button1->click();
    Settle();
    ASSERT_EQ(messages_->Errors().size(), 1u);
    ASSERT_TRUE(Form2->ADOConnection1->Connected());

    // Closing hides the viewer but does not destroy it, so its members can still be examined and
    // the next Connect shows the same form again.
    Form2->close();
    Settle();
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_FALSE(Form2->ClientDataSet1->Active());
    EXPECT_EQ(Grid().rowCount(), 0);
    EXPECT_EQ(Grid().columnCount(), 0);
    // The cleared caption keeps its wording and loses the number; it does not go back to the one
    // from before the first view.
    EXPECT_EQ(Title(Form2->GroupBox2), "Records read ");
    EXPECT_FALSE(Form2->ADOConnection1->Connected());
    EXPECT_EQ(Form2->ADOConnection1->ConnectionString(), "");

    Connect(kOtherClass);
    EXPECT_EQ(Form2->windowTitle(), kOtherClass);
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_EQ(Text(Form2->Edit1), DefaultRequestText());
    EXPECT_EQ(Grid().rowCount(), 0);
    EXPECT_EQ(Title(Form2->GroupBox2), "Records read ");
    Form2->Button1->click();
    Settle();
    EXPECT_EQ(Title(Form2->GroupBox2), "Records read  4");
    // Still the single error from before the viewer was closed: the second connection and its view
    // have added none.
    EXPECT_EQ(messages_->Errors().size(), 1u);
}

TEST_F(ViewerTest, OnlyAnActivationAfterAnotherOfTheProgramsFormsResetsTheRequestBox) {
    struct Case {
        const char* name;
        const char* request;
        std::function<void()> action;
        int modalWindows;  // that the action brings up
        bool resets;
    };
    const Case cases[] = {
        {"returning from the selection dialog", kEditedRequest, [] { Form2->Button2->click(); }, 1,
         false},
        {"closing an error box", kRejectedRequest,
         [] {
             // The recording presenter opens no window, so nothing would take the activation away
             // from the viewer. A real box is needed, and the click returns once the closer has
             // dismissed it.
             auto previous = SetMessagePresenter(std::make_shared<QtMessagePresenter>());
             Form2->Button1->click();
             SetMessagePresenter(previous);
         },
         1, false},
        {"the progress window coming and going", kEditedRequest, [] { Form2->Button4->click(); }, 0,
         false},
        {"showing the viewer again", kEditedRequest,
         [] {
             Form2->hide();
             Form2->show();
         },
         0, true},
    };
    Connect();
    // Created after Connect and before the actions: the modal windows they open hold up the click
    // until something closes them.
    ModalCloser closer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Form2->Edit1->setText(c.request);
        const int closed = closer.closed;
        c.action();
        Settle();
        // Activation arrives asynchronously. Without waiting for it, the cases that expect no
        // reset would pass merely because no activation had come yet.
        Form2->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(Form2));
        Settle();
        EXPECT_EQ(closer.closed, closed + c.modalWindows);
        EXPECT_EQ(Text(Form2->Edit1), c.resets ? DefaultRequestText() : c.request);
    }
}

// The platform may report an activation of the viewer late, after the user has gone on:
// one that belongs to the "..." click or to the selection dialog's return is no
// activation, whenever it comes, and the request box keeps what the user typed or what
// the dialog wrote.
TEST_F(ViewerTest, ALateActivationAroundTheSelectionDialogKeepsTheRequestBox) {
    // Delivers the event directly and at once, so a test can place the late report at an exact
    // moment without depending on the window system.
    const auto activateViewer = [] {
        QEvent activation(QEvent::WindowActivate);
        QCoreApplication::sendEvent(Form2, &activation);
    };
    // Runs `act` once the dialog is the modal window, then closes it as the close box does.
    const auto withTheDialogUp = [](const std::function<void()>& act) {
        // Clicking the "..." button blocks while the dialog is up, so the work is queued
        // beforehand and tries again every 5 milliseconds until the dialog is the modal window.
        // The references stay valid because the click returns only after the dialog has closed.
        std::function<void()> actWhenUp = [&] {
            if (QApplication::activeModalWidget() != Form3) {
                QTimer::singleShot(5, Form3, actWhenUp);
                return;
            }
            act();
            // Pressing Ok has already closed the dialog; closing it here is for actions that leave
            // it up.
            if (Form3->isVisible()) Form3->close();
        };
        QTimer::singleShot(0, Form3, actWhenUp);
        Form2->Button2->click();
    };
    const auto composeTagTwo = [] {
        Form3->SpinEdit1->SetValue(2);
        Form3->Button2->click();
    };
    struct Case {
        const char* name;
        std::function<void()> inTheDialog;
        std::function<void()> afterwards;  // before the late report comes
        bool composes;                     // "Ok" was pressed
    };
    const Case cases[] = {
        {"while the dialog is up, closed with the close box", activateViewer, [] {}, false},
        {"after Ok, at once", composeTagTwo, [] {}, true},
        {"after Ok, while the dialog is up again", composeTagTwo,
         [&] { withTheDialogUp(activateViewer); }, true},
        {"after Ok, after the dialog came and went again", composeTagTwo,
         [&] { withTheDialogUp([] {}); }, true},
        {"after Ok, while a message box is up", composeTagTwo,
         [&] {
             auto previous = SetMessagePresenter(std::make_shared<QtMessagePresenter>());
             const ModalCloser closer;
             // Queued before the box opens, so it runs inside the box's own event loop. The closer
             // has to exist by then too, since ShowMessage returns only after the box is gone.
             QTimer::singleShot(0, Form2, activateViewer);
             Messages().ShowMessage("Database Connection Failed.");
             SetMessagePresenter(previous);
         },
         true},
    };
    // Differs from both the default and the composed text, so any overwriting shows; it is never
    // sent to the provider. The composed text drops the 8 characters of "TAG:R,1," from the
    // default request and puts "TAG:R,2," in their place.
    const std::string typed = "TAG:R,1,typed by hand";
    // The default request asks for tag 1 over the times the dialog composes.
    const std::string composed = "TAG:R,2," + DefaultRequestText().substr(8);
    Connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Form2->Edit1->setText(QString::fromStdString(typed));
        withTheDialogUp(c.inTheDialog);
        c.afterwards();
        // The late report comes last, after the dialog and whatever followed it. Had it counted as
        // a real activation, the box would now hold the default request, which matches neither
        // expected text.
        activateViewer();
        Settle();
        EXPECT_EQ(Text(Form2->Edit1), c.composes ? composed : typed);
        EXPECT_TRUE(Form2->isVisible());
    }
}

}  // namespace
}  // namespace verlanto
