// The main window against real station directories: first activation, the find
// buttons, failures, the engine choice, the typing limit, Connect and the return from
// the viewer. Message boxes are recorded instead of shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ConnectionStrings.h"
#include "app/ui/Form1.h"
#include "app/ui/Forms.h"
#include "datasource/Command.h"
#include "datasource/Enumerator.h"
#include "datasource/Errors.h"
#include "datasource/MemoryResultSet.h"
#include "datasource/Provider.h"
#include "platform/ui/DropDownComboBox.h"
#include "station/Station.h"
#include "station/StationWriter.h"
#include "tests/support/RecordingPresenter.h"
#include "tests/support/StationFixture.h"
#include "viewer/ui/Form2.h"

namespace verlanto {
namespace {

using Names = std::vector<std::string>;
using Shown = test::RecordingPresenter::Shown;

constexpr const char* kSegment1 = "AC_P_200601010000_200601020000";
constexpr const char* kSegment2 = "AC_P_200601020000_200601030000";
// The two AC_P segments stand in reverse time order with CC_QR between them. That makes a sorted
// answer differ from an unsorted one, and makes an unsorted class listing name AC_P twice.
const Names kCatalogue = {"master", kSegment2, "CC_QR", kSegment1, "CC_Runtime", "Other"};
// Still in catalogue order. CC_Runtime begins like a WinCC database but has no place here, so a
// filter on the first letters alone would fail.
const Names kWinCCDatabases = {kSegment2, "CC_QR", kSegment1};

const std::string kDefaultMain = kDefaultMainConnectionString;
const std::string kDefaultProvider = kDefaultProviderConnectionString;

// Reads the entries in list order and keeps repeated ones, so a comparison checks order and
// duplicates too.
Names Items(const QComboBox* box) {
    Names items;
    for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
    return items;
}

// For an editable box this is the text in its edit field, which need not be one of the entries.
std::string Text(const QComboBox* box) { return box->currentText().toStdString(); }
std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }
std::string Text(const QLabel* label) { return label->text().toStdString(); }

// An answer whose reading fails at one row, as when the server goes away while the
// rows are fetched.
class AnswerLostAtRow : public MemoryResultSet {
  public:
    // `lostRow` counts from 0: with 2, rows 0 and 1 can be read and the third fails. The rows are
    // still stored in the base class; reading a value is what throws.
    AnswerLostAtRow(std::vector<FieldDef> columns, std::int64_t lostRow)
        : MemoryResultSet(std::move(columns)), lostRow_(lostRow) {}
    Value Get(std::int64_t row, int column) const override {
        if (row >= lostRow_) throw EOleException("Communication link failure");
        return MemoryResultSet::Get(row, column);
    }

  private:
    std::int64_t lostRow_;
};

// Builds one row per name, with the name in the first column and `rest` behind it, so `rest` has
// to supply the values for the columns after the first. With names HOST\A and HOST\B and `rest`
// holding 1, the rows are (HOST\A, 1) and (HOST\B, 1).
std::shared_ptr<const ResultSet> NamesLostAtRow(const Names& names, std::int64_t lostRow,
                                                std::vector<FieldDef> columns,
                                                const std::vector<Value>& rest = {}) {
    auto answer = std::make_shared<AnswerLostAtRow>(std::move(columns), lostRow);
    for (const auto& name : names) {
        std::vector<Value> row{Value::Text(name)};
        row.insert(row.end(), rest.begin(), rest.end());
        answer->AddRow(std::move(row));
    }
    return answer;
}

// A server that answers every catalogue query with the same rows.
class FixedCatalogue : public Provider {
  public:
    explicit FixedCatalogue(std::shared_ptr<const ResultSet> answer) : answer_(std::move(answer)) {}
    // Ignores the connection clauses, so connecting succeeds whatever Edit1 holds and the failure
    // comes later, while rows are read.
    std::unique_ptr<ProviderSession> Open(const ConnectionClauses&) override {
        return std::make_unique<Session>(answer_);
    }

