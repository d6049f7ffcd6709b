// The selection dialog against real station directories: its first state, the tag
// list of the viewer's class and when it is read again, the failures of activation,
// the enable rules, the request preview, a click in the tag list, "Ok" and the close
// box. Message boxes are recorded instead of shown.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QButtonGroup>
#include <QDate>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/ConnectionStrings.h"
#include "app/ui/Form1.h"
#include "app/ui/Forms.h"
#include "datasource/DataSet.h"
#include "platform/Regional.h"
#include "selection/ui/Form3.h"
#include "selection/ui/SpinEdit.h"
#include "station/Station.h"
#include "station/StationWriter.h"
#include "tests/support/ProgramLocale.h"
#include "tests/support/RecordingPresenter.h"
#include "tests/support/StationFixture.h"
#include "viewer/ui/Form2.h"

namespace verlanto {
namespace {

using Names = std::vector<std::string>;
using Rows = std::vector<std::pair<std::string, std::string>>;

// A name starts with the class, which the tests put in the viewer's title, and goes on with two
// time stamps. AC_Pumps has two databases, and their tags differ so that a list read from the
// second one would show up at once.
constexpr const char* kPumps1 = "AC_Pumps_200601010000_200601020000";
constexpr const char* kPumps2 = "AC_Pumps_200601020000_200601030000";
constexpr const char* kValves1 = "AC_Valves_200601010000_200601020000";
constexpr const char* kRuntime = "AC_Runtime_200601010000_200601020000";

// The gap between 2 and 7 leaves room for the tags 5 and 6 that a later test adds, which must then
// appear in the middle of the list.
const Rows kPumpTags = {{"1", "Pump_On"}, {"2", "Pump_Speed"}, {"7", "Pump_Pressure"}};
const Rows kValveTags = {{"3", "Valve_Open"}, {"4", "Valve_Closed"}};

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

// What the "Everything" choice asks for: up to tomorrow's midnight, local date.
std::string UpToTomorrow() {
    return QDate::currentDate().addDays(1).toString(QStringLiteral("yyyy-MM-dd")).toStdString() +
           " 00:00:00";
}

// Records each error and shows it in a real modal box for a moment, as the
// application's handler does: the box takes the activation from the dialog and hands
// it back when it closes.
class ModalBoxPresenter : public test::RecordingPresenter {
  public:
    // The text is recorded before the box opens. The timer has to be set before exec(), which
    // blocks until the box closes; with the box as its context it cannot fire on a box that is
    // already gone.
    void ShowError(const std::string& text) override {
        RecordingPresenter::ShowError(text);
        QMessageBox box(QMessageBox::Critical, QString(), QString::fromStdString(text));
        QTimer::singleShot(30, &box, &QMessageBox::accept);
        box.exec();
    }
};

// Gives each test a station with three archive databases and one bare database, a fresh set of
// forms and a recorder in place of message boxes. ShowFor is enough to look at the dialog's state;
// ExecFor is for tests that need the modal loop, such as those that end with "Ok".
class SelectionDialogTest : public test::StationFixture {
  protected:
    // The station is registered and filled before the forms are made. The last two lines give the
    // forms known contents: the connection string from which the dialog reaches the station, and a
    // request text by which a test can see whether "Ok" has replaced it.
    void SetUp() override {
        StationFixture::SetUp();
        RegisterEmbeddedStation();
        WriteDatabase(kPumps1, kPumpTags);
        WriteDatabase(kPumps2, {{"1", "Other_Segment"}});
        WriteDatabase(kValves1, kValveTags);
        // A database of the catalogue without archive tables.
        Station().AddDatabase(kRuntime, true);
        forms_ = std::make_unique<ApplicationForms>();
        Form1->Edit1->setText(kDefaultMainConnectionString);
        Form2->Edit1->setText("TAG:R,1,typed by hand");
    }
    void TearDown() override {
        // The forms go before the station that their data sets read from.
        forms_.reset();
        StationFixture::TearDown();
    }

