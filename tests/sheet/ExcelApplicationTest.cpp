// The spreadsheet stand-in: cells written through ActiveCell, Range, Value and Next, the
// sheet's bounds, the saved file (where, under which name, never over another file) and
// the program that opens it.
#include <gtest/gtest.h>
#include <locale.h>

#include <QDateTime>
#include <QFile>
#include <QStandardPaths>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "datasource/Value.h"
#include "tests/sheet/SheetFile.h"
#include "tests/sheet/SheetTesting.h"
#include "tests/support/ProgramLocale.h"

namespace verlanto {
namespace {

std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// A failed ASSERT_TRUE returns from this helper only, so the calling test records the failure but
// goes on.
void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    ASSERT_TRUE(out.good()) << path;
}

// A file that cannot be opened reads as an empty string, so callers should compare with content
// that is not empty.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Expects `action` to throw E with a message containing every one of `parts`.
template <class E>
void ExpectError(const std::function<void()>& action, std::initializer_list<std::string> parts) {
    // Only E is caught. An exception of another type leaves the helper and fails the test through
    // the framework, so the type is checked as well as the text.
    try {
        action();
        ADD_FAILURE() << "no error";
    } catch (const E& e) {
        for (const auto& part : parts) {
            EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
    }
}

TEST(ExcelApplication, SavesUnderTheClassAndTheTimeFreezesTheHeaderAndOpensTheFileOnce) {
    SheetFixture f;
    f.excel.Connect();
    f.excel.Workbooks().Add(Value(), 0);
    ExcelRange cell = f.excel.ActiveCell();
    EXPECT_EQ(cell.Address(), "A1");
    cell.Value(xlRangeValueDefault, "Timestamp");
    // Next leaves the cell it is called on alone and returns its right neighbour, so walking along
    // a row needs the assignment.
    cell = cell.Next();
    EXPECT_EQ(cell.Address(), "B1");
    cell.Value(xlRangeValueDefault, "Flow");
    f.excel.Range("A2").Value(xlRangeValueDefault, "plain");
    EXPECT_TRUE(f.opener->opened.empty());
    EXPECT_TRUE(f.Files().empty()) << "nothing is saved before the workbook is shown";

    // Showing the workbook is what saves and opens it. The second call and the Disconnect after it
    // must do neither again, hence exactly one opened path below.
    f.excel.Visible(0, true);
    f.excel.Visible(0, true);
    f.excel.Disconnect();

    ASSERT_EQ(f.opener->opened.size(), 1u);
    const std::string path = f.opener->opened[0];
    EXPECT_EQ(path, f.excel.SavedPath());
    EXPECT_EQ(std::filesystem::path(path).parent_path().string(), f.folder);
    // The pattern matches the whole name, so a numbered variant such as " (2)" in a fresh folder
    // would fail here.
    EXPECT_TRUE(std::regex_match(
        FileName(path), std::regex(R"(CC_Plant_04_10_12_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.xlsx)")))
        << path;
    EXPECT_EQ(f.Files(), std::vector<std::string>{FileName(path)}) << "no temporary file is left";

    const SheetFile sheet = ReadSheetFile(path);
    EXPECT_EQ(sheet.At("A1")->text, "Timestamp");
    EXPECT_EQ(sheet.At("B1")->text, "Flow");
    EXPECT_EQ(sheet.At("A2")->text, "plain");
    EXPECT_EQ(sheet.paneState, "frozen");
    // One frozen row and no frozen column leave A2 as the first cell that scrolls.
    EXPECT_EQ(sheet.paneRows, 1);
    EXPECT_EQ(sheet.paneColumns, 0);
    EXPECT_EQ(sheet.paneTopLeft, "A2");
}

TEST(ExcelApplication, NeverSavesOverAnotherFile) {
    SheetFixture f;
    f.excel.Connect();
    f.excel.Workbooks().Add(Value(), 0);
    f.excel.ActiveCell().Value(xlRangeValueDefault, "new");
    // The name carries the second the workbook was added: this one or the one before.
    std::filesystem::create_directories(f.folder);
    // The clock is read after the workbook was added, and a second may have passed in between.
    // With the workbook added at 10:00:05 and the clock read at 10:00:06, only the names for the
    // second before collide, so both seconds are blocked.
    const QDateTime now = QDateTime::currentDateTime();
    std::vector<std::string> taken;
    for (const QDateTime& time : {now, now.addSecs(-1)}) {
        const std::string base =
            f.folder + "/CC_Plant_04_10_12_" + time.toString("yyyy-MM-dd_HH-mm-ss").toStdString();
        // The plain name and the " (2)" name are both taken, which forces the search for a free
        // name on to " (3)".
        for (const std::string& path : {base + ".xlsx", base + " (2).xlsx"}) {
            WriteFile(path, "someone else's");
            taken.push_back(path);
        }
    }
    f.excel.Visible(0, true);

    const std::string saved = f.excel.SavedPath();
    EXPECT_TRUE(saved.ends_with(" (3).xlsx")) << saved;
    for (const auto& path : taken) EXPECT_EQ(ReadFile(path), "someone else's") << path;
    EXPECT_EQ(ReadSheetFile(saved).At("A1")->text, "new");
}

TEST(ExcelApplication, NamesTheFileSafely) {
    const struct {
        const char* name;
        std::string workbookName;
        // Only the beginning is compared because the time follows it. The last underscore is the
        // one before the date: "CC\xff" becomes "CC_" plus that separator, and 300 letters are cut
        // to 100 before it is added.
        std::string start;
    } cases[] = {
        {"PathSeparators", "CC/../etc\\x", "CC_.._etc_x_"},
        {"ReservedCharacters", "a:b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h_"},
        {"ControlCharacters", "a\tb\nc", "a_b_c_"},
        {"LeadingDots", "..hidden", "hidden_"},
        {"Empty", "", "Workbook_"},
        {"NotUtf8", "CC\xff", "CC__"},
        {"Cyrillic", "Архив", "Архив_"},
        {"Long", std::string(300, 'x'), std::string(100, 'x') + "_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fixture of its own, so exactly one file is expected in its folder.
        SheetFixture f;
        f.excel.SetWorkbookName(c.workbookName);
        f.excel.Connect();
        f.excel.Workbooks().Add(Value(), 0);
        f.excel.Visible(0, true);
        ASSERT_EQ(f.Files().size(), 1u);
        // Separators and dots in the workbook name must not move the file out of the output
        // folder: "CC/../etc\x" stays a single file name.
        EXPECT_EQ(std::filesystem::path(f.excel.SavedPath()).parent_path().string(), f.folder);
        EXPECT_TRUE(FileName(f.excel.SavedPath()).starts_with(c.start)) << f.excel.SavedPath();
    }
}

TEST(ExcelApplication, AFailureToSaveNamesTheFileAndOpensNothing) {
    SheetFixture f;
    // A plain file stands where a parent folder would be needed. Like /proc and /sys in the table,
    // it stops folder creation without relying on permission bits, which would not hold back a
    // test run as root.
    const std::string notAFolder = f.dir.path().toStdString() + "/file";
    WriteFile(notAFolder, "");
    const struct {
        const char* name;
        std::string folder;
    } cases[] = {
        {"FileInPlaceOfTheFolder", notAFolder + "/Verlanto"},
        {"FolderWhereNoneCanBeMade", "/proc/verlanto-none/Verlanto"},
        {"ReadOnlyFileSystem", "/sys/Verlanto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same application serves all the cases, so this also shows that it can connect and
        // add a workbook again after a failed save.
        f.excel.SetOutputFolder(c.folder);
        f.excel.Connect();
        f.excel.Workbooks().Add(Value(), 0);
        f.excel.ActiveCell().Value(xlRangeValueDefault, "lost?");
        ExpectError<std::runtime_error>(
            [&] { f.excel.Visible(0, true); },
            {"could not be saved", c.folder + "/CC_Plant_04_10_12_", ".xlsx"});
        // The path is set only by a save that succeeded; after a failure there is no file to point
        // to.
        EXPECT_TRUE(f.excel.SavedPath().empty());
        f.excel.Visible(0, true);  // the workbook is gone; nothing more happens
        f.excel.Disconnect();
    }
    EXPECT_TRUE(f.opener->opened.empty());
}

// The workbook's numbers are written in the C locale; the user's locale must be in place
// again after every call, whether it wrote the file, failed, or threw.
struct LocaleBackCase {
    const char* locale;
    const char* decimalPoint;  // the C library's, for everything else the program formats
    friend void PrintTo(const LocaleBackCase& c, std::ostream* os) { *os << c.locale; }
};

class LocaleAfterWriting : public test::LocaleTest<LocaleBackCase> {};

TEST_P(LocaleAfterWriting, IsTheUsersAgainAfterEveryCall) {
    // Called with a null locale, uselocale reports the thread's current locale without changing
    // it.
    const locale_t before = uselocale(static_cast<locale_t>(nullptr));
    // Checks both the thread's locale handle and the decimal point that the C library really uses,
    // since a restored handle is what formatting elsewhere depends on.
    const auto expectUsers = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), before);
        EXPECT_STREQ(std::localeconv()->decimal_point, GetParam().decimalPoint);
    };
    expectUsers("before");
    SheetFixture f;
    f.excel.Connect();
    f.excel.Workbooks().Add(Value(), 0);
    expectUsers("added");
    f.excel.Range("A1").Value(xlRangeValueDefault, "Flow");
    // "8.4" is a number where the decimal point is used and "8,4" where the comma is, so under
    // each of the tested locales at least one of the two cells takes the path that writes numbers.
    f.excel.Range("A2").Value(xlRangeValueDefault, "8.4");
    f.excel.Range("B2").Value(xlRangeValueDefault, "8,4");
    f.excel.Range("A3").Value(xlRangeValueDefault, "1");
    expectUsers("written");
    // Two refusals with different causes: 40,000 characters are more than a cell holds, and A2
    // comes too late because row 3 was already written. Both throw from within a write, where a
    // locale switched for writing could be left behind.
    ExpectError<std::runtime_error>(
        [&] { f.excel.Range("A4").Value(xlRangeValueDefault, std::string(40'000, 'x')); }, {"A4"});
    ExpectError<std::runtime_error>([&] { f.excel.Range("A2").Value(xlRangeValueDefault, "1"); },
                                    {"A2"});
    expectUsers("refused");
    f.excel.Visible(0, true);
    expectUsers("saved");
    // Makes sure that the file does contain numbers; otherwise the locale checks would pass
    // without testing anything.
    EXPECT_GT(ReadSheetFile(f.excel.SavedPath()).numbersChecked, 0u);

    // The second workbook fails in the save itself, the third is dropped by Disconnect with a
    // number already written. Both ways out must restore the locale too.
    f.excel.SetOutputFolder("/proc/verlanto-none/Verlanto");
    f.excel.Workbooks().Add(Value(), 0);
    f.excel.Range("A2").Value(xlRangeValueDefault, "2.5");
    ExpectError<std::runtime_error>([&] { f.excel.Visible(0, true); }, {"could not be saved"});
    expectUsers("not saved");
    f.excel.Workbooks().Add(Value(), 0);
    f.excel.Range("A2").Value(xlRangeValueDefault, "2.5");
    f.excel.Disconnect();
    expectUsers("abandoned");
}

INSTANTIATE_TEST_SUITE_P(Locales, LocaleAfterWriting,
                         ::testing::Values(LocaleBackCase{test::kLocaleC, "."},
                                           LocaleBackCase{test::kLocaleGerman, ","},
                                           LocaleBackCase{test::kLocaleUnitedStates, "."}),
                         test::LocaleCaseName());

TEST(ExcelApplication, AWorkbookNeverShownLeavesNoFile) {
    SheetFixture f;
    f.excel.Connect();
    f.excel.Workbooks().Add(Value(), 0);
    f.excel.ActiveCell().Value(xlRangeValueDefault, "draft");
    f.excel.Disconnect();
    EXPECT_TRUE(f.Files().empty());
    EXPECT_TRUE(f.opener->opened.empty());
    // Disconnect ends the session, so even asking for the active cell is an error until Connect is
    // called again.
    ExpectError<std::runtime_error>([&] { f.excel.ActiveCell(); }, {"not connected"});

    // Abandoned workbooks, dropped or replaced, keep no file open.
    const auto descriptors = [] {
        // Iterating over the folder opens a descriptor of its own, but it does so in both counts
        // and cancels out.
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    const auto before = descriptors();
    // Each round abandons two workbooks, one replaced by the second Add and one dropped by
    // Disconnect. If each kept a single descriptor, the count would be 40 higher after 20 rounds.
    for (int i = 0; i < 20; ++i) {
        f.excel.Connect();
        f.excel.Workbooks().Add(Value(), 0);
        f.excel.Range("A2").Value(xlRangeValueDefault, "draft");
        f.excel.Workbooks().Add(Value(), 0);
        f.excel.Range("A2").Value(xlRangeValueDefault, "draft");
        f.excel.Disconnect();
    }
    EXPECT_EQ(descriptors(), before);
    EXPECT_TRUE(f.Files().empty());
}

TEST(ExcelApplication, RowsAreWrittenInOrder) {
    SheetFixture f;
    f.excel.Connect();
    f.excel.Workbooks().Add(Value(), 0);
    // Within a row the columns may come in any order; C3 before A3 is fine. Only going back to an
    // earlier row is refused.
    f.excel.Range("C3").Value(xlRangeValueDefault, "c3");
    f.excel.Range("A3").Value(xlRangeValueDefault, "a3");  // the same row, any column
    ExpectError<std::runtime_error>([&] { f.excel.Range("B2").Value(xlRangeValueDefault, "late"); },
                                    {"B2", "after row 3", "row by row"});
    f.excel.Range("A5").Value(xlRangeValueDefault, "a5");
    f.excel.Visible(0, true);

    const SheetFile sheet = ReadSheetFile(f.excel.SavedPath());
    // The skipped row 4 does not appear in the file, and the refused write to B2 left no row 2
    // behind.
    EXPECT_EQ(sheet.rows, (std::vector<std::int64_t>{3, 5}));
    EXPECT_EQ(sheet.At("B2"), nullptr);
    EXPECT_EQ(sheet.At("A3")->text, "a3");
    EXPECT_EQ(sheet.At("C3")->text, "c3");
}

TEST(ExcelApplication, CellsOutsideTheSheetAreRefused) {
    SheetFixture f;
    // The limits are given as rows, then columns: this sheet ends at B3, small enough to reach
    // both edges.
    f.excel.SetLimits({3, 2});
    f.excel.Connect();
    f.excel.Workbooks().Add(Value(), 0);
    ExcelRange cell = f.excel.ActiveCell();
    cell.Value(xlRangeValueDefault, "a1");
    cell = cell.Next();
    cell.Value(xlRangeValueDefault, "b1");
    cell = cell.Next();  // asking for the cell past the last column is no error yet
    // The cell is C1 here, one past the last column. Next stays there instead of moving on to D1,
    // so the address in the error remains the first one outside the sheet.
    EXPECT_EQ(cell.Next().Address(), "C1");
    ExpectError<ESheetLimit>([&] { cell.Value(xlRangeValueDefault, "c1"); },
                             {"C1", "at most 2 columns"});
    f.excel.Range("A3").Value(xlRangeValueDefault, "a3");
    // Unlike Next, Range checks the bounds at once and throws before any value is given.
    ExpectError<ESheetLimit>([&] { f.excel.Range("A4"); }, {"A4", "at most 3 rows"});
    ExpectError<ESheetLimit>([&] { f.excel.Range("C1"); }, {"C1", "at most 2 columns"});
    f.excel.Visible(0, true);
    const SheetFile sheet = ReadSheetFile(f.excel.SavedPath());
    // A1, B1 and A3 remain; the refused cells added nothing, and the workbook could still be saved
    // after the errors.
    EXPECT_EQ(sheet.cells.size(), 3u);
}

TEST(ExcelApplication, TheRealSheetEndsAtXFD1048576) {
    SheetFixture f;
    EXPECT_EQ(f.excel.Limits().rows, 1'048'576);
    EXPECT_EQ(f.excel.Limits().columns, 16'384);
    f.excel.Connect();
    f.excel.Workbooks().Add(Value(), 0);
    // Column letters count in base 26 with A as 1: XFD is 24 * 676 + 6 * 26 + 4 = 16,384, the last
    // column. XFE below is 16,385.
    f.excel.Range("XFD1").Value(xlRangeValueDefault, "last column");
    ExpectError<ESheetLimit>([&] { f.excel.Range("XFD1").Next().Value(xlRangeValueDefault, "x"); },
                             {"XFE1", "16,384 columns"});
    ExpectError<ESheetLimit>([&] { f.excel.Range("A1048577"); }, {"A1048577", "1,048,576 rows"});
    f.excel.Range("XFD1048576").Value(xlRangeValueDefault, "last cell");
    f.excel.Visible(0, true);
    const SheetFile sheet = ReadSheetFile(f.excel.SavedPath());
    EXPECT_EQ(sheet.At("XFD1")->text, "last column");
    EXPECT_EQ(sheet.At("XFD1048576")->text, "last cell");
}

TEST(ExcelApplication, TextsReachTheSheetAsTheyWereGiven) {
    const struct {
        const char* name;
        std::string given;
        // Differs from the given text only where that is not valid UTF-8. Each offending byte
        // becomes one U+FFFD: two for "\xff\xfe", three for the encoded surrogate, one for the
        // sequence cut off after "\xD0".
        std::string kept;
    } cases[] = {
        {"Formula", "=1+1", "=1+1"},
        {"Apostrophe", "'007", "'007"},
        {"Blanks", "  a  b  ", "  a  b  "},
        {"Markup", "<b>&amp;</b>", "<b>&amp;</b>"},
        {"ControlCharacter", "a\x01z", "a\x01z"},
        {"CarriageReturn", "line\r\nnext", "line\r\nnext"},
        // Written unescaped, the sheet would read this as the letter A.
        {"EscapeLookalike", "x_x0041_y", "x_x0041_y"},
        {"Cyrillic", "Давление", "Давление"},
        {"NotUtf8", "bad\xff\xfe!", "bad\uFFFD\uFFFD!"},
        {"CutSequence", "end\xD0", "end\uFFFD"},
        {"Surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"LongestText", std::string(32'767, 'x'), std::string(32'767, 'x')},
    };
    SheetFixture f;
    f.excel.Connect();
    f.excel.Workbooks().Add(Value(), 0);
    // Every text goes into a row of its own in rising order, because a row that lies behind the
    // last one written is refused.
    std::int64_t row = 1;
    for (const auto& c : cases) {
        f.excel.Range("A" + std::to_string(row++)).Value(xlRangeValueDefault, c.given);
    }
    // After twelve texts this is A13. 32,768 characters are one more than the longest text
    // accepted above, so the two cases pin down the limit from both sides.
    ExpectError<std::runtime_error>(
        [&] {
            f.excel.Range("A" + std::to_string(row))
                .Value(xlRangeValueDefault, std::string(32'768, 'x'));
        },
        {"at most 32,767 characters", "32,768"});
    f.excel.Visible(0, true);

    const SheetFile sheet = ReadSheetFile(f.excel.SavedPath());
    row = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SheetCell* cell = sheet.At("A" + std::to_string(row++));
        ASSERT_NE(cell, nullptr);
        // The type matters as much as the text: "=1+1" has to arrive as a string, not as a formula
        // that would be calculated.
        EXPECT_EQ(cell->type, SheetCell::Type::String);
        EXPECT_EQ(cell->text, c.kept);
    }
}

TEST(ExcelApplication, MisuseIsAnError) {
    SheetFixture f;
    // The steps follow the order of calls that is needed: Connect, then Add, then cells. Each one
    // is tried too early first and must say what is missing.
    ExpectError<std::runtime_error>([&] { f.excel.Workbooks().Add(Value(), 0); },
                                    {"not connected"});
    f.excel.Connect();
    ExpectError<std::runtime_error>([&] { f.excel.ActiveCell(); }, {"No workbook"});
    ExpectError<std::runtime_error>([&] { f.excel.Workbooks().Add(Value::Text("Book.xltx"), 0); },
                                    {"templates"});
    f.excel.Workbooks().Add(Value(), 0);
    // ActiveCell itself works by now; the error comes from the data type, for which the other
    // calls pass xlRangeValueDefault.
    ExpectError<std::runtime_error>([&] { f.excel.ActiveCell().Value(11, "x"); }, {"data type 11"});
    for (const char* address : {"", "A", "1", "1A", "A0", "A1B", "A-1", "AAAAA1", "A12345678901"}) {
        SCOPED_TRACE(address);
        // Text that is no address must be told apart from an address outside the sheet. That holds
        // for "AAAAA1" and "A12345678901" as well, although they have the shape of letters
        // followed by digits.
        try {
            f.excel.Range(address);
            ADD_FAILURE() << "no error";
        } catch (const ESheetLimit& e) {
            ADD_FAILURE() << "an address that is none is no limit: " << e.what();
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("no cell address"), std::string::npos) << e.what();
        }
    }
    // Lower-case letters are accepted, and the address is reported in capitals.
    EXPECT_EQ(f.excel.Range("b7").Address(), "B7");
    f.excel.Visible(0, true);
    // Once shown, the workbook is finished: further cells are refused, and the error names the
    // file it was saved to.
    ExpectError<std::runtime_error>([&] { f.excel.Range("A2"); }, {f.excel.SavedPath()});
}

// Sets an environment variable for one scope.
class EnvironmentScope {
  public:
    EnvironmentScope(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned. had_ keeps a variable that was set but empty apart from one that was not set,
        // so the destructor can restore either state.
        if (const char* old = std::getenv(name)) previous_ = old, had_ = true;
        setenv(name, value.c_str(), 1);
    }
    ~EnvironmentScope() {
        if (had_)
            setenv(name_, previous_.c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the scope; the callers pass string
    // literals.
    const char* name_;
    std::string previous_;
    bool had_ = false;
};

TEST(ExcelApplication, SavesInTheVerlantoFolderOfTheUsersDocuments) {
    // Declared before the two scopes and therefore destroyed after them: the environment is
    // restored before the folder it points to is removed.
    QTemporaryDir home;
    const std::string homePath = home.path().toStdString();
    const EnvironmentScope homeScope("HOME", homePath);
    const EnvironmentScope configScope("XDG_CONFIG_HOME", homePath + "/.config");
    // Without a user-dirs.dirs file the folder is Documents below HOME.
    EXPECT_EQ(DocumentsFolder(), homePath + "/Documents");

    std::filesystem::create_directories(homePath + "/.config");
    WriteFile(homePath + "/.config/user-dirs.dirs",
              "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    // The same process sees the new setting, so the folder is looked up afresh on each call, with
    // $HOME in the entry expanded.
    EXPECT_EQ(DocumentsFolder(), homePath + "/Dokumente");

    const auto opener = std::make_shared<RecordingOpener>();
    ExcelApplication excel(opener);
    excel.SetWorkbookName("CC");
    excel.Connect();
    excel.Workbooks().Add(Value(), 0);
    excel.Visible(0, true);
    // Neither Dokumente nor the Verlanto folder in it exists before this point; saving creates
    // both.
    EXPECT_EQ(std::filesystem::path(excel.SavedPath()).parent_path().string(),
              homePath + "/Dokumente/Verlanto");
    EXPECT_TRUE(std::filesystem::exists(excel.SavedPath()));
}

bool WaitFor(const std::string& path) {
    // Polls for up to 400 * 50 ms = 20 seconds. The file is looked for once more after the loop,
    // so one that appears during the last sleep still counts.
    for (int i = 0; i < 400 && !std::filesystem::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::filesystem::exists(path);
}

TEST(DesktopOpener, StartsTheProgramWithTheFileAndDoesNotWaitForIt) {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    // The program holds on until the test lets it go, then says which file it got. Were it
    // waited for, Open would return only after it gave up, and "finished" would exist.
    const std::string script =
        "i=0; while [ ! -e '" + root +
        "/release' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done; printf '%s' \"$1\" > '" +
        root + "/finished.tmp'; mv '" + root + "/finished.tmp' '" + root + "/finished'";
    // With sh -c, the argument after the script becomes $0. "opener" fills that place, so the path
    // that Open adds arrives as $1. The script writes to a temporary name and renames it, so that
    // "finished" never shows up half written.
    DesktopOpener opener("sh", {"-c", script, "opener"});
    // The space in the name shows that the path is passed as one argument and not split by a
    // shell.
    opener.Open(root + "/CC 2004.xlsx");
    EXPECT_FALSE(std::filesystem::exists(root + "/finished")) << "Open waited for the program";
    WriteFile(root + "/release", "");
    ASSERT_TRUE(WaitFor(root + "/finished"));
    EXPECT_EQ(ReadFile(root + "/finished"), root + "/CC 2004.xlsx");
}

TEST(DesktopOpener, AProgramThatCannotBeStartedIsAnError) {
    DesktopOpener opener("/nonexistent/xdg-open");
    // A program that does not exist must be reported by Open itself, even though Open does not
    // wait for programs that do start.
    ExpectError<std::runtime_error>(
        [&] { opener.Open("/tmp/CC.xlsx"); },
        {"/tmp/CC.xlsx", "/nonexistent/xdg-open", "could not be started"});
}

}  // namespace
}  // namespace verlanto