  private:
    class Session : public ProviderSession {
      public:
        // Shares the answer instead of pointing back to the provider, so a session stays usable
        // when another provider is registered in its place.
        explicit Session(std::shared_ptr<const ResultSet> answer) : answer_(std::move(answer)) {}
        // The query text is ignored as well: no filter or sort order is applied, and the rows come
        // as the test wrote them.
        std::shared_ptr<const ResultSet> Execute(const std::string&) override { return answer_; }

      private:
        std::shared_ptr<const ResultSet> answer_;
    };
    std::shared_ptr<const ResultSet> answer_;
};

// The counterpart of FixedCatalogue for the engine list, which gets its rows from an enumerator
// and not from a query.
class FixedSources : public SourcesRowset {
  public:
    explicit FixedSources(std::shared_ptr<const ResultSet> rows) : rows_(std::move(rows)) {}
    std::shared_ptr<const ResultSet> GetSourcesRowset() override { return rows_; }

  private:
    std::shared_ptr<const ResultSet> rows_;
};

class MainWindowTest : public test::StationFixture {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        RegisterEmbeddedStation();
        // Catalogue() is virtual and called here, not in a constructor, so that the override in
        // ClassListingTest takes effect.
        for (const auto& name : Catalogue()) Station().AddDatabase(name);
        // The forms come last, when the provider and the catalogue are in place. They are created
        // but not shown: the first activation belongs to the test.
        forms_ = std::make_unique<ApplicationForms>();
    }
    void TearDown() override {
        // The windows go before the station fixture is torn down, the reverse of the order in
        // SetUp.
        forms_.reset();
        StationFixture::TearDown();
    }

    // The databases of instance WINCC, in an order of their own: only the class query
    // sorts them.
    virtual Names Catalogue() const { return kCatalogue; }

    // Shows the main window (its first activation) and forgets what it reported.
    void ShowMainWindow() {
        Form1->show();
        messages_->shown.clear();
    }

    // Despite its name, the argument is a whole database name of at least 16 characters; Connect
    // refuses a shorter one and the viewer stays hidden. The ASSERT leaves only this helper, so
    // the calling test goes on after a failure.
    void OpenViewer(const QString& className) {
        Form1->ComboBox1->setEditText(className);
        Form1->Button1->click();
        ASSERT_TRUE(Form2->isVisible());
    }

    // Built with the fixture, before SetUp creates the forms, so messages of the first activation
    // are recorded too.
    test::ScopedRecordingPresenter messages_;
    std::unique_ptr<ApplicationForms> forms_;
};

TEST_F(MainWindowTest, TheFirstActivationFillsTheDefaultsAndListsTheClasses) {
    // Calls show() directly because ShowMainWindow() would clear the messages that the last check
    // looks at.
    Form1->show();
    EXPECT_EQ(Text(Form1->Edit1), kDefaultMain);
    EXPECT_EQ(Text(Form1->Edit2), kDefaultProvider);
    // The unordered query: a class comes once per run of its databases.
    EXPECT_EQ(Items(Form1->ComboBox1), (Names{"AC_P", "CC_QR", "AC_P"}));
    EXPECT_EQ(Text(Form1->ComboBox1), "AC_P");
    EXPECT_EQ(Text(Form1->Label1), "3");
    EXPECT_TRUE(messages_->shown.empty());
}