    // Tags carry their ids as text because the grid is compared as text; std::stoll turns them
    // back into numbers and throws if one is not numeric. Finish() comes after the last tag.
    void WriteDatabase(const std::string& name, const Rows& tags) {
        auto database = Station().CreateArchiveDatabase(name);
        for (const auto& [id, tagName] : tags) database->AddTag(std::stoll(id), tagName);
        database->Finish();
    }

    // Shows the dialog for a class, without a modal loop, and forgets the messages of
    // earlier showings.
    void ShowFor(const QString& className) {
        // A dialog still up from an earlier showing would not be activated again by show(), and
        // the activation is what reads the tag list. The title is set while the dialog is hidden,
        // so the activation finds the new class.
        Form3->hide();
        messages_->shown.clear();
        Form2->setWindowTitle(className);
        Form3->show();
    }

    // Shows the dialog modally for a class, as the viewer's "..." does; `act` runs
    // inside the modal loop, and the dialog is closed afterwards if it is still up.
    void ExecFor(const QString& className, const std::function<void()>& act) {
        Form3->hide();
        messages_->shown.clear();
        Form2->setWindowTitle(className);
        // Set inside the loop and checked after it, so that a dialog which closes before `act`
        // could run fails the test instead of passing with its checks skipped.
        bool acted = false;
        // Acts once the dialog is the modal window, not while a box that its activation
        // raised is still up.
        std::function<void()> actWhenUp = [&] {
            // An error box raised by the activation is the active modal widget until it closes, so
            // this looks again every 10 ms until the dialog itself is on top.
            if (QApplication::activeModalWidget() != Form3) {
                QTimer::singleShot(10, Form3, actWhenUp);
                return;
            }
            acted = true;
            act();
            // "Ok" has closed the dialog already; after any other action it must be closed here,
            // or exec() would not return.
            if (Form3->isVisible()) Form3->close();
        };
        // Queued before exec(), which blocks, and run by the loop that exec() starts. The captured
        // references stay valid because this function waits in exec() meanwhile.
        QTimer::singleShot(0, Form3, actWhenUp);
        Form3->exec();
        EXPECT_TRUE(acted);
    }

    // Reads the id and name columns from the model as displayed text, in row order, so a
    // comparison also checks the sorting.
    static Rows GridRows() {
        const QAbstractItemModel* model = Form3->DBGrid1->model();
        Rows rows;
        for (int row = 0; row < model->rowCount(); ++row) {
            rows.emplace_back(model->index(row, 0).data().toString().toStdString(),
                              model->index(row, 1).data().toString().toStdString());
        }
        return rows;
    }

    // The click goes to the viewport because visualRect() is in its coordinates, which do not
    // include the headers. A failed ASSERT_TRUE leaves only this helper, not the test that called
    // it.
    static void ClickCell(int row, int column) {
        QTableView* grid = Form3->DBGrid1;
        const QRect cell = grid->visualRect(grid->model()->index(row, column));
        ASSERT_TRUE(cell.isValid());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }

    // Uses click() because, unlike setChecked(), it emits clicked as a user's click does, even on
    // the button that is already chosen.
    static void ClickItem(QButtonGroup* group, int item) { group->button(item)->click(); }

    // In the order begin, end, span, so {true, true, false} is the state for "Interval" and
    // {false, false, true} the one for "Last Data".
    static std::vector<bool> PickersEnabled() {
        return {Form3->BegDate->isEnabled(), Form3->EndDate->isEnabled(),
                Form3->TimeL->isEnabled()};
    }

