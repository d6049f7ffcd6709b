// The three views and the CSV export against real station directories.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/ConnectionStrings.h"
#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/DataSet.h"
#include "datasource/Errors.h"
#include "datasource/OleDateTime.h"
#include "export/CsvExport.h"
#include "platform/TextFileWriter.h"
#include "station/Station.h"
#include "tests/support/ProgramLocale.h"
#include "tests/support/StationFixture.h"
#include "viewer/ArchiveViews.h"
#include "viewer/Progress.h"
#include "viewer/ResultTable.h"

namespace verlanto {
namespace {

// This request yields one tag's values over a span far wider than the March 2024 times used below.
// PlainView sends it as it is. The wide views also receive it, but their tables hold tags that it
// doesn't name, so their contents don't come from this text.
const char* const kAll = "TAG:R,1,1980-01-01 00:00:00,2099-01-01 00:00:00";

// Keeps each position in call order, repeats included, so a test can compare the whole movement of
// the bar and not just where it ends.
struct RecordingProgress : ProgressSink {
    std::vector<int> positions;
    void SetPosition(int position) override { positions.push_back(position); }
};

// Base for the view tests. One set of archive objects and one table serve every view run within a
// test, so a second view meets whatever the first left behind; several tests depend on that.
class ViewsTest : public test::StationFixture {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        RegisterEmbeddedStation();
    }

    ViewInputs Inputs(const std::string& className, const std::string& request = kAll) const {
        return {kDefaultMainConnectionString, kDefaultProviderConnectionString, className, request,
                nullptr};
    }

    // All test times lie in March 2024, so only the day of the month varies. Hours use the 24-hour
    // clock: Time(12, 13, 5) is 12 March, 13:05:00.
    static double Time(int day, int hour, int minute = 0, int second = 0) {
        return EncodeOleDate({2024, 3, day, hour, minute, second, 0});
    }

    // A wide table as rows of texts, so that tables from different routes compare.
    static std::vector<std::string> Rows(const ClientDataSet& table) {
        std::vector<std::string> rows;
        for (std::int64_t r = 0; r < table.RecordCount(); ++r) {
            std::string row;
            for (int c = 0; c < table.ColumnCount(); ++c) {
                // A null cell becomes "-", so a missing value can't be mistaken for a number or an
                // empty text. A row whose last tag has no value reads "2024-03-02 01:01:00|31|-".
                row += (c ? "|" : "") +
                       (table.IsNull(r, c) ? std::string("-") : table.ValueAt(r, c).AsText());
            }
            rows.push_back(row);
        }
        return rows;
    }

    static std::vector<std::string> Names(const ClientDataSet& table) {
        std::vector<std::string> names;
        for (int c = 0; c < table.ColumnCount(); ++c) names.push_back(table.Column(c).name);
        return names;
    }