TEST_F(MainWindowTest, TheFindButtonsListDatabasesOrClassesWithTheirCount) {
    struct Case {
        const char* name;
        // A pointer to member, applied to Form1 at the click, lets one loop drive all three
        // buttons.
        QPushButton* TForm1::*button;
        Names items;
        const char* count;
    };
    // The label counts databases, not entries: Button4 lists two classes but shows 3, for two AC_P
    // segments and one CC_QR. Its query sorts by name, so the AC_P segments are neighbours and the
    // class appears once, unlike in the first activation.
    const Case cases[] = {
        {"Find WinCC DataBases", &TForm1::Button2, kWinCCDatabases, "3"},
        {"Find All Databases", &TForm1::Button3, kCatalogue, "6"},
        {"Find WinCC Database Class", &TForm1::Button4, {"AC_P", "CC_QR"}, "3"},
    };
    ShowMainWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (Form1->*c.button)->click();
        EXPECT_EQ(Items(Form1->ComboBox1), c.items);
        EXPECT_EQ(Text(Form1->ComboBox1), c.items.front());
        // Chosen as well, so that the arrow keys go on to the second entry.
        EXPECT_EQ(Form1->ComboBox1->currentIndex(), 0);
        EXPECT_EQ(Text(Form1->Label1), c.count);
    }
    EXPECT_TRUE(messages_->shown.empty());
}

TEST_F(MainWindowTest, AListingOfThreeHundredDatabasesListsAllOfThem) {
    for (int i = 0; i < 300; ++i) {
        Station().AddDatabase("AC_Big_" + std::to_string(100000000000 + i));
    }
    ShowMainWindow();
    Form1->Button3->click();
    // The 300 added here and the 6 of kCatalogue.
    EXPECT_EQ(Form1->ComboBox1->count(), 306);
    EXPECT_EQ(Text(Form1->Label1), "306");
}

TEST_F(MainWindowTest, AnEmptyResultShowsZeroAndTheErrorBoxAndKeepsTheList) {
    // A second instance that holds only master: connecting works, but neither WinCC databases nor
    // classes are found.
    StationWriter empty(Root(), "EMPTY");
    empty.AddDatabase("master");
    ShowMainWindow();
    // Fills the list from the default instance, so that there is something to keep when the later
    // listings find nothing.
    Form1->Button3->click();
    for (QPushButton* button : {Form1->Button2, Form1->Button4}) {
        SCOPED_TRACE(button->text().toStdString());
        Form1->Edit1->setText(QString::fromStdString(RewriteDataSource(kDefaultMain, ".\\EMPTY")));
        // A value no listing here produces, so the "0" checked below must have been written by the
        // click.
        Form1->Label1->setText("99");
        messages_->shown.clear();
        button->click();
        EXPECT_EQ(Text(Form1->Label1), "0");
        // `true` marks an error box. An empty answer is reported that way, while a failed
        // connection gives a plain message, marked `false`.
        EXPECT_EQ(messages_->shown,
                  (std::vector<Shown>{
                      {true, "Connection Failed. Please, execute WinCC or Archive Connector."}}));
        EXPECT_EQ(Items(Form1->ComboBox1), kCatalogue);
        EXPECT_EQ(Text(Form1->ComboBox1), "master");
    }
}

TEST_F(MainWindowTest, AFailedConnectionIsReportedPlainlyWithoutSecretsAndTheWindowGoesOn) {
    const char* kSecret = "Secret123";
    // The strings fail at different stages: instance, host, database file, unknown provider, text
    // that does not parse, and no text at all. The user sees the same message for each of them.
    const std::string failing[] = {
        "Provider=SQLOLEDB.1;Password=Secret123;Initial Catalog=master;Data Source=.\\NOPE;",
        "Provider=SQLOLEDB.1;Password=Secret123;Initial Catalog=master;Data Source=far\\WINCC;",
        // Listed in the catalogue, but there is no file.
        "Provider=SQLOLEDB.1;Password=Secret123;Initial Catalog=CC_QR;Data Source=.\\WINCC;",
        "Provider=Nope.1;Pwd=Secret123;",
        "Pwd=Secret123;this is no connection string",
        "",
    };
    ShowMainWindow();
    for (const auto& connectionString : failing) {
        SCOPED_TRACE(connectionString);
        // Starts each round from a good class listing. It works because the end of the previous
        // round has put the default string back.
        Form1->Button4->click();
        const Names before = Items(Form1->ComboBox1);
        Form1->Edit1->setText(QString::fromStdString(connectionString));
        messages_->shown.clear();
        for (QPushButton* button : {Form1->Button2, Form1->Button3, Form1->Button4}) {
            button->click();
        }
        // One message for each of the three buttons, with nothing else before, between or after
        // them.
        EXPECT_EQ(messages_->shown,
                  std::vector<Shown>(3, Shown{false, "Database Connection Failed."}));
        for (const auto& shown : messages_->shown) {
            EXPECT_EQ(shown.text.find(kSecret), std::string::npos) << shown.text;
        }
        EXPECT_EQ(Items(Form1->ComboBox1), before);

        Form1->Edit1->setText(QString::fromStdString(kDefaultMain));
        messages_->shown.clear();
        // A good listing straight after the failures shows that they left nothing behind that
        // blocks the next connection.
        Form1->Button2->click();
        EXPECT_EQ(Items(Form1->ComboBox1), kWinCCDatabases);
        EXPECT_TRUE(messages_->shown.empty());
    }
}