    // In place from the construction of the fixture, so it also catches messages raised while the
    // forms are made. Declared before forms_ and therefore destroyed after it.
    test::ScopedRecordingPresenter messages_;
    std::unique_ptr<ApplicationForms> forms_;
};

TEST_F(SelectionDialogTest, StartsWithTheDesignTimeSettings) {
    EXPECT_EQ(Form3->windowTitle().toStdString(), "Selection");
    EXPECT_EQ(Form3->size(), QSize(584, 310));
    // Equal limits mean that the user cannot resize the dialog.
    EXPECT_EQ(Form3->minimumSize(), Form3->maximumSize());
    EXPECT_EQ(Form3->pos(), QPoint(276, 178));
    EXPECT_EQ(Form3->RadioGroup1Items->checkedId(), 0);
    EXPECT_EQ(Form3->SpinEdit1->Value(), 3);
    EXPECT_TRUE(Form3->SpinEdit1->isEnabled());
    // The box for the choice not taken is disabled but still filled, so switching to the name has
    // a value to offer.
    EXPECT_EQ(Text(Form3->Edit1), "ZOZori\\Har");
    EXPECT_FALSE(Form3->Edit1->isEnabled());
    EXPECT_EQ(Form3->RadioGroup2Items->checkedId(), 0);
    EXPECT_EQ(PickersEnabled(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(Form3->BegDate->text().toStdString(), "2004-10-12 00:00:00");
    EXPECT_EQ(Form3->EndDate->text().toStdString(), "2004-10-13 00:00:00");
    EXPECT_EQ(Form3->TimeL->text().toStdString(), "01:00:00");
    // The preview stays empty until something rebuilds the request.
    EXPECT_EQ(Text(Form3->Edit2), "");
    EXPECT_TRUE(Form3->Edit2->isReadOnly());
    EXPECT_TRUE(Form3->Button2->isDefault());
    // The tag list is neither named nor read before the first activation.
    EXPECT_EQ(Form3->ADODataSet1->CommandText(), "");
    EXPECT_FALSE(Form3->ADODataSet1->Active());
}

TEST_F(SelectionDialogTest, ThePickersShowTheUsersTimeSeparator) {
    const struct {
        const char* separator;
        const char* begin;
        const char* span;
    } cases[] = {
        {":", "2004-10-12 00:00:00", "01:00:00"},
        {".", "2004-10-12 00.00.00", "01.00.00"},
        // Letters that the picker would take for fields are shown as they are.
        {"h", "2004-10-12 00h00h00", "01h00h00"},
        {"'", "2004-10-12 00'00'00", "01'00'00"},
        {"h.", "2004-10-12 00h.00h.00", "01h.00h.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.separator);
        RegionalSettings settings;
        settings.timeSeparator = c.separator;
        // The separator is changed only while the dialog is constructed and put back before the
        // checks, so the pickers must have taken it over at construction. This needs a dialog of
        // its own, since Form3 was made in SetUp.
        const RegionalSettings previous = SetRegional(settings);
        TForm3 dialog;
        SetRegional(previous);
        EXPECT_EQ(dialog.BegDate->text().toStdString(), c.begin);
        EXPECT_EQ(dialog.TimeL->text().toStdString(), c.span);
    }
}

TEST_F(SelectionDialogTest, ActivationListsTheTagsOfTheFirstClassDatabase) {
    // Chosen before the dialog is shown, which enables two pickers; the checks at the end show
    // that the activation disables them again without changing the choice.
    ClickItem(Form3->RadioGroup2Items, 1);
    ShowFor("AC_Pumps");
    EXPECT_TRUE(messages_->shown.empty());
    EXPECT_EQ(GridRows(), kPumpTags);
    const QAbstractItemModel* model = Form3->DBGrid1->model();
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString().toStdString(), "ValueID");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString().toStdString(), "ValueName");
    for (int column = 0; column < 2; ++column) {
        EXPECT_EQ(
            Qt::Alignment(model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt()),
            Qt::AlignLeft | Qt::AlignVCenter);
    }
    EXPECT_EQ(Form3->DBGrid1->currentIndex(), model->index(0, 0));
    EXPECT_EQ(Form3->ADODataSet1->CommandText(),
              "SELECT ValueID, ValueName FROM [dbo].[Archive] ORDER BY ValueID ASC");
    // "Interval" stays chosen, its pickers wait for the next click in it.
    EXPECT_EQ(Form3->RadioGroup2Items->checkedId(), 1);
    EXPECT_EQ(PickersEnabled(), (std::vector<bool>{false, false, false}));
    // The button is already checked, so its state does not change; the click alone has to enable
    // the pickers.
    ClickItem(Form3->RadioGroup2Items, 1);
    EXPECT_EQ(PickersEnabled(), (std::vector<bool>{true, true, false}));
}

TEST_F(SelectionDialogTest, TheTagListIsReadAgainOnlyForAnotherConnectionString) {
    ShowFor("AC_Pumps");
    ASSERT_EQ(GridRows(), kPumpTags);
    // The list is ordered by ValueID, so the late tag 5 belongs between 2 and 7 although it is
    // written last.
    const Rows withLateTag = {kPumpTags[0], kPumpTags[1], {"5", "Pump_Late"}, kPumpTags[2]};
    Station().ExtendArchiveDatabase(kPumps1)->AddTag(5, "Pump_Late");

    ShowFor("AC_Pumps");
    EXPECT_EQ(GridRows(), kPumpTags) << "the same class is not read again";

    // Another class means another connection string. Going there and back makes the pump list be
    // read afresh, and only then does tag 5 appear.
    ShowFor("AC_Valves");
    EXPECT_EQ(GridRows(), kValveTags);

    ShowFor("AC_Pumps");
    EXPECT_EQ(GridRows(), withLateTag);

    Station().ExtendArchiveDatabase(kPumps1)->AddTag(6, "Pump_Later");
    // The class stays the same and only the text from which the connection string is made grows.
    // The new reading finds five tags: the three first ones, 5 and 6.
    Form1->Edit1->setText(Form1->Edit1->text() + "Application Name=Verlanto;");
    ShowFor("AC_Pumps");
    EXPECT_EQ(GridRows().size(), 5u) << "a changed main connection string reads it again";
    EXPECT_TRUE(messages_->shown.empty());
}

TEST_F(SelectionDialogTest, AClassWithoutDatabasesReportsTheMissingFirstEntryOnce) {
    // A good class first, so that the grid has rows to keep, and enabled pickers, so that their
    // disabling by the failed activation can be seen.
    ShowFor("AC_Pumps");
    ClickItem(Form3->RadioGroup2Items, 1);
    ASSERT_EQ(PickersEnabled(), (std::vector<bool>{true, true, false}));

    // A recorder alone would not move the activation. The real box takes it from the dialog and
    // gives it back, which could start a second activation and so a second error.
    const auto boxes = std::make_shared<ModalBoxPresenter>();
    const auto previous = SetMessagePresenter(boxes);
    ExecFor("AC_None", [] {
        // The box came and went while the dialog was up: no new activation, no second box.
        QTest::qWait(100);
        EXPECT_TRUE(Form3->isVisible());
        EXPECT_EQ(GridRows(), kPumpTags) << "the grid keeps what it showed";
        EXPECT_EQ(PickersEnabled(), (std::vector<bool>{false, false, false}));
        Form3->SpinEdit1->SetValue(42);
        Form3->Button2->click();
    });
    // The fixture's recorder goes back in before the results are checked; `boxes` still holds what
    // was shown.
    SetMessagePresenter(previous);
    EXPECT_EQ(
        boxes->shown,
        (std::vector<test::RecordingPresenter::Shown>{{true, "List index out of bounds (0)"}}));
    // The failed activation left "Interval" chosen, so "Ok" composes an interval with the new id
    // 42 although the pickers are disabled.
    EXPECT_EQ(Text(Form2->Edit1), "TAG:R,42,2004-10-12 00:00:00,2004-10-13 00:00:00");
}

TEST_F(SelectionDialogTest, AFirstDatabaseWithoutTagTableLeavesTheGridEmptyAndTheDialogUsable) {
    ShowFor("AC_Pumps");
    ASSERT_EQ(GridRows(), kPumpTags);

    // Here the class has a database, so the failure comes later than for a class with none: the
    // old rows are already gone when the tag table turns out to be missing.
    ExecFor("AC_Runtime", [] {
        EXPECT_TRUE(GridRows().empty());
        Form3->SpinEdit1->SetValue(8);
        Form3->Button2->click();
    });
    ASSERT_EQ(messages_->Errors().size(), 1u);
    // Only the table's name is looked for, not the whole wording of the message.
    EXPECT_NE(messages_->Errors()[0].find("Archive"), std::string::npos) << messages_->Errors()[0];
    EXPECT_EQ(Text(Form2->Edit1), "TAG:R,8,1980-01-01 00:00:00, " + UpToTomorrow());

    // Every showing tries again, and a good class fills the grid again.
    ShowFor("AC_Runtime");
    EXPECT_EQ(messages_->Errors().size(), 1u);
    ShowFor("AC_Valves");
    EXPECT_EQ(GridRows(), kValveTags);
}

TEST_F(SelectionDialogTest, AnUnreachableServerStopsTheActivationBeforeTheGridChanges) {
    ShowFor("AC_Pumps");
    // The class does not change, but the new text makes the dialog read the list again, and that
    // attempt fails. The pump rows still being there shows that it fails before the grid is
    // touched.
    Form1->Edit1->setText(
        "Provider=SQLOLEDB.1;Initial Catalog=master;Data Source=elsewhere\\WINCC;");
    ShowFor("AC_Pumps");
    EXPECT_EQ(messages_->Errors().size(), 1u);
    EXPECT_EQ(GridRows(), kPumpTags);
    EXPECT_TRUE(Form3->isVisible());
}

TEST_F(SelectionDialogTest, AClickInTheTagListCopiesTheRowsIdAndTrimmedName) {
    // Written as 4, 12000, 20 but listed by number as 4, 20, 12000, so "Big pump" is row 2. Its
    // name has white space on both sides, while "Inner  blanks" has two spaces inside that must
    // survive the trimming.
    WriteDatabase("AC_Big_200601010000_200601020000",
                  {{"4", "Flow"}, {"12000", " \t Big pump\r\n "}, {"20", "Inner  blanks"}});
    ShowFor("AC_Big");
    // In the first row the id 12000 is beyond the box's largest value and arrives as 9999, in the
    // box and in the request alike. The last row chooses the name, so the request quotes it,
    // though the id box is still updated.
    const struct {
        int row;
        int column;
        int tagItem;
        int id;
        const char* name;
        std::string request;
    } cases[] = {
        {2, 1, 0, 9999, "Big pump", "TAG:R,9999,1980-01-01 00:00:00, " + UpToTomorrow()},
        {0, 0, 0, 4, "Flow", "TAG:R,4,1980-01-01 00:00:00, " + UpToTomorrow()},
        {1, 1, 1, 20, "Inner  blanks",
         "TAG:R,'Inner  blanks',1980-01-01 00:00:00, " + UpToTomorrow()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comes before the click in the grid, because the tag choice alone does not rebuild the
        // request; the click does, using the choice then in force.
        ClickItem(Form3->RadioGroup1Items, c.tagItem);
        ClickCell(c.row, c.column);
        const QModelIndex current = Form3->DBGrid1->currentIndex();
        EXPECT_EQ(current.row(), c.row);
        EXPECT_EQ(current.column(), 0) << "the current column stays ValueID";
        EXPECT_EQ(Form3->SpinEdit1->Value(), c.id);
        EXPECT_EQ(Text(Form3->Edit1), c.name);
        EXPECT_EQ(Text(Form3->Edit2), c.request);
    }
    EXPECT_TRUE(messages_->shown.empty());
}

TEST_F(SelectionDialogTest, TheTagChoiceSwitchesTheBoxesWithoutRebuilding) {
    // Starts with item 1 because item 0 is the initial choice, then goes back and forth to see
    // each box both enabled and disabled.
    const struct {
        int item;
        bool nameEnabled;
        bool idEnabled;
    } cases[] = {{1, true, false}, {0, false, true}, {1, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        ClickItem(Form3->RadioGroup1Items, c.item);
        EXPECT_EQ(Form3->Edit1->isEnabled(), c.nameEnabled);
        EXPECT_EQ(Form3->SpinEdit1->isEnabled(), c.idEnabled);
        // Still empty, as no step here composes a request.
        EXPECT_EQ(Text(Form3->Edit2), "");
    }
}

TEST_F(SelectionDialogTest, TheTimeChoiceSwitchesThePickersAndRebuilds) {
    // By name from here on, so the requests below also show that the time choice leaves the tag
    // part alone.
    ClickItem(Form3->RadioGroup1Items, 1);
    // Item 0 comes last: it is the initial choice, and reaching it from "Last Data" shows that it
    // switches the pickers off again.
    const struct {
        int item;
        std::vector<bool> enabled;
        std::string request;
    } cases[] = {
        {1, {true, true, false}, "TAG:R,'ZOZori\\Har',2004-10-12 00:00:00,2004-10-13 00:00:00"},
        {2,
         {false, false, true},
         "TAG:R,'ZOZori\\Har',0000-00-00 01:00:00.000,0000-00-00 00:00:00.000"},
        {0, {false, false, false}, "TAG:R,'ZOZori\\Har',1980-01-01 00:00:00, " + UpToTomorrow()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        ClickItem(Form3->RadioGroup2Items, c.item);
        EXPECT_EQ(PickersEnabled(), c.enabled);
        EXPECT_EQ(Text(Form3->Edit2), c.request);
    }
}

// The request under the program's locale: the provider reads fixed year-first dates, so
// only the locale's time separator reaches the pickers and the request.
struct RequestLocaleCase {
    const char* locale;
    const char* begin;     // the first picker's text
    const char* span;      // the "Last Data" picker's text
    const char* interval;  // the request for "Interval"
    const char* lastData;  // for "Last Data"
    friend void PrintTo(const RequestLocaleCase& c, std::ostream* os) { *os << c.locale; }
};

// Reuses the dialog fixture and adds the locale as a parameter, so SetUp and the helpers run under
// each locale in turn.
class SelectionDialogUnderLocale : public SelectionDialogTest,
                                   public ::testing::WithParamInterface<RequestLocaleCase> {
  protected:
    // In place before the dialog is made in SetUp, as at start-up.
    test::ProgramLocale locale_{GetParam().locale};
};

TEST_P(SelectionDialogUnderLocale, ThePickersAndTheRequestFollowTheLocalesTimeSeparator) {
    const RequestLocaleCase& c = GetParam();
    EXPECT_EQ(Form3->BegDate->text().toStdString(), c.begin);
    EXPECT_EQ(Form3->TimeL->text().toStdString(), c.span);
    ExecFor("AC_Pumps", [&] {
        ClickItem(Form3->RadioGroup2Items, 1);
        EXPECT_EQ(Text(Form3->Edit2), c.interval);
        ClickItem(Form3->RadioGroup2Items, 2);
        EXPECT_EQ(Text(Form3->Edit2), c.lastData);
        // Back to "Interval", so that "Ok" has to write that request and not the one previewed
        // last.
        ClickItem(Form3->RadioGroup2Items, 1);
        Form3->Button2->click();
    });
    EXPECT_EQ(Text(Form2->Edit1), c.interval);
}

// The first three rows expect the same texts, so neither the order of dates nor the 12-hour clock
// customary in the United States may show in the pickers or the request.
INSTANTIATE_TEST_SUITE_P(
    Locales, SelectionDialogUnderLocale,
    ::testing::Values(RequestLocaleCase{test::kLocaleC, "2004-10-12 00:00:00", "01:00:00",
                                        "TAG:R,3,2004-10-12 00:00:00,2004-10-13 00:00:00",
                                        "TAG:R,3,0000-00-00 01:00:00.000,0000-00-00 00:00:00.000"},
                      RequestLocaleCase{test::kLocaleGerman, "2004-10-12 00:00:00", "01:00:00",
                                        "TAG:R,3,2004-10-12 00:00:00,2004-10-13 00:00:00",
                                        "TAG:R,3,0000-00-00 01:00:00.000,0000-00-00 00:00:00.000"},
                      RequestLocaleCase{test::kLocaleUnitedStates, "2004-10-12 00:00:00",
                                        "01:00:00",
                                        "TAG:R,3,2004-10-12 00:00:00,2004-10-13 00:00:00",
                                        "TAG:R,3,0000-00-00 01:00:00.000,0000-00-00 00:00:00.000"},
                      // A locale whose time separator is a full stop: the pickers show
                      // it, the request keeps the provider's ":".
                      RequestLocaleCase{"fi_FI.UTF-8", "2004-10-12 00.00.00", "01.00.00",
                                        "TAG:R,3,2004-10-12 00:00:00,2004-10-13 00:00:00",
                                        "TAG:R,3,0000-00-00 01:00:00.000,0000-00-00 00:00:00.000"}),
    test::LocaleCaseName());

TEST_F(SelectionDialogTest, ChangingAPickerRebuilds) {
    ShowFor("AC_Pumps");
    // The rows build on each other and must keep their order: the second expects the year 2005
    // that the first left in the begin picker.
    const struct {
        QDateTimeEdit* picker;
        int timeItem;
        const char* request;
    } cases[] = {
        // The cursor stands on the first field: the year, or the hour.
        {Form3->BegDate, 1, "TAG:R,3,2005-10-12 00:00:00,2004-10-13 00:00:00"},
        {Form3->EndDate, 1, "TAG:R,3,2005-10-12 00:00:00,2005-10-13 00:00:00"},
        {Form3->TimeL, 2, "TAG:R,3,0000-00-00 02:00:00.000,0000-00-00 00:00:00.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        // The activation has disabled the pickers, and a disabled widget takes neither focus nor
        // keys, so the matching time choice comes first.
        ClickItem(Form3->RadioGroup2Items, c.timeItem);
        c.picker->setFocus();
        c.picker->setCurrentSectionIndex(0);
        // One step up in the chosen field: 2004 becomes 2005, and in the span 01 becomes 02.
        QTest::keyClick(c.picker, Qt::Key_Up);
        EXPECT_EQ(Text(Form3->Edit2), c.request);
    }
}

TEST_F(SelectionDialogTest, OkWritesTheViewersRequestBox) {
    ExecFor("AC_Pumps", [] {
        // Typing alone does not rebuild; "Ok" does, first.
        Form3->SpinEdit1->SetValue(12);
        EXPECT_EQ(Text(Form3->Edit2), "");
        Form3->Button2->click();
        EXPECT_FALSE(Form3->isVisible());
    });
    EXPECT_EQ(Text(Form2->Edit1), "TAG:R,12,1980-01-01 00:00:00, " + UpToTomorrow());
    EXPECT_TRUE(messages_->shown.empty());
}

TEST_F(SelectionDialogTest, EnterPressesOk) {
    ExecFor("AC_Pumps", [] {
        Form3->SpinEdit1->setFocus();
        Form3->SpinEdit1->SetValue(7);
        // The key goes to the number box, not to the button, so it has to find its way to the
        // dialog's default button. The id 7 in the result shows that the value just set was used.
        QTest::keyClick(Form3->SpinEdit1, Qt::Key_Return);
        EXPECT_FALSE(Form3->isVisible());
    });
    EXPECT_EQ(Text(Form2->Edit1), "TAG:R,7,1980-01-01 00:00:00, " + UpToTomorrow());
}

TEST_F(SelectionDialogTest, TheCloseBoxLeavesTheViewersRequestBoxAlone) {
    ExecFor("AC_Pumps", [] {
        // Rebuilds the preview, so the dialog holds a request that differs from the viewer's text
        // and could be copied by mistake.
        ClickItem(Form3->RadioGroup2Items, 2);
        Form3->close();
    });
    // Closing only hides the dialog, so its preview can still be read here, while the viewer keeps
    // the text from SetUp.
    EXPECT_EQ(Text(Form3->Edit2), "TAG:R,3,0000-00-00 01:00:00.000,0000-00-00 00:00:00.000");
    EXPECT_EQ(Text(Form2->Edit1), "TAG:R,1,typed by hand");
}

}  // namespace
}  // namespace verlanto