    // Members are constructed in the order they are declared. command_ takes connection_, and
    // archive_ takes the three above it, so moving archive_ up would pass it objects that aren't
    // constructed yet.
    Connection connection_;
    Command command_{connection_};
    DataSet dataSet_;
    ArchiveObjects archive_{connection_, command_, dataSet_};
    // Kept outside archive_ because it is the views' output: it stays filled between calls, which
    // lets tests check whether a later view replaced it or left it alone.
    ClientDataSet table_;
};

TEST_F(ViewsTest, PlainViewAppendsEveryRowOfEveryClassDatabaseInOrder) {
    // Two tags and two lists of times: the first database holds three time stamps and the second
    // two.
    CreateClass("CC_PLANT_TEST_0001", 2,
                {EvenTimes(Time(1, 0), 3, 60), EvenTimes(Time(2, 0), 2, 60)});
    PlainView(Inputs("CC_PLANT_TEST_0001"), archive_, table_);
    EXPECT_EQ(Names(table_),
              (std::vector<std::string>{"ValueID", "TimeStamp", "RealValue", "Quality", "Flags"}));
    EXPECT_EQ(table_.Column(1).type, FieldType::DateTime);
    // Three rows plus two. The class holds ten values over both tags, but the request selects a
    // single tag, so only five arrive.
    ASSERT_EQ(table_.RecordCount(), 5);
    EXPECT_EQ(table_.Float(0, 2), 1.0);     // database 0, tag 1, row 0
    // Rows 0 to 2 come from the first database, so row 3 is the first one appended from the
    // second. The 1000 in the generated value identifies the database.
    EXPECT_EQ(table_.Float(3, 2), 1001.0);  // database 1, tag 1, row 0
    // A view that succeeds closes the connection behind it; one whose request fails doesn't, as
    // the next test relies on.
    EXPECT_FALSE(connection_.Connected());
    EXPECT_EQ(command_.CommandText(), kAll);
}

TEST_F(ViewsTest, PlainViewKeepsTheTableWhenThereAreNoClassDatabasesOrTheFirstRequestFails) {
    CreateClass("CC_PLANT_TEST_0001", 1, {EvenTimes(Time(1, 0), 2, 60)});
    PlainView(Inputs("CC_PLANT_TEST_0001"), archive_, table_);
    // For the plain view, a class without databases is no error: it returns normally and the
    // earlier two rows remain. The wide views throw in the same situation.
    PlainView(Inputs("CC_NO_SUCH_CLASS_0"), archive_, table_);
    EXPECT_EQ(table_.RecordCount(), 2);
    // The words in place of the times make the provider reject the request. The error must surface
    // before the table is cleared, or the user would lose the result already on display.
    EXPECT_THROW(
        PlainView(Inputs("CC_PLANT_TEST_0001", "TAG:R,1,yesterday,today"), archive_, table_),
        EOleException);
    EXPECT_EQ(table_.RecordCount(), 2);
    // The failed request left the connection open; the next view still works.
    PlainView(Inputs("CC_PLANT_TEST_0001"), archive_, table_);
    // Two and not four: rows are appended across the databases of one view, but each new view
    // replaces the previous result.
    EXPECT_EQ(table_.RecordCount(), 2);
}

TEST_F(ViewsTest, ThePlainViewShowsANullValueAsAnEmptyCell) {
    CreateClass("CC_PLANT_TEST_0001", 1, {EvenTimes(Time(1, 0), 3, 60)},
                [](int, int, std::size_t row) {
                    // Row 0 yields 0.0 and row 1 yields null, so the checks below also show that a
                    // stored zero isn't taken for a missing value. The explicit optional type
                    // gives both branches of the conditional a common type.
                    return row == 1 ? std::nullopt : std::optional<double>(row);
                });
    PlainView(Inputs("CC_PLANT_TEST_0001"), archive_, table_);
    EXPECT_FALSE(table_.IsNull(0, 2));
    EXPECT_TRUE(table_.IsNull(1, 2));
}

TEST_F(ViewsTest, BothWideRoutesBuildTheSameTable) {
    CreateClass("CC_PLANT_TEST_0001", 3,
                {EvenTimes(Time(1, 0), 4, 10), EvenTimes(Time(2, 0), 3, 10)});
    WideViewSlow(Inputs("CC_PLANT_TEST_0001"), archive_, table_);
    // Copied out as texts because the other route fills the same table_ next.
    const auto slow = Rows(table_);
    AlignmentReport report;
    RecordingProgress progress;
    WideViewFast(Inputs("CC_PLANT_TEST_0001"), archive_, table_, &progress, report);
    EXPECT_EQ(Rows(table_), slow);
    EXPECT_EQ(Names(table_), (std::vector<std::string>{"Timestamp", "Tag_1", "Tag_2", "Tag_3"}));
    // Four rows plus three. This has to be an ASSERT, since the next line indexes element 4, the
    // first row of the second database.
    ASSERT_EQ(slow.size(), 7u);
    EXPECT_EQ(slow[4], "2024-03-02 00:00:00|1001|1002|1003");
    EXPECT_TRUE(report.Empty());
    EXPECT_EQ(report.Message(), "");
}

TEST_F(ViewsTest, TagsAreRequestedByValueIdNotByPosition) {
    auto archive = Station().CreateArchiveDatabase("CC_PLANT_TEST_0001_202403010000_202403020000");
    // The gaps matter: a route that asked for tags 1, 2 and 3 by position would find none of
    // these.
    const std::int64_t ids[] = {5, 9, 12};
    // The trailing blanks are stored in the archive but must be gone from the column names checked
    // below.
    for (auto id : ids) archive->AddTag(id, "Tag" + std::to_string(id) + "  ");
    for (int row = 0; row < 2; ++row) {
        // Each value tells its tag and row: id 9 at row 1 gives 91. A mixed-up column or row
        // therefore shows in the compared text.
        for (auto id : ids) archive->AddRow(id, Time(1, 1, row), id * 10.0 + row);
    }
    archive->Finish();
    for (int route = 0; route < 2; ++route) {
        AlignmentReport report;
        if (route == 0) {
            WideViewSlow(Inputs("CC_PLANT_TEST_0001"), archive_, table_);
        } else {
            // The progress sink is optional; the buffered route must also work with a null one.
            WideViewFast(Inputs("CC_PLANT_TEST_0001"), archive_, table_, nullptr, report);
        }
        EXPECT_EQ(Names(table_), (std::vector<std::string>{"Timestamp", "Tag5", "Tag9", "Tag12"}));
        EXPECT_EQ(Rows(table_), (std::vector<std::string>{"2024-03-01 01:00:00|50|90|120",
                                                          "2024-03-01 01:01:00|51|91|121"}))
            << "route " << route;
    }
}

TEST_F(ViewsTest, AnEmptyTagListGivesTheTimestampColumnAloneAndSendsNoRequest) {
    Station().CreateArchiveDatabase("CC_PLANT_TEST_0001_202403010000_202403020000")->Finish();
    Station().CreateArchiveDatabase("CC_PLANT_TEST_0001_202403020000_202403030000")->Finish();
    EXPECT_EQ(WideViewSlow(Inputs("CC_PLANT_TEST_0001"), archive_, table_), 0);
    EXPECT_EQ(Names(table_), std::vector<std::string>{"Timestamp"});
    AlignmentReport report;
    RecordingProgress progress;
    WideViewFast(Inputs("CC_PLANT_TEST_0001"), archive_, table_, &progress, report);
    EXPECT_EQ(table_.RecordCount(), 0);
    // Each database still moves the bar once when it has no tags, so two databases give 50 and
    // 100, and the bar reaches its end even though there is nothing to load.
    EXPECT_EQ(progress.positions, (std::vector<int>{50, 100}));
    EXPECT_EQ(command_.CommandText(), "");
}

TEST_F(ViewsTest, TheBufferedRouteMovesTheBarByTheSharesRoundedHalfToEven) {
    std::vector<std::vector<double>> times;
    for (int d = 0; d < 4; ++d) times.push_back(EvenTimes(Time(1 + d, 0), 2, 60));
    CreateClass("CC_PLANT_TEST_0001", 3, times);
    AlignmentReport report;
    RecordingProgress progress;
    WideViewFast(Inputs("CC_PLANT_TEST_0001"), archive_, table_, &progress, report);
    // Four databases with three tags each give 4 * (3 + 1) = 16 steps of 6.25. Half to even turns
    // 12.5 into 12 and 62.5 into 62, but 37.5 into 38 and 87.5 into 88. Rounding applies to the
    // running total: adding a rounded 6 each time would end at 96.
    EXPECT_EQ(progress.positions,
              (std::vector<int>{6, 12, 19, 25, 31, 38, 44, 50, 56, 62, 69, 75, 81, 88, 94, 100}));
    EXPECT_EQ(table_.RecordCount(), 8);
}

// Tag 2 has one value too many in the first database and one too few in the second.
class MisalignedClass : public ViewsTest {
  protected:
    // The tens digit identifies the source: 10 and 20 are tags 1 and 2 in the first database, 30
    // and 40 the same tags in the second. Tag 2 has 4 + 1 values against 3 + 2 rows, so the totals
    // agree and only a comparison per database reveals the mismatch.
    void SetUp() override {
        ViewsTest::SetUp();
        auto a = Station().CreateArchiveDatabase("CC_PLANT_TEST_0001_202403010000_202403020000");
        auto b = Station().CreateArchiveDatabase("CC_PLANT_TEST_0001_202403020000_202403030000");
        for (auto* db : {a.get(), b.get()}) {
            db->AddTag(1, "First");
            db->AddTag(2, "Second");
        }
        for (int k = 0; k < 3; ++k) a->AddRow(1, Time(1, 1, k), 10 + k);
        // The fourth value, 23 at 01:03, has no counterpart in tag 1, whose three time stamps form
        // the rows of this database.
        for (int k = 0; k < 4; ++k) a->AddRow(2, Time(1, 1, k), 20 + k);
        for (int k = 0; k < 2; ++k) b->AddRow(1, Time(2, 1, k), 30 + k);
        b->AddRow(2, Time(2, 1, 0), 40);
        a->Finish();
        b->Finish();
    }
};

TEST_F(MisalignedClass, TheBufferedRouteDropsSurplusValuesLeavesMissingCellsEmptyAndReportsBoth) {
    AlignmentReport report;
    WideViewFast(Inputs("CC_PLANT_TEST_0001"), archive_, table_, nullptr, report);
    // Each database is aligned on its own, so the surplus 23 is dropped at the end of the first
    // and can't shift the second: 40 stays beside 30, at its own time. The last row lacks a value
    // for tag 2 and stays null.
    EXPECT_EQ(Rows(table_),
              (std::vector<std::string>{"2024-03-01 01:00:00|10|20", "2024-03-01 01:01:00|11|21",
                                        "2024-03-01 01:02:00|12|22", "2024-03-02 01:00:00|30|40",
                                        "2024-03-02 01:01:00|31|-"}));
    // Both entries concern the same tag: a mismatch is recorded once for each database in which it
    // occurs.
    ASSERT_EQ(report.tags.size(), 2u);
    EXPECT_EQ(report.droppedValues, 1);
    EXPECT_EQ(report.emptyCells, 1);
    const std::string message = report.Message();
    EXPECT_NE(message.find("CC_PLANT_TEST_0001_202403010000_202403020000: 'Second' (ValueID 2) 4 "
                           "values for 3 rows"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("1 surplus values were dropped, 1 cells were left empty"),
              std::string::npos);
}

TEST_F(MisalignedClass, TheRowByRouteRoutePairsByPositionAndOverwritesTheLastRowWithSurplus) {
    // This route returns no report, and since five values meet five rows, no empty cell hints at
    // the shift. The value 23, recorded on 1 March at 01:03, ends up beside 2 March 01:00.
    WideViewSlow(Inputs("CC_PLANT_TEST_0001"), archive_, table_);
    // Tag 2: 20, 21, 22 to rows 1-3, its fourth value 23 to row 4 (pushing B's one
    // down), B's 40 to row 5, which was the last row.
    EXPECT_EQ(Rows(table_),
              (std::vector<std::string>{"2024-03-01 01:00:00|10|20", "2024-03-01 01:01:00|11|21",
                                        "2024-03-01 01:02:00|12|22", "2024-03-02 01:00:00|30|23",
                                        "2024-03-02 01:01:00|31|40"}));
}

TEST_F(ViewsTest, AWideViewOfAClassWithoutDatabasesStopsBeforeTouchingTheTable) {
    CreateClass("CC_PLANT_TEST_0001", 1, {EvenTimes(Time(1, 0), 2, 60)});
    PlainView(Inputs("CC_PLANT_TEST_0001"), archive_, table_);
    EXPECT_THROW(WideViewSlow(Inputs("CC_NO_SUCH_CLASS_0"), archive_, table_), EDatabaseError);
    // Five columns are the plain view's layout. A wide view that had begun to rebuild the table
    // before throwing would have changed that count.
    EXPECT_EQ(table_.ColumnCount(), 5);
    EXPECT_EQ(table_.RecordCount(), 2);
}

class CsvTest : public ViewsTest {
  protected:
    // Exports one class to a file under the fixture's root and returns its exact bytes. If the
    // export or Close throws, the exception passes to the caller and out keeps its old value.
    std::string ExportToString(const std::string& className, CsvExportResult* out = nullptr) {
        const auto file = Root() / "out.csv";
        {
            TextFileWriter writer(file);
            const CsvExportResult result = ExportCsv(Inputs(className), archive_, writer, nullptr);
            // Closed explicitly so that buffered text reaches the file before it is read back, and
            // so that a failure in doing so surfaces as an exception here.
            writer.Close();
            if (out) *out = result;
        }
        // Binary mode keeps CR LF as written, so the tests can compare line ends too.
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// The time text follows the user's regional formats; the value texts and the header are
// the file's own and the same under every locale.
struct CsvLocaleCase {
    const char* locale;
    const char* afternoon;  // 12 March 2024, 13:05:00
    const char* midnight;   // 13 March 2024
    // GoogleTest finds this by argument-dependent lookup and uses it to show a case by its locale
    // name instead of a dump of the struct's bytes.
    friend void PrintTo(const CsvLocaleCase& c, std::ostream* os) { *os << c.locale; }
};

class CsvUnderLocale : public CsvTest, public ::testing::WithParamInterface<CsvLocaleCase> {
  protected:
    // As a member it is constructed before SetUp runs and lives until the fixture is destroyed, so
    // it spans the creation of the archive as well as the export.
    test::ProgramLocale locale_{GetParam().locale};
};

TEST_P(CsvUnderLocale, WritesTheHeaderAndOneLinePerTimeStampWithCrLf) {
    const CsvLocaleCase& c = GetParam();
    auto a = Station().CreateArchiveDatabase("CC_PLANT_TEST_0001_202403010000_202403020000");
    // The two names cover the quoting rules: a comma forces quotes, and inner quotes are doubled
    // within a quoted field. Trailing blanks are trimmed before quoting.
    a->AddTag(1, "Flow, inlet  ");
    a->AddTag(2, "Say \"hi\"");
    a->AddRow(1, Time(12, 13, 5, 0), 1.5);
    a->AddRow(2, Time(12, 13, 5, 0), -0.001);
    a->AddRow(1, Time(13, 0), 0.0);
    a->AddRow(2, Time(13, 0), std::nullopt);
    a->Finish();
    CsvExportResult result;
    // Non-negative values carry a blank where the minus sign would stand, and a null leaves its
    // field empty after the comma. The decimal mark stays a point under each locale, because a
    // decimal comma would split the field. A time of exactly midnight is written as the date
    // alone.
    EXPECT_EQ(ExportToString("CC_PLANT_TEST_0001", &result),
              "Timestamp,\"Flow, inlet\",\"Say \"\"hi\"\"\"\r\n" + std::string(c.afternoon) +
                  ", 1.50000000000000E+0000,-1.00000000000000E-0003\r\n" + c.midnight +
                  ", 0.00000000000000E+0000,\r\n");
    // Counts the time stamps written, without the header line.
    EXPECT_EQ(result.rows, 2);
    EXPECT_TRUE(result.report.Empty());
}

// Each locale adds its own difficulty: German reverses the date order, the United States uses a
// 12-hour clock with PM, Finnish puts points between hours and minutes, and the last has a comma
// inside the date.
INSTANTIATE_TEST_SUITE_P(
    Locales, CsvUnderLocale,
    ::testing::Values(
        CsvLocaleCase{test::kLocaleC, "2024-03-12 13:05:00", "2024-03-13"},
        CsvLocaleCase{test::kLocaleGerman, "12.03.2024 13:05:00", "13.03.2024"},
        CsvLocaleCase{test::kLocaleUnitedStates, "03/12/2024 01:05:00 PM", "03/13/2024"},
        CsvLocaleCase{"fi_FI.UTF-8", "12.03.2024 13.05.00", "13.03.2024"},
        // A comma in the short date: quoted, so the values keep their columns.
        CsvLocaleCase{"ar_EG.UTF-8", "\"12 03, 2024 01:05:00 PM\"", "\"13 03, 2024\""}),
    test::LocaleCaseName());

TEST_F(CsvTest, AnEmptyTagListWritesTheHeaderAlone) {
    Station().CreateArchiveDatabase("CC_PLANT_TEST_0001_202403010000_202403020000")->Finish();
    EXPECT_EQ(ExportToString("CC_PLANT_TEST_0001"), "Timestamp\r\n");
}

// Every system error gets the code and text of what it means, and any other its own
// number: never the text of another cause whose code happens to be the same number.
TEST(InOutError, NamesTheCauseOrTheSystemsOwnNumber) {
    struct Case {
        const char* name;
        int systemError;
        int code;
        std::string text;
    };
    const Case cases[] = {
        {"NoSuchFile", ENOENT, kFileNotFound, "File not found"},
        {"PathThroughAFile", ENOTDIR, kInvalidFilename, "Invalid filename"},
        {"NameTooLong", ENAMETOOLONG, kInvalidFilename, "Invalid filename"},
        {"NameNotEncodable", EILSEQ, kInvalidFilename, "Invalid filename"},
        {"ProcessOutOfDescriptors", EMFILE, kTooManyOpenFiles, "Too many open files"},
        {"SystemOutOfDescriptors", ENFILE, kTooManyOpenFiles, "Too many open files"},
        {"NoPermission", EACCES, kFileAccessDenied, "File access denied"},
        {"NotAllowed", EPERM, kFileAccessDenied, "File access denied"},
        {"ReadOnlyFileSystem", EROFS, kFileAccessDenied, "File access denied"},
        {"ADirectory", EISDIR, kFileAccessDenied, "File access denied"},
        {"ARunningProgram", ETXTBSY, kFileAccessDenied, "File access denied"},
        {"NoSpace", ENOSPC, kDiskFull, "Disk full"},
        {"QuotaExceeded", EDQUOT, kDiskFull, "Disk full"},
        {"FileTooLarge", EFBIG, kDiskFull, "Disk full"},
        // Numbers that are codes of other causes: EIO is 5, ENETUNREACH 101, ESRCH 3,
        // EINTR 4.
        {"InputOutput", EIO, kOtherInOutError, "I/O error " + std::to_string(EIO)},
        {"NetworkUnreachable", ENETUNREACH, kOtherInOutError,
         "I/O error " + std::to_string(ENETUNREACH)},
        {"NoSuchProcess", ESRCH, kOtherInOutError, "I/O error " + std::to_string(ESRCH)},
        {"Interrupted", EINTR, kOtherInOutError, "I/O error " + std::to_string(EINTR)},
        {"StaleHandle", ESTALE, kOtherInOutError, "I/O error " + std::to_string(ESTALE)},
        {"InvalidArgument", EINVAL, kOtherInOutError, "I/O error " + std::to_string(EINVAL)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mapping is checked by itself first, then again through the exception, which must
        // carry the same code.
        EXPECT_EQ(InOutCodeOf(c.systemError), c.code);
        try {
            ThrowInOutError(c.systemError, "/data/out.csv");
        } catch (const EInOutError& e) {
            EXPECT_EQ(std::string(e.what()), c.text + " (/data/out.csv)");
            EXPECT_EQ(e.Code(), c.code);
            // Several system errors share one code, such as EACCES, EPERM and EROFS. Keeping the
            // original number in the exception preserves the distinction.
            EXPECT_EQ(e.SystemError(), c.systemError);
        }
    }
}

TEST_F(CsvTest, FileErrorsCarryThePlatformTexts) {
    struct Case {
        const char* name;
        std::filesystem::path file;
        int code;
        std::string text;
    };
    const auto readOnly = Root() / "read-only";
    std::filesystem::create_directory(readOnly);
    ::chmod(readOnly.c_str(), 0555);
    // The temporary stream is destroyed at the end of this statement, so the file exists and is
    // closed before a case uses it as if it were a folder.
    std::ofstream(Root() / "plain-file") << "x";
    // Opening a socket's name fails with ENXIO, an error of none of the named causes.
    const auto socketPath = Root() / "socket";
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, because sun_path is a fixed array that must also hold the terminating null
    // copied by the strcpy below. The ASSERT leaves the test before that copy if the path is too
    // long.
    ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    // Binding is enough to create the socket's name in the file system; no connection is ever
    // accepted.
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    std::vector<Case> cases = {
        {"MissingFolder", Root() / "missing" / "out.csv", kFileNotFound, "File not found"},
        {"NameTooLong", Root() / std::string(300, 'x'), kInvalidFilename, "Invalid filename"},
        {"PathThroughAFile", Root() / "plain-file" / "out.csv", kInvalidFilename,
         "Invalid filename"},
        {"AFolder", Root(), kFileAccessDenied, "File access denied"},
        // Refused even to root, who passes a read-only directory.
        {"KernelFile", "/sys/kernel/notes", kFileAccessDenied, "File access denied"},
        {"Socket", socketPath, kOtherInOutError, "I/O error " + std::to_string(ENXIO)},
    };
    // Root isn't held back by permission bits, so the read-only folder would accept the file and
    // the case would fail for the wrong reason.
    if (::geteuid() != 0) {
        cases.push_back(
            {"ReadOnlyFolder", readOnly / "out.csv", kFileAccessDenied, "File access denied"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The file is opened by the constructor, so the error has to come from there, before
            // anything is written. Reaching the next line means that the open succeeded.
            TextFileWriter writer(c.file);
            ADD_FAILURE() << c.file;
        } catch (const EInOutError& e) {
            EXPECT_EQ(std::string(e.what()), c.text + " (" + c.file.string() + ")");
            EXPECT_EQ(e.Code(), c.code);
        }
    }
    ::close(listening);
    ::chmod(readOnly.c_str(), 0755);
}

TEST_F(CsvTest, AFullDiskIsReportedAtTheWriteThatFailed) {
    // On Linux /dev/full opens normally but fails each write with ENOSPC. The first ten characters
    // fit into the limit of 16; the second ten make 20, so data has to go to the device and the
    // error appears.
    TextFileWriter writer("/dev/full", 16);
    EXPECT_THROW(
        {
            writer.Write("0123456789");
            writer.Write("0123456789");
        },
        EInOutError);
    try {
        // Close must throw as well: after a failed write it may not return as though the file were
        // complete.
        writer.Close();
        ADD_FAILURE();
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Code(), kDiskFull);
        EXPECT_EQ(e.SystemError(), ENOSPC);
        EXPECT_EQ(std::string(e.what()), "Disk full (/dev/full)");
    }
}

}  // namespace
}  // namespace verlanto