// A listing that stops part-way keeps the entries it added, and the box's text stays
// as the listing cleared it: the first entry is not put into the text by being added.
TEST_F(MainWindowTest, AListingThatFailsPartWayLeavesTheTextEmpty) {
    const std::vector<FieldDef> catalogueColumns = {{"name", FieldType::Text, 128},
                                                    {"dbid", FieldType::Integer, 0}};
    const std::vector<FieldDef> sourceColumns = {{"SOURCES_NAME", FieldType::Text, 128},
                                                 {"SOURCES_TYPE", FieldType::Integer, 0}};
    // `list` and `box` are functions because they must run inside the loop, after the box has been
    // filled and given its old text. `list` also installs the failing source itself, so the good
    // listing before it is not affected.
    struct Case {
        const char* name;
        std::function<void()> list;
        std::function<QComboBox*()> box;
        Names added;
        Names reported;  // plain messages, then errors
    };
    // Replaces the registered provider until RegisterEmbeddedStation() is called again. The single
    // 7 in `rest` fills the dbid column.
    const auto failingServer = [&](std::int64_t lostRow) {
        ProviderRegistry::Instance().Register(
            "SQLOLEDB.1",
            std::make_shared<FixedCatalogue>(NamesLostAtRow(
                {kSegment1, kSegment2, "CC_QR"}, lostRow, catalogueColumns, {Value::Integer(7)})));
    };
    const auto databaseBox = [] { return static_cast<QComboBox*>(Form1->ComboBox1); };
    // The rows are segment 1, segment 2 and CC_QR. Losing row 2 leaves both segments for a
    // database listing, but only one AC_P for the class listing, since both belong to that class.
    // Losing row 1 leaves just the first segment.
    const Case cases[] = {
        {"Find WinCC DataBases",
         [&] {
             failingServer(2);
             Form1->Button2->click();
         },
         databaseBox,
         {kSegment1, kSegment2},
         {"Database Connection Failed."}},
        {"Find All Databases",
         [&] {
             failingServer(1);
             Form1->Button3->click();
         },
         databaseBox,
         {kSegment1},
         {"Database Connection Failed."}},
        {"Find WinCC Database Class",
         [&] {
             failingServer(2);
             Form1->Button4->click();
         },
         databaseBox,
         {"AC_P"},
         {"Database Connection Failed."}},
        {"the engine list's drop-down",
         [&] {
             auto sources =
                 NamesLostAtRow({"HOST\\A", "HOST\\B"}, 1, sourceColumns, {Value::Integer(1)});
             // The lambda holds its own share of the rows, so the enumerator can be created at any
             // later drop-down.
             EnumeratorClasses::Instance().Register("SQLOLEDB Enumerator", [sources] {
                 return std::make_unique<FixedSources>(sources);
             });
             // Opening the drop-down is what fills the engine list. Unlike the find buttons it
             // reports the text of the exception itself, and as an error.
             Form1->ComboBox2->showPopup();
             Form1->ComboBox2->hidePopup();
         },
         [] { return static_cast<QComboBox*>(Form1->ComboBox2); },
         {"HOST\\A"},
         {"Communication link failure"}},
    };
    ShowMainWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Form1->Button3->click();  // a whole listing, with its first entry as the text
        // Without a text of its own here, the empty text checked below could not be told from one
        // that was never set.
        c.box()->setEditText("picked before");
        messages_->shown.clear();
        c.list();
        EXPECT_EQ(Items(c.box()), c.added);
        EXPECT_EQ(Text(c.box()), "");
        Names reported = messages_->Plain();
        for (const auto& error : messages_->Errors()) reported.push_back(error);
        EXPECT_EQ(reported, c.reported);
        // Puts the working station back, because the next round begins with a listing by Button3
        // that has to succeed.
        RegisterEmbeddedStation();
    }
    // The registry is shared by the whole process, so the fake enumerator is removed before other
    // tests run.
    EnumeratorClasses::Instance().Unregister("SQLOLEDB Enumerator");
}

TEST_F(MainWindowTest, GetClassDatabasesReadsTheConnectionStringOfTheMoment) {
    StationWriter other(Root(), "OTHER");
    other.AddDatabase("AC_P_200701010000");
    ShowMainWindow();
    Names list;
    Form1->GetClassDatabases("AC_P", list);
    // The catalogue holds segment 2 first, so this order can only come from sorting.
    EXPECT_EQ(list, (Names{kSegment1, kSegment2}));  // in name order
    Form1->Edit1->setText(QString::fromStdString(RewriteDataSource(kDefaultMain, ".\\OTHER")));
    // Needed because the names are appended to whatever the list already holds.
    list.clear();
    Form1->GetClassDatabases("AC_P", list);
    EXPECT_EQ(list, Names{"AC_P_200701010000"});
}

TEST_F(MainWindowTest, EngineSelectFollowsTheUsersTypingAndPickingOnly) {
    ShowMainWindow();
    DropDownComboBox* engines = Form1->ComboBox2;
    // Checks both connection strings, since one engine name goes into each: in Edit1 it replaces
    // the data source, in Edit2 it completes a short provider string.
    const auto expectEngine = [](const std::string& engine) {
        EXPECT_EQ(Text(Form1->Edit1), RewriteDataSource(kDefaultMain, engine));
        EXPECT_EQ(Text(Form1->Edit2), "Provider=WinCCOLEDBProvider.1;Data Source=" + engine + ";");
    };
    EXPECT_EQ(Text(engines), "Select Database Engine");

    // Emptying the text from the program leaves Edit1 alone, and the typed letters then stand by
    // themselves: A, then AB.
    engines->setEditText("");
    EXPECT_EQ(Text(Form1->Edit1), kDefaultMain);
    QTest::keyClicks(engines, "A");
    expectEngine("A");
    QTest::keyClicks(engines, "B");
    expectEngine("AB");
    // First and last occurrence at the same place means there is one Data Source clause: the
    // second letter replaced the value and did not add a clause.
    EXPECT_EQ(Text(Form1->Edit1).find("Data Source"), Text(Form1->Edit1).rfind("Data Source"));

    // What the program does to the list and its text raises nothing.
    engines->addItems({"HOST\\ONE", "HOST\\TWO"});
    engines->setEditText("Z");
    engines->setCurrentIndex(0);
    engines->clear();
    // AB was the last thing typed; Z, the chosen HOST\ONE and the clearing have left no trace in
    // the connection strings.
    expectEngine("AB");

    engines->addItems({"HOST\\ONE", "HOST\\TWO"});
    engines->setCurrentIndex(0);
    // From the first entry, Down goes to the second. As a key press it counts as the user's
    // choice, unlike setCurrentIndex just before.
    QTest::keyClick(engines, Qt::Key_Down);
    expectEngine("HOST\\TWO");
    EXPECT_TRUE(messages_->shown.empty());
}

TEST_F(MainWindowTest, TheDatabaseBoxTakesSixTypedCharactersButShowsProgramTextsWhole) {
    const QString longName = kSegment1;
    struct Case {
        const char* name;
        QString programText;
        std::function<void(QComboBox*)> userAction;
        QString expected;
    };
    // Makes an action that types the keys one after another, as a user would, so the length limit
    // applies to each of them.
    const auto type = [](const char* keys) {
        return [keys](QComboBox* box) { QTest::keyClicks(box, keys); };
    };
    // Goes through the clipboard and the paste shortcut, so the limit is tested on text that
    // arrives in one piece.
    const auto paste = [](const char* text) {
        return [text](QComboBox* box) {
            QGuiApplication::clipboard()->setText(text);
            QTest::keySequence(box, QKeySequence::Paste);
        };
    };
    // With ABC in the box three places are left, so pasting 0123456789 adds 012. The long name has
    // 30 characters: typing adds nothing, but Backspace leaves 29 and does not cut it to six.
    // Selecting all frees the whole room, so XYZ fits.
    const Case cases[] = {
        {"typing stops at six", "", type("ABCDEFGHIJ"), "ABCDEF"},
        {"a paste is cut to the room left", "ABC", paste("0123456789"), "ABC012"},
        {"a long program text takes nothing more", longName, type("X"), longName},
        {"a long program text can be shortened", longName,
         [](QComboBox* box) { QTest::keyClick(box, Qt::Key_Backspace); }, longName.chopped(1)},
        {"replacing a long program text", longName,
         [](QComboBox* box) {
             QTest::keySequence(box, QKeySequence::SelectAll);
             QTest::keyClicks(box, "XYZ");
         },
         "XYZ"},
        {"a program text untouched", longName, [](QComboBox*) {}, longName},
    };
    ShowMainWindow();
    QComboBox* box = Form1->ComboBox1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        box->setEditText(c.programText);
        c.userAction(box);
        EXPECT_EQ(box->currentText(), c.expected);
    }

    // An entry the user picks shows whole.
    box->clear();
    box->addItems({"CC_QR", longName});
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(box->currentText(), longName);

    // So a name typed by hand can never pass Connect.
    box->setEditText("");
    // Only the first six characters, AC_P_2, get into the box, far below the 16 that Connect asks
    // for.
    QTest::keyClicks(box, "AC_P_200601010000_200601020000");
    messages_->shown.clear();
    Form1->Button1->click();
    EXPECT_EQ(messages_->Errors(), Names{"Invalid name of WinCC Database"});
    EXPECT_FALSE(Form2->isVisible());
}

TEST_F(MainWindowTest, ConnectNeedsSixteenCharactersAndHandsTheNameUnchangedToTheViewer) {
    struct Case {
        QString name;
        bool opens;
    };
    // Only the length decides. The third name has no complete time suffix, yet it opens because
    // the trailing blank makes 16; trimming the text would turn it away.
    const Case cases[] = {
        {"AC_P_2006010100", false},  // 15
        {"", false},
        {"AC_P_2006010100 ", true},  // 16, the blank included
        {kSegment1, true},
    };
    ShowMainWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        messages_->shown.clear();
        // A known title, so that a refused name can be seen to have left the viewer untouched.
        Form2->setWindowTitle("Form2");
        Form1->ComboBox1->setEditText(c.name);
        Form1->Button1->click();
        // One of the two windows is visible, never both: the main window hides when the viewer
        // opens and stays when the name is refused.
        EXPECT_EQ(Form2->isVisible(), c.opens);
        EXPECT_EQ(Form1->isVisible(), !c.opens);
        if (c.opens) {
            EXPECT_EQ(Form2->windowTitle(), c.name);
            EXPECT_TRUE(messages_->shown.empty());
            // Brings the main window back for the next case.
            Form2->close();
        } else {
            EXPECT_EQ(Form2->windowTitle(), "Form2");
            EXPECT_EQ(messages_->shown,
                      (std::vector<Shown>{{true, "Invalid name of WinCC Database"}}));
        }
    }
}

TEST_F(MainWindowTest, ReturningFromTheViewerNeitherResetsNorListsAgain) {
    ShowMainWindow();
    // The same instance in lower case: it still connects, but the text differs from the default,
    // so a reset would show.
    const std::string edited = RewriteDataSource(kDefaultMain, ".\\wincc");
    Form1->Edit1->setText(QString::fromStdString(edited));
    Form1->Button3->click();
    OpenViewer(kSegment1);
    Form2->close();
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_EQ(Text(Form1->Edit1), edited);
    // The return activates the window again. A new class listing would replace these six entries,
    // and the chosen text with them.
    EXPECT_EQ(Items(Form1->ComboBox1), kCatalogue);
    EXPECT_EQ(Text(Form1->ComboBox1), kSegment1);
    EXPECT_EQ(Text(Form1->Label1), "6");
    EXPECT_TRUE(messages_->shown.empty());
}

TEST_F(MainWindowTest, AnActivationAfterAShortConnectionStringPutsTheDefaultsBack) {
    ShowMainWindow();
    // Short enough to count as unusable at the next activation, which then restores both strings;
    // compare the full string in the test above, which survives.
    Form1->Edit1->setText("Provider");
    Form1->Edit2->setText("x");
    // The click fails, but it leaves the unfiltered query in the main command, and the activation
    // after the viewer runs that query again.
    Form1->Button3->click();
    EXPECT_EQ(messages_->Plain(), Names{"Database Connection Failed."});
    // Needs no working connection string: the name alone opens the viewer, and closing it causes
    // the activation under test.
    OpenViewer(kSegment1);
    Form2->close();
    EXPECT_EQ(Text(Form1->Edit1), kDefaultMain);
    EXPECT_EQ(Text(Form1->Edit2), kDefaultProvider);
    // The classes of what the main command holds: the last find button's query.
    EXPECT_EQ(Items(Form1->ComboBox1),
              (Names{"master", "AC_P", "CC_QR", "AC_P", "CC_Runtime", "Other"}));
    EXPECT_EQ(Text(Form1->Label1), "6");
}

// Names made of segment suffixes alone have the empty class name. Only the unfiltered
// query lists them, which a class listing runs when an activation finds the main
// connection unusable after "Find All Databases".
class ClassListingTest : public MainWindowTest, public ::testing::WithParamInterface<int> {
  protected:
    struct Case {
        const char* name;
        Names catalogue;
        Names classes;
        std::string text;
    };
    static const Case kCases[];

    // SetUp of the base class calls this, so the catalogue of the current case is in place before
    // any window is shown.
    Names Catalogue() const override { return kCases[GetParam()].catalogue; }
};

// In the first case the three names give the classes empty, AC_P, empty. A class is listed when it
// differs from the one before it, and the first is treated as if an empty one came before: the
// leading empty class is dropped, the last is kept. In the second case nothing is left to list.
const ClassListingTest::Case ClassListingTest::kCases[] = {
    {"an empty class first is not listed, after another class it is",
     {"_200601010000", "AC_P_200601010000", "_200601020000_200601030000"},
     {"AC_P", ""},
     "AC_P"},
    {"no entry at all leaves the text empty", {"_200601010000"}, {}, ""},
};

TEST_P(ClassListingTest, ListsNeighbouringClassesOnce) {
    const Case& c = kCases[GetParam()];
    SCOPED_TRACE(c.name);
    ShowMainWindow();
    Form1->ComboBox1->setEditText("AC_P_200601010000");
    // A short string and a click on Button3 set up the unfiltered listing that closing the viewer
    // then runs.
    Form1->Edit1->setText("Provider");
    Form1->Button3->click();
    // The name need not be in the catalogue, and in the second case it is not. It has 17
    // characters, enough for Connect.
    OpenViewer("AC_P_200601010000");
    Form2->close();
    EXPECT_EQ(Items(Form1->ComboBox1), c.classes);
    EXPECT_EQ(Text(Form1->ComboBox1), c.text);
    // Again databases are counted, not classes: 3 for two entries in the first case, 1 for none in
    // the second.
    EXPECT_EQ(Text(Form1->Label1), std::to_string(c.catalogue.size()));
}

// The range excludes its end, so this gives the indexes 0 and 1. It has to follow the size of
// kCases: a further case would not run, and a larger end would read past the array.
INSTANTIATE_TEST_SUITE_P(EmptyClassNames, ClassListingTest, ::testing::Range(0, 2));

TEST_F(MainWindowTest, ClosingTheViewerBringsBackTheMainWindowAndOnlyClosingThatEndsTheLoop) {
    ShowMainWindow();
    OpenViewer(kSegment1);
    EXPECT_FALSE(Form1->isVisible());

    // Runs the real loop: a quit caused by closing the viewer would end it before the
    // second step.
    QObject steps;
    bool mainWindowBackWhileRunning = false;
    QTimer::singleShot(0, &steps, [&] {
        Form2->close();
        // The second step waits for another pass of the event loop, which happens only if closing
        // the viewer did not end it.
        QTimer::singleShot(0, &steps, [&] {
            mainWindowBackWhileRunning = Form1->isVisible() && !Form2->isVisible();
            Form1->close();
        });
    });
    // A guard against hanging: if closing the main window does not end the loop, exec() returns 99
    // and the check for 0 fails.
    QTimer::singleShot(10000, &steps, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(mainWindowBackWhileRunning);
}

TEST_F(MainWindowTest, EnterAndEscRunFindWinCCDataBasesUnlessAButtonHasTheFocus) {
    struct Case {
        const char* name;
        // Plain functions, called when the key is sent, so each case looks up its widget on the
        // form then.
        QWidget* (*target)();
        Qt::Key key;
        Names expected;
    };
    const Case cases[] = {
        {"Esc in Edit1", []() -> QWidget* { return Form1->Edit1; }, Qt::Key_Escape,
         kWinCCDatabases},
        {"Enter in Edit1", []() -> QWidget* { return Form1->Edit1; }, Qt::Key_Return,
         kWinCCDatabases},
        {"keypad Enter in Edit2", []() -> QWidget* { return Form1->Edit2; }, Qt::Key_Enter,
         kWinCCDatabases},
        {"Enter in the database box", []() -> QWidget* { return Form1->ComboBox1; }, Qt::Key_Return,
         kWinCCDatabases},
        {"Esc in the database box", []() -> QWidget* { return Form1->ComboBox1; }, Qt::Key_Escape,
         kWinCCDatabases},
        {"Enter in the engine list", []() -> QWidget* { return Form1->ComboBox2; }, Qt::Key_Return,
         kWinCCDatabases},
        {"Enter on Button4 presses Button4",
         []() -> QWidget* { return Form1->Button4; },
         Qt::Key_Return,
         {"AC_P", "CC_QR"}},
    };
    ShowMainWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the list to the whole catalogue, which differs from every expected result; a key
        // that did nothing would be noticed.
        Form1->Button3->click();
        ASSERT_EQ(Items(Form1->ComboBox1), kCatalogue);
        // Key_Enter is the keypad key and is sent with the keypad modifier, as a real keyboard
        // does.
        QTest::keyClick(c.target(), c.key,
                        c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(Items(Form1->ComboBox1), c.expected);
    }
    EXPECT_TRUE(messages_->shown.empty());
}

}  // namespace
}  // namespace verlanto
