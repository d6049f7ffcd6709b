// The export's formats and layouts against real station directories: the default file
// is the one "Export to CSV" writes, reading ahead gives the bytes of reading in turn,
// the long format loses no value, and time alignment puts every value on its stamp.
#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "app/ConnectionStrings.h"
#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/DataSet.h"
#include "datasource/Errors.h"
#include "datasource/OleDateTime.h"
#include "datasource/Provider.h"
#include "export/CsvExport.h"
#include "export/ExcelExport.h"
#include "export/ExportErrors.h"
#include "export/ExportJob.h"
#include "export/LongExport.h"
#include "export/TextSink.h"
#include "export/WideRows.h"
#include "platform/Regional.h"
#include "platform/TextFileWriter.h"
#include "sheet/DocumentOpener.h"
#include "sheet/ExcelApplication.h"
#include "sheet/Sheet.h"
#include "station/Station.h"
#include "station/StationArchive.h"
#include "tests/support/RegionalScope.h"
#include "tests/support/StationFixture.h"
#include "viewer/ArchiveViews.h"
#include "viewer/DisplayFormatter.h"
#include "viewer/Progress.h"
#include "viewer/ResultTable.h"

namespace verlanto {
namespace {

namespace fs = std::filesystem;

// Runs exports over station directories written for the test and compares the bytes that come out.
// A test creates archive databases, then either runs an ExportJob through RunExportJob and reads
// the file back, or calls an exporter with a ClassSelection and a StringSink. The text is set
// against literal lines or against the text of another route to the same data. Regional settings,
// the provider registry and the fixture's archive objects are shared state, so tests switch them
// in a scope or set them anew. kGerman is the contrast to the default settings, with day-first
// dates.
const RegionalSettings kGerman{"dd.MM.yyyy", "HH:mm:ss", ":", ".", ","};

// Keeps the positions in the order they arrive, repeats included, so that two runs can be compared
// step by step.
struct RecordingProgress : ProgressSink {
    std::vector<int> positions;
    void SetPosition(int position) override { positions.push_back(position); }
};

// Collects what is written, as a file would hold it.
struct StringSink : TextSink {
    std::string text;
    // Writers get the same string each time and append to it; it is not emptied between commits,
    // so it ends up holding the whole export. Commit has nothing to do here, and the sinks derived
    // below override it to fail at a chosen point.
    std::string& Buffer() override { return text; }
    void Commit() override {}
};

class ExportFormatsTest : public test::StationFixture {
  protected:
    // The base fixture is set up first. Registering the embedded station for each test puts its
    // provider back under the name that some tests below give to a provider of their own.
    void SetUp() override {
        StationFixture::SetUp();
        RegisterEmbeddedStation();
    }

    static double Time(int day, int hour, int minute = 0, int second = 0, int ms = 0) {
        return EncodeOleDate({2024, 3, day, hour, minute, second, ms});
    }

    // The default request spans 1980 to 2099 and so covers the rows of the tests here, which lie
    // in March 2024.
    static ViewInputs Inputs(
        const std::string& className,
        const std::string& request = "TAG:R,1,1980-01-01 00:00:00,2099-01-01 00:00:00") {
        return {kDefaultMainConnectionString, kDefaultProviderConnectionString, className, request,
                nullptr};
    }

    // Finds the class databases and reads the tags once, so a test can run several exports from
    // one selection, or change the order of its databases first.
    static ClassSelection Selection(const ViewInputs& inputs) {
        ClassSelection selection;
        selection.databases = ClassDatabasesOf(inputs);
        selection.tags = ReadClassTags(selection.databases, inputs.mainConnectionString);
        return selection;
    }

    static std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The request stays empty and requestGiven keeps its default, so the job composes its request
    // from begin and end. Jobs of one test share the file job.out, and a later run replaces what
    // an earlier one wrote.
    ExportJob Job(const std::string& className) const {
        ExportJob job;
        job.inputs = Inputs(className, "");
        job.output = (Root() / "job.out").string();
        return job;
    }

    std::string RunToText(const ExportJob& job, ExportSummary* summary = nullptr) {
        const ExportSummary result = RunExportJob(job, nullptr);
        if (summary) *summary = result;
        return Read(job.output);
    }

    // Tag 2 has one value too many in the first database and one too few in the second.
    void CreateMisalignedClass() {
        auto a = Station().CreateArchiveDatabase("CC_TEST_0001_202403010000_202403020000");
        auto b = Station().CreateArchiveDatabase("CC_TEST_0001_202403020000_202403030000");
        for (auto* db : {a.get(), b.get()}) {
            db->AddTag(1, "First");
            db->AddTag(2, "Second");
        }
        // First has 3 values against 4 of Second in the one database, and 2 against 1 in the
        // other, so the k-th rows of the two tags stop pairing up in opposite directions.
        for (int k = 0; k < 3; ++k) a->AddRow(1, Time(1, 1, k), 10 + k);
        for (int k = 0; k < 4; ++k) a->AddRow(2, Time(1, 1, k), 20 + k);
        for (int k = 0; k < 2; ++k) b->AddRow(1, Time(2, 1, k), 30 + k);
        b->AddRow(2, Time(2, 1, 0), 40);
        a->Finish();
        b->Finish();
    }

    // The order of declaration matters: command_ refers to connection_, and archive_ refers to the
    // three before it, so they must be built earlier and destroyed later.
    Connection connection_;
    Command command_{connection_};
    DataSet dataSet_;
    ArchiveObjects archive_{connection_, command_, dataSet_};
};

TEST_F(ExportFormatsTest, TheDefaultJobWritesTheBytesOfExportToCsv) {
    CreateClass("CC_TEST_0002", 3, {EvenTimes(Time(1, 0), 4, 10), EvenTimes(Time(2, 0), 3, 10)});
    CreateMisalignedClass();
    for (const auto& [name, settings] :
         {std::pair{"C", RegionalSettings{}}, std::pair{"German", kGerman}}) {
        SCOPED_TRACE(name);
        const RegionalScope regional(settings);
        for (const char* className : {"CC_TEST_0001", "CC_TEST_0002"}) {
            SCOPED_TRACE(className);
            ExportJob job = Job(className);
            // With requestGiven set, the job sends this text as it stands, the same request the
            // viewer's export gets below.
            job.requestGiven = true;
            job.inputs.request = "TAG:R,1,1980-01-01 00:00:00,2099-01-01 00:00:00";
            ExportSummary summary;
            const std::string tool = RunToText(job, &summary);

            const fs::path viewer = Root() / "viewer.csv";
            CsvExportResult result;
            {
                // The inner block closes and destroys the writer before the file is read, so
                // nothing waits in a buffer.
                TextFileWriter file(viewer);
                result = ExportCsv(job.inputs, archive_, file, nullptr);
                file.Close();
            }
            EXPECT_EQ(tool, Read(viewer));
            EXPECT_EQ(summary.lines, result.rows);
            EXPECT_EQ(summary.report.Message(), result.report.Message());
        }
    }
    // The viewer's default request when none is given.
    EXPECT_EQ(JobRequest(Job("CC_TEST_0001"), 0, TomorrowOleDate()), DefaultRequestText());
}

TEST_F(ExportFormatsTest, ReadingAheadGivesTheBytesAndTheBarOfReadingInTurn) {
    // The large class's shape (4 databases x 200 tags, rows in time order with every tag
    // interleaved) with few rows, some nulls and a tag that misses its last rows.
    std::vector<std::vector<double>> times;
    for (int d = 0; d < 4; ++d) times.push_back(EvenTimes(Time(1 + d, 0), 12, 10));
    CreateClass("CC_LARGE_SHAPE", 200, times, [](int d, int tag, std::size_t row) {
        // Tag and row decide where a value is lacking: tag 3 in row 2 gives 21 + 2 = 23 and so
        // none. The others come out distinct, such as 1005.003 for tag 5, row 3 of the second
        // database, so a value in the wrong place shows.
        if ((tag * 7 + row) % 23 == 0) return std::optional<double>();
        if (tag == 200 && d == 2 && row >= 10) return std::optional<double>();
        return std::optional<double>(d * 1000 + tag + row * 0.001);
    });
    const ViewInputs inputs = Inputs("CC_LARGE_SHAPE");
    const ClassSelection selection = Selection(inputs);
    ASSERT_EQ(selection.tags.size(), 200u);

    struct Route {
        const char* name;
        std::function<std::string(ReadMode, ProgressSink*)> run;
    };
    const auto wide = [&](RowAlignment align, bool hold) {
        // align and hold are captured by value because they are parameters of the outer lambda and
        // are gone when the returned one runs. The rest are locals of the test, which outlive the
        // routes.
        return [&, align, hold](ReadMode mode, ProgressSink* progress) {
            StringSink sink;
            const CsvExportResult result =
                ExportCsv(inputs, selection, archive_, sink, progress, {align, hold, mode});
            // The report is appended so that two runs with equal lines but different reports do
            // not pass as equal.
            return sink.text + result.report.Message();
        };
    };
    const Route routes[] = {
        {"wide by position", wide(RowAlignment::Position, false)},
        {"wide by time", wide(RowAlignment::Time, false)},
        {"wide by time, held", wide(RowAlignment::Time, true)},
        {"long",
         [&](ReadMode mode, ProgressSink* progress) {
             StringSink sink;
             ExportLongCsv(inputs, selection, archive_, sink, progress, mode);
             return sink.text;
         }},
        {"View All (Fast)",
         [&](ReadMode mode, ProgressSink* progress) {
             ClientDataSet table;
             AlignmentReport report;
             // This route fills a table instead of writing text. Nulls are spelled "-" so that a
             // null cell and an empty one differ in the comparison.
             WideViewFast(inputs, archive_, table, progress, report, mode);
             std::string rows;
             for (std::int64_t r = 0; r < table.RecordCount(); ++r) {
                 for (int c = 0; c < table.ColumnCount(); ++c) {
                     rows += (table.IsNull(r, c) ? "-" : table.ValueAt(r, c).AsText()) + "|";
                 }
                 rows += "\n";
             }
             return rows + report.Message();
         }},
    };
    // The provider reads a database this small whole, unless told to read any database in
    // two parts at once, as it reads large ones.
    auto inParts =
        std::make_shared<StationArchiveProvider>(StationArchiveProvider::kDefaultMemoryBudget, 2);
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        // From the second route on, the one before has left inParts registered; the reference run
        // has to use the provider that reads a small database whole.
        RegisterEmbeddedStation();
        RecordingProgress inTurnBar;
        const std::string inTurn = route.run(ReadMode::InTurn, &inTurnBar);
        EXPECT_GT(inTurn.size(), 10000u);
        for (const auto& [how, mode, parts] :
             {std::tuple{"reading ahead", ReadMode::Ahead, false},
              std::tuple{"reading ahead, each database in two parts", ReadMode::Ahead, true},
              std::tuple{"reading in turn, each database in two parts", ReadMode::InTurn, true}}) {
            SCOPED_TRACE(how);
            // The run without parts comes first in the list, because once inParts is registered it
            // stays for the rest of the route.
            if (parts) ProviderRegistry::Instance().Register("WinCCOLEDBProvider.1", inParts);
            RecordingProgress bar;
            const std::string text = route.run(mode, &bar);
            EXPECT_TRUE(text == inTurn) << "the routes differ";
            EXPECT_EQ(bar.positions, inTurnBar.positions);
            EXPECT_EQ(bar.positions.back(), 100);
            // The caller's archive objects end as reading in turn leaves them.
            EXPECT_FALSE(connection_.Connected());
            EXPECT_NE(command_.CommandText().find("TAG:R,200,"), std::string::npos);
        }
    }
    // Two of the three runs per route use inParts, each reads 4 databases, and there are 5 routes:
    // 40 loads in two parts. A smaller count would mean that some run did not split and so tested
    // nothing new.
    EXPECT_EQ(inParts->Stats().splitLoads, 2 * 4 * std::int64_t(std::size(routes)));
}

// An export that stops while the next database is being read (its output failed, or its
// user stopped it) leaves nothing behind that upsets the next one.
TEST_F(ExportFormatsTest, AnExportStoppedWhileReadingAheadLeavesTheNextOneWhole) {
    std::vector<std::vector<double>> times;
    for (int d = 0; d < 3; ++d) times.push_back(EvenTimes(Time(1 + d, 0), 40, 10));
    CreateClass("CC_STOPPED", 50, times);
    const ViewInputs inputs = Inputs("CC_STOPPED");
    const ClassSelection selection = Selection(inputs);
    StringSink whole;
    ExportCsv(inputs, selection, archive_, whole, nullptr, {});

    ProviderRegistry::Instance().Register(
        "WinCCOLEDBProvider.1",
        std::make_shared<StationArchiveProvider>(StationArchiveProvider::kDefaultMemoryBudget, 2));
    struct StoppingSink : StringSink {
        std::size_t rows = 0, stopAt = 0;
        void Commit() override {
            if (++rows == stopAt) throw std::runtime_error("stopped");
        }
    };
    // A database has 40 stamps, so 1 and 30 stop within the first one, 41 about where it ends and
    // 100 in the third.
    for (const std::size_t stopAt : {1, 30, 41, 100}) {
        SCOPED_TRACE("stopped at row " + std::to_string(stopAt));
        StoppingSink stopping;
        stopping.stopAt = stopAt;
        EXPECT_THROW(ExportCsv(inputs, selection, archive_, stopping, nullptr, {}),
                     std::runtime_error);
        // The same archive objects serve again after the exception, so the stopped export must
        // have left them fit for use.
        StringSink again;
        ExportCsv(inputs, selection, archive_, again, nullptr, {});
        EXPECT_TRUE(again.text == whole.text) << "the export differs after a stopped one";
    }
}

TEST_F(ExportFormatsTest, AFailureWhileReadingAheadComesAfterTheDatabasesBeforeIt) {
    const auto databases = CreateClass(
        "CC_TEST_0003", 2,
        {EvenTimes(Time(1, 0), 3, 60), EvenTimes(Time(2, 0), 2, 60), EvenTimes(Time(3, 0), 2, 60)});
    // The third database is no database at all.
    const fs::path third = Root() / "WINCC" / (databases[2] + ".db");
    fs::remove(third);
    std::ofstream(third) << std::string(4096, 'x');
    for (const ReadMode mode : {ReadMode::InTurn, ReadMode::Ahead}) {
        StringSink sink;
        const ViewInputs inputs = Inputs("CC_TEST_0003");
        // Reading ahead may meet the broken database while rows of the earlier ones are still to
        // be written, and has to hold the error back until they are. Should Selection itself
        // throw, the count below would find no lines.
        EXPECT_THROW(ExportCsv(inputs, Selection(inputs), archive_, sink, nullptr,
                               {RowAlignment::Position, false, mode}),
                     EOleException);
        // The header and the five rows of the first two databases.
        EXPECT_EQ(std::count(sink.text.begin(), sink.text.end(), '\n'), 6);
    }
}

TEST_F(ExportFormatsTest, TheLongFormatWritesEveryValueWithItsQualityAndFlags) {
    auto db = Station().CreateArchiveDatabase("CC_LONG_202403010000_202403020000");
    // The trailing blanks of the name are dropped in the output and its comma calls for quotes;
    // the quotes inside the next name are doubled. Idle gets no rows and so no lines.
    db->AddTag(1, "Flow, inlet  ");
    db->AddTag(2, "Say \"hi\"");
    db->AddTag(3, "Idle");
    // Longer than most names: lines are then written another way.
    db->AddTag(4, "Line 4 / Pump station north / discharge pressure");
    const double t0 = Time(15, 12, 1, 0), t1 = Time(15, 12, 1, 0, 250);
    db->AddRow(1, t0, 1.5, 192, 0);
    db->AddRow(2, t0, 100, 0, 2);
    // Rows at t1 arrive as tags 1, 2, 1, but the file sorts a stamp's lines by tag and keeps the
    // order of arrival within one: 1e+23, then -inf, then the null of tag 2.
    db->AddRow(1, t1, 1e23, 192, 65536);
    db->AddRow(2, t1, std::nullopt, 8, 0);
    // The quality is 2 to the 32nd, one more than 32 bits can hold, and the flags are negative;
    // both must come through unchanged.
    db->AddRow(1, t1, -std::numeric_limits<double>::infinity(), 4294967296LL, -1);
    db->AddRow(2, Time(15, 13), std::numeric_limits<double>::infinity());
    db->AddRow(4, Time(15, 13), 2.5, 0, 3);
    db->AddRow(2, Time(15, 13, 0, 1), -0.001);
    db->Finish();
    // The null keeps its line, with an empty value field beside quality 8. Rows added without
    // quality and flags come out as 0,0.
    const std::string expected =
        "Timestamp,Tag,Value,Quality,Flags\r\n"
        "2024-03-15T12:01:00.000Z,\"Flow, inlet\",1.5,192,0\r\n"
        "2024-03-15T12:01:00.000Z,\"Say \"\"hi\"\"\",100,0,2\r\n"
        "2024-03-15T12:01:00.250Z,\"Flow, inlet\",1e+23,192,65536\r\n"
        "2024-03-15T12:01:00.250Z,\"Flow, inlet\",-inf,4294967296,-1\r\n"
        "2024-03-15T12:01:00.250Z,\"Say \"\"hi\"\"\",,8,0\r\n"
        "2024-03-15T13:00:00.000Z,\"Say \"\"hi\"\"\",inf,0,0\r\n"
        "2024-03-15T13:00:00.000Z,Line 4 / Pump station north / discharge pressure,2.5,0,3\r\n"
        "2024-03-15T13:00:01.000Z,\"Say \"\"hi\"\"\",-0.001,0,0\r\n";
    // Neither the regional formats nor reading ahead change a byte.
    for (const auto& settings : {RegionalSettings{}, kGerman}) {
        const RegionalScope regional(settings);
        ExportJob job = Job("CC_LONG");
        job.format = ExportFormat::Long;
        ExportSummary summary;
        EXPECT_EQ(RunToText(job, &summary), expected);
        EXPECT_EQ(summary.lines, 8);
        EXPECT_TRUE(summary.report.Empty());
    }
}

// The long format's lines are formatted on a thread of their own while the caller writes
// the blocks before: the bytes are those of formatting in turn, and a failure of the
// output in any block stops both threads with nothing left running.
TEST_F(ExportFormatsTest, LongLinesFormattedBesideTheWritingAreTheLinesFormattedInTurn) {
    // Databases of about 1.2 MB, 0.1 MB and 2.4 MB of text: blocks end at stamps that do not
    // divide a database evenly, and the third has more blocks than are held at a time.
    CreateClass("CC_BLOCKS", 45,
                {EvenTimes(Time(1, 0), 600, 10), EvenTimes(Time(2, 0), 37, 10),
                 EvenTimes(Time(3, 0), 1200, 10)},
                [](int d, int tag, std::size_t row) {
                    if ((tag + row) % 17 == 0) return std::optional<double>();
                    return std::optional<double>(d * 1000 + tag + row * 0.125);
                });
    const ViewInputs inputs = Inputs("CC_BLOCKS");
    const ClassSelection selection = Selection(inputs);
    StringSink inTurn;
    const CsvExportResult inTurnResult = ExportLongCsv(inputs, selection, archive_, inTurn, nullptr,
                                                       ReadMode::Ahead, LongFormatting::InTurn);
    EXPECT_EQ(inTurnResult.rows, 45 * (600 + 37 + 1200));
    EXPECT_GT(inTurn.text.size(), 3u << 20);
    struct CountingSink : StringSink {
        std::size_t commits = 0, failAt = 0;
        void Commit() override {
            if (++commits == failAt) throw std::runtime_error("disk full");
        }
    };
    CountingSink beside;
    const CsvExportResult besideResult = ExportLongCsv(inputs, selection, archive_, beside, nullptr,
                                                       ReadMode::Ahead, LongFormatting::Beside);
    EXPECT_TRUE(beside.text == inTurn.text) << "formatting beside the writing changed the bytes";
    EXPECT_EQ(besideResult.rows, inTurnResult.rows);
    // At least seven commits keep the chosen points of failure apart: 1, 2, 4 and the last are
    // then four different commits.
    ASSERT_GE(beside.commits, 7u);

    // The header, the first block, the short database's only block, the last block.
    for (const std::size_t failAt :
         {std::size_t(1), std::size_t(2), std::size_t(4), beside.commits}) {
        SCOPED_TRACE("the output fails at commit " + std::to_string(failAt));
        CountingSink failing;
        failing.failAt = failAt;
        EXPECT_THROW(ExportLongCsv(inputs, selection, archive_, failing, nullptr),
                     std::runtime_error);
        // What reached the output before the failure must be the beginning of the right text, with
        // no block missing or out of order.
        EXPECT_EQ(inTurn.text.compare(0, failing.text.size(), failing.text), 0);
        StringSink again;
        ExportLongCsv(inputs, selection, archive_, again, nullptr);
        EXPECT_TRUE(again.text == inTurn.text) << "the export differs after a failed one";
    }
}

TEST_F(ExportFormatsTest, ValueAndTimeTextsOfTheLongFormat) {
    struct Case {
        double value;
        const char* text;
    };
    // Short forms win: 1e23 is written with an exponent, while 123456789012345680 keeps its plain
    // digits. 5e-324 is the smallest double above zero.
    const Case values[] = {{1.5, "1.5"},
                           {100, "100"},
                           {1e23, "1e+23"},
                           {0.1, "0.1"},
                           {-0.001, "-0.001"},
                           {0, "0"},
                           {123456789012345680.0, "123456789012345680"},
                           {1.2345678901234567e+30, "1.2345678901234567e+30"},
                           {5e-324, "5e-324"},
                           {std::numeric_limits<double>::infinity(), "inf"},
                           {-std::numeric_limits<double>::infinity(), "-inf"}};
    for (const auto& settings : {RegionalSettings{}, kGerman}) {
        const RegionalScope regional(settings);
        for (const Case& c : values) {
            std::string text;
            AppendShortestValue(text, c.value);
            EXPECT_EQ(text, c.text);
            double back = 0;
            // Reading the text back has to give the very same double, so the short form loses no
            // bit.
            std::from_chars(text.data(), text.data() + text.size(), back);
            EXPECT_EQ(back, c.value) << text;
        }
        std::string time;
        // Both stamps go into one string without clearing it, which shows that the function
        // appends. The text runs on to milliseconds and ends in Z for UTC.
        AppendIsoTimestamp(time, EncodeOleDate({2024, 1, 15, 12, 1, 0, 0}));
        AppendIsoTimestamp(time, EncodeOleDate({1999, 12, 31, 23, 59, 59, 999}));
        EXPECT_EQ(time, "2024-01-15T12:01:00.000Z1999-12-31T23:59:59.999Z");
    }
}

class TimeAlignment : public ExportFormatsTest {
  protected:
    void SetUp() override {
        ExportFormatsTest::SetUp();
        auto db = Station().CreateArchiveDatabase("CC_TIME_202403010000_202403020000");
        db->AddTag(1, "A");
        db->AddTag(2, "B");
        // Tag C gets no value in either segment, so its column stays empty throughout, held or
        // not.
        db->AddTag(3, "C");
        db->AddRow(1, Time(1, 10), 1);
        db->AddRow(2, Time(1, 10), 2);
        db->AddRow(1, Time(1, 10, 1), 3);
        db->AddRow(1, Time(1, 10, 1), 4);  // a second value at the same stamp
        // A null still earns its stamp a line, and it ends what tag B was holding.
        db->AddRow(2, Time(1, 10, 2), std::nullopt);
        db->AddRow(1, Time(1, 10, 3), 5);
        db->AddRow(2, Time(1, 10, 3), 6);
        db->AddRow(2, Time(1, 10, 3, 0, 500), 7);  // apart by milliseconds only
        db->Finish();
        // A second segment: held values carry over into it.
        auto next = Station().CreateArchiveDatabase("CC_TIME_202403020000_202403030000");
        next->AddTag(1, "A");
        next->AddTag(2, "B");
        next->AddTag(3, "C");
        next->AddRow(2, Time(2, 10), 8);
        next->Finish();
    }
};

TEST_F(TimeAlignment, EveryStampHasALineAndEveryValueItsPlace) {
    // The value texts come from the exporter's own function, so the cases test where a value
    // stands and not how it is written.
    const std::string v1 = CsvValueText(1), v2 = CsvValueText(2), v3 = CsvValueText(3),
                      v4 = CsvValueText(4), v5 = CsvValueText(5), v6 = CsvValueText(6),
                      v7 = CsvValueText(7), v8 = CsvValueText(8);
    struct Case {
        const char* name;
        bool hold;
        std::string expected;
    };
    // In the held case tag B shows 2 through both lines of 10:01, then nothing at 10:02, where its
    // null replaces the held value. At 10:03 the values 6 and 7 are half a second apart; they get
    // a line each though both lines print the same second. Tag A's 5 is carried into the next
    // day's database.
    const Case cases[] = {
        {"empty where a tag has no value", false,
         "Timestamp,A,B,C\r\n"
         "2024-03-01 10:00:00," +
             v1 + "," + v2 +
             ",\r\n"
             "2024-03-01 10:01:00," +
             v3 +
             ",,\r\n"
             "2024-03-01 10:01:00," +
             v4 +
             ",,\r\n"
             "2024-03-01 10:02:00,,,\r\n"
             "2024-03-01 10:03:00," +
             v5 + "," + v6 +
             ",\r\n"
             "2024-03-01 10:03:00,," +
             v7 +
             ",\r\n"
             "2024-03-02 10:00:00,," +
             v8 + ",\r\n"},
        {"held", true,
         "Timestamp,A,B,C\r\n"
         "2024-03-01 10:00:00," +
             v1 + "," + v2 +
             ",\r\n"
             "2024-03-01 10:01:00," +
             v3 + "," + v2 +
             ",\r\n"
             "2024-03-01 10:01:00," +
             v4 + "," + v2 +
             ",\r\n"
             "2024-03-01 10:02:00," +
             v4 +
             ",,\r\n"
             "2024-03-01 10:03:00," +
             v5 + "," + v6 +
             ",\r\n"
             "2024-03-01 10:03:00," +
             v5 + "," + v7 +
             ",\r\n"
             "2024-03-02 10:00:00," +
             v5 + "," + v8 + ",\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportJob job = Job("CC_TIME");
        job.layout = {RowAlignment::Time, c.hold, ReadMode::Ahead};
        ExportSummary summary;
        EXPECT_EQ(RunToText(job, &summary), c.expected);
        EXPECT_EQ(summary.lines, 7);
        EXPECT_TRUE(summary.report.Empty());
    }
}

TEST_F(ExportFormatsTest, TimeAlignmentDropsNothingAndReportsNothingWherePositionsDisagree) {
    CreateMisalignedClass();
    ExportJob job = Job("CC_TEST_0001");
    ExportSummary summary;
    // Run by position first: the tags' counts disagree, so the report has something to say. The
    // same job then changes its alignment alone.
    RunToText(job, &summary);
    EXPECT_FALSE(summary.report.Empty());
    job.layout.align = RowAlignment::Time;
    const std::string text = RunToText(job, &summary);
    EXPECT_TRUE(summary.report.Empty());
    EXPECT_EQ(summary.lines, 6);
    // Every one of the ten values is on a line: 3 + 2 of the first tag, 4 + 1 of the second.
    for (const int value : {10, 11, 12, 20, 21, 22, 23, 30, 31, 40}) {
        EXPECT_NE(text.find(CsvValueText(value)), std::string::npos) << value;
    }
    // The value 23 has no partner at 01:03 and 31 none at 01:01 the next day, so the other field
    // of each line is empty.
    EXPECT_NE(text.find("2024-03-01 01:03:00,," + CsvValueText(23) + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("2024-03-02 01:01:00," + CsvValueText(31) + ",\r\n"), std::string::npos);
}

// Records the rows of the wide table as text: the time to the millisecond, then each
// value or an empty field.
struct RowTexts : WideRowSink {
    std::vector<std::string> rows;
    // values and present run in parallel, and a value is read when its present flag is set.
    // Numbers are cut to whole ones and times are not padded, so the row of 10:00 with values 1
    // and 2 reads "10:0:0.0,1,2".
    void Row(double time, const std::vector<double>& values,
             const std::vector<unsigned char>& present) override {
        const DateTimeParts p = DecodeOleDate(time);
        std::string row = std::to_string(p.hour) + ":" + std::to_string(p.minute) + ":" +
                          std::to_string(p.second) + "." + std::to_string(p.millisecond);
        for (std::size_t n = 0; n < values.size(); ++n) {
            row += present[n] ? "," + std::to_string(int(values[n])) : ",";
        }
        rows.push_back(row);
    }
};

// The segments of a class may overlap in time, or stand in the catalogue out of time
// order; aligned by time, every stamp of the whole class still has its lines once, in
// time order, with the k-th value of a tag at a stamp on the stamp's k-th line.
TEST_F(ExportFormatsTest, TimeAlignmentMergesTheStampsOfEveryClassDatabase) {
    struct Row {
        int tag;
        int minute;  // of 2024-03-01 10:00
        double value;
    };
    struct Segment {
        std::string name;
        std::vector<Row> rows;
    };
    struct Case {
        const char* name;
        std::string className;
        std::vector<Segment> catalogue;  // in catalogue order
        bool hold;
        std::vector<std::string> rows;
    };
    // The names say 10:00 to 11:00 and 10:01 to 11:01. At 10:02 tag 1 has 3 in the first segment
    // and 5 in the second, and tag 2 has 6 in the second alone. The first line of that stamp
    // therefore joins 3 and 6 across segments, and the second holds 5, with 6 beside it when
    // values are held.
    const std::vector<Segment> overlapping = {
        {"CC_OVL_202403011000_202403011100", {{1, 0, 1}, {2, 0, 2}, {1, 2, 3}}},
        {"CC_OVL_202403011001_202403011101", {{1, 1, 4}, {1, 2, 5}, {2, 2, 6}}},
    };
    const Case cases[] = {
        {"segments that overlap share their stamps",
         "CC_OVL",
         overlapping,
         false,
         {"10:0:0.0,1,2", "10:1:0.0,4,", "10:2:0.0,3,6", "10:2:0.0,5,"}},
        {"held values go on across the segments",
         "CC_OVH",
         overlapping,
         true,
         {"10:0:0.0,1,2", "10:1:0.0,4,2", "10:2:0.0,3,6", "10:2:0.0,5,6"}},
        {"a segment attached later still comes in its time",
         "CC_LATE",
         {{"CC_LATE_202403011030_202403011100", {{1, 30, 7}}},
          {"CC_LATE_202403011000_202403011030", {{1, 0, 8}, {2, 29, 9}}}},
         false,
         {"10:0:0.0,8,", "10:29:0.0,,9", "10:30:0.0,7,"}},
        {"names that say no time are read first and held",
         "CC_PB",
         {{"CC_PB_000000000001", {{1, 30, 10}}}, {"CC_PB_000000000002", {{1, 0, 11}, {2, 45, 12}}}},
         false,
         {"10:0:0.0,11,", "10:30:0.0,10,", "10:45:0.0,,12"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Segment& segment : c.catalogue) {
            std::string name = segment.name;
            // Replaces the class part of the name, which lets two cases use the same segments
            // under different classes. The search starts at 3 to pass the underscore of "CC_": a
            // name that begins CC_OVL_ is cut at position 6 and then begins CC_OVH_.
            name.replace(0, name.find('_', 3), c.className);
            auto db = Station().CreateArchiveDatabase(name);
            db->AddTag(1, "A");
            db->AddTag(2, "B");
            for (const Row& row : segment.rows) {
                db->AddRow(row.tag, Time(1, 10 + row.minute / 60, row.minute % 60), row.value);
            }
            db->Finish();
        }
        const ViewInputs inputs = Inputs(c.className);
        ClassSelection selection = Selection(inputs);
        const WideLayout layout{RowAlignment::Time, c.hold, ReadMode::Ahead};
        // The class databases as discovery lists them, and the other way round.
        for (const bool reversed : {false, true}) {
            SCOPED_TRACE(reversed ? "listed in reverse" : "listed by discovery");
            // The same rows are expected from the reversed list, so neither the order of lines nor
            // that of two values at one stamp may depend on how the databases are listed.
            if (reversed) std::reverse(selection.databases.begin(), selection.databases.end());
            Connection connection;
            Command command(connection);
            DataSet dataSet;
            ArchiveObjects archive{connection, command, dataSet};
            RowTexts rows;
            AlignmentReport report;
            WriteWideRows(inputs, selection, archive, rows, nullptr, layout, report);
            EXPECT_EQ(rows.rows, c.rows);
        }
    }
    // The command-line export takes the same road.
    ExportJob job = Job("CC_OVL");
    job.layout = {RowAlignment::Time, false, ReadMode::InTurn};
    ExportSummary summary;
    const std::string text = RunToText(job, &summary);
    EXPECT_EQ(summary.lines, 4);
    EXPECT_EQ(text,
              "Timestamp,A,B\r\n"
              "2024-03-01 10:00:00," +
                  CsvValueText(1) + "," + CsvValueText(2) + "\r\n" + "2024-03-01 10:01:00," +
                  CsvValueText(4) + ",\r\n" + "2024-03-01 10:02:00," + CsvValueText(3) + "," +
                  CsvValueText(6) + "\r\n" + "2024-03-01 10:02:00," + CsvValueText(5) + ",\r\n");
}

// A segment whose values begin before the time its name gives, where lines after its
// first value are written already, cannot be merged: the export stops and says why,
// and no file appears.
TEST_F(ExportFormatsTest, TimeAlignmentRefusesASegmentThatBeginsBeforeItsName) {
    auto first = Station().CreateArchiveDatabase("CC_BAD_202403011000_202403011100");
    auto late = Station().CreateArchiveDatabase("CC_BAD_202403011015_202403011100");
    for (auto* db : {first.get(), late.get()}) db->AddTag(1, "A");
    first->AddRow(1, Time(1, 10, 0), 1);
    first->AddRow(1, Time(1, 10, 30), 2);
    // The late segment's name promises nothing before 10:15, so the line of 10:00 is written
    // before this segment is merged; its value of 9:50 would belong above that line.
    late->AddRow(1, Time(1, 9, 50), 3);
    first->Finish();
    late->Finish();
    ExportJob job = Job("CC_BAD");
    job.layout.align = RowAlignment::Time;
    try {
        RunExportJob(job, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("'CC_BAD_202403011015_202403011100' holds values from 2024-03-01 "
                               "09:50:00.000"),
                  std::string::npos)
            << message;
        // The status has to be taken inside the handler, where the exception is still current. The
        // help text lists 4 under provider.
        EXPECT_EQ(ExitStatusOf(std::current_exception()), 4);
    }
    EXPECT_FALSE(fs::exists(job.output));
}

// A class is the databases whose class name is the one asked for: a class whose name
// begins another's takes none of the other's databases, and a name that is the
// beginning of class names only is no class.
TEST_F(ExportFormatsTest, AClassTakesNoDatabaseOfALongerClassName) {
    // The class asked for has one tag, its longer-named neighbour two, so a Tag_2 in the output
    // would come from the wrong database.
    CreateClass("CC_PAIR_Fast", 2, {EvenTimes(Time(1, 0), 3, 5)});
    CreateClass("CC_PAIR", 1, {EvenTimes(Time(1, 0), 2, 60)});
    CreateClass("CC_PAIR_Slow", 1, {EvenTimes(Time(1, 0), 1, 60)});
    ExportJob job = Job("CC_PAIR");
    job.format = ExportFormat::Long;
    ExportSummary summary;
    const std::string text = RunToText(job, &summary);
    EXPECT_EQ(summary.tags, 1u);
    EXPECT_EQ(summary.lines, 2);
    EXPECT_EQ(text.find("Tag_2"), std::string::npos) << text;
    job.inputs.className = "CC_PA";
    EXPECT_THROW(RunExportJob(job, nullptr), EExportNotFound);
}

TEST_F(ExportFormatsTest, TagsAreChosenByNameOrPatternAndKeepTheClassOrder) {
    CreateClass("CC_TAGS", 4, {EvenTimes(Time(1, 0), 2, 60)});
    struct Case {
        const char* name;
        std::vector<std::string> names;
        std::optional<std::string> pattern;
        std::string header;
    };
    // The columns follow the class, not the order of asking, and a tag named twice gets one
    // column. A pattern may match anywhere in a name, as "4" finds Tag_4, and names and pattern
    // together give the tags that either chooses.
    const Case cases[] = {
        {"names in another order",
         {"Tag_3", "Tag_1", "Tag_3"},
         std::nullopt,
         "Timestamp,Tag_1,Tag_3\r\n"},
        {"a pattern", {}, "_[24]$", "Timestamp,Tag_2,Tag_4\r\n"},
        {"both", {"Tag_1"}, "4", "Timestamp,Tag_1,Tag_4\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportJob job = Job("CC_TAGS");
        job.tagNames = c.names;
        job.tagPattern = c.pattern;
        const std::string text = RunToText(job);
        EXPECT_EQ(text.substr(0, text.find('\n') + 1), c.header);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
    }
    ExportJob job = Job("CC_TAGS");
    // job.out exists from the cases above; a fresh path lets the last check show that the refused
    // jobs made no file.
    job.output = (Root() / "refused.csv").string();
    // The name is taken as typed: with its small t and trailing blank it does not match Tag_2,
    // which the message then offers first among the closest.
    job.tagNames = {"tag_2 "};
    try {
        RunExportJob(job, nullptr);
        ADD_FAILURE();
    } catch (const EExportNotFound& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The class has no tag 'tag_2 ': the closest are 'Tag_2', 'Tag_1', 'Tag_3'");
    }
    job.tagNames.clear();
    job.tagPattern = "^Pressure";
    EXPECT_THROW(RunExportJob(job, nullptr), EExportNotFound);
    EXPECT_FALSE(fs::exists(job.output));
}

TEST_F(ExportFormatsTest, TheWindowComposesTheRequestAndAnEmptyWindowGivesTheHeader) {
    CreateClass("CC_WINDOW", 1, {EvenTimes(Time(1, 0), 48, 1800)});  // 00:00 .. 23:30
    // Fixes the station's present at noon, which "now", "today" and "-3h" are counted from.
    const test::ScopedEnvironment now("VERLANTO_STATION_NOW", "2024-03-01 12:00:00");
    struct Case {
        const char* begin;
        const char* end;
        int lines;  // data lines
    };
    // Both ends belong to the window: 06:00 to 08:00 in half hours is 5 lines, and a window of one
    // instant still finds its value. From 09:00 to 23:30 are 30. A begin in 2025 lies past the
    // last value and gives the header alone, with no error.
    const Case cases[] = {
        {"2024-03-01 06:00:00", "2024-03-01 08:00:00", 5},
        {"2024-03-01", "2024-03-01 00:00:00", 1},
        {"-3h", nullptr, 30},  // 09:00 .. tomorrow: 09:00 .. 23:30
        {"today", "now", 25},  // 00:00 .. 12:00
        {"yesterday", "today", 1},
        {nullptr, "2024-03-01 00:30:00", 2},
        {"2025-01-01", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.begin ? c.begin : "-") + " .. " + (c.end ? c.end : "-"));
        ExportJob job = Job("CC_WINDOW");
        std::string error;
        if (c.begin) job.begin = ParseTimePoint(c.begin, error);
        if (c.end) job.end = ParseTimePoint(c.end, error);
        const std::string text = RunToText(job);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.lines + 1) << text;
        EXPECT_EQ(text.rfind("Timestamp,Tag_1\r\n", 0), 0u);
    }
}

// The workbook of the tool and the workbook of "Export to Excel" after "View All (Fast)"
// are the same file: one code writes both, the tool's streamed from the class databases,
// the other's from the filled table. Only the time of writing in the document properties
// differs.
TEST_F(ExportFormatsTest, TheWorkbookIsTheOneExportToExcelWrites) {
    CreateClass("CC_SHEET", 3, {EvenTimes(Time(1, 0), 5, 90), EvenTimes(Time(2, 0), 4, 90)},
                [](int d, int tag, std::size_t row) {
                    if (tag == 2 && row == 1) return std::optional<double>();
                    return std::optional<double>(d * 10 + tag + row * 0.25);
                });
    // Every part of the workbook but the one that holds the time it was written.
    const auto partsOf = [](const fs::path& workbook) {
        std::map<std::string, std::string> parts;
        unzFile zip = unzOpen(workbook.c_str());
        EXPECT_NE(zip, nullptr);
        // If the workbook did not open, the loop starts at the end of the list and is skipped, and
        // the map stays empty.
        for (int at = zip ? unzGoToFirstFile(zip) : UNZ_END_OF_LIST_OF_FILE; at == UNZ_OK;
             at = unzGoToNextFile(zip)) {
            char name[256];
            unz_file_info info{};
            unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
            // The part with the time of writing is left out. The continue still moves to the next
            // entry, since the step is in the loop's head.
            if (std::string(name) == "docProps/core.xml" || unzOpenCurrentFile(zip) != UNZ_OK)
                continue;
            std::string& content = parts[name];
            char chunk[4096];
            int read = 0;
            // The call returns the bytes read, 0 at the end of the entry and a negative number on
            // an error; the last two end the loop.
            while ((read = unzReadCurrentFile(zip, chunk, sizeof chunk)) > 0) {
                content.append(chunk, std::size_t(read));
            }
            unzCloseCurrentFile(zip);
        }
        if (zip) unzClose(zip);
        return parts;
    };
    struct KeepClosed : DocumentOpener {
        void Open(const std::string&) override {}
    };
    for (const auto& settings : {RegionalSettings{}, kGerman}) {
        const RegionalScope regional(settings);
        ExportJob job = Job("CC_SHEET");
        job.format = ExportFormat::Xlsx;
        job.output = (Root() / "tool.xlsx").string();
        RunExportJob(job, nullptr);

        ClientDataSet table;
        AlignmentReport report;
        // The job gives no request and so uses the viewer's default, which is passed here
        // outright; both sides have to read the same rows.
        WideViewFast(Inputs("CC_SHEET", DefaultRequestText()), archive_, table, nullptr, report);
        fs::create_directory(Root() / "gui");
        ExcelApplication excel(std::make_shared<KeepClosed>());
        excel.SetOutputFolder((Root() / "gui").string());
        excel.SetWorkbookName("CC_SHEET");
        SendToExcel(table, excel, nullptr);

        const auto tool = partsOf(job.output), gui = partsOf(excel.SavedPath());
        // Guards against two workbooks that are equal because both lack their rows; at throws if
        // the sheet is missing.
        EXPECT_GT(tool.at("xl/worksheets/sheet1.xml").size(), 1000u);
        EXPECT_EQ(tool, gui);
        fs::remove_all(Root() / "gui");
    }
}

// A streamed table longer or wider than the sheet stops with the message of "Export to
// Excel", counting every record, and saves nothing.
TEST_F(ExportFormatsTest, AStreamedWorkbookPastTheSheetsLimitSavesNothing) {
    struct KeepClosed : DocumentOpener {
        void Open(const std::string&) override {}
    };
    struct Case {
        const char* name;
        SheetLimits limits;
        const char* says;
    };
    // Limits are rows, then columns. Three rows hold the header and two of the five records; two
    // columns cannot take the three of the table, so that export stops in its first row.
    const Case cases[] = {
        {"too long", {3, 16}, "the header and 2 of the 5 records were exported"},
        {"too wide", {100, 2}, "the table has 3: the export stopped in the header row"},
        {"fits", {100, 16}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = Root() / "limit.xlsx";
        // An empty file stands in place beforehand. If it is still empty after a refusal, nothing
        // was saved over it.
        std::ofstream(file) << "";
        ExcelApplication excel(std::make_shared<KeepClosed>());
        excel.SetLimits(c.limits);
        excel.SetOutputFolder(Root().string());
        excel.SetSaveFile(file.string(), "limit.xlsx");
        const auto rows = [](WideRowSink& sink) {
            // Day numbers start at 45352, which is 2024-03-01, and both values are present. The
            // rows keep coming after the limit is reached, so the message can count all five.
            for (int k = 0; k < 5; ++k) sink.Row(45352.0 + k, {1.5, 2.5}, {1, 1});
        };
        try {
            EXPECT_EQ(SendWideRowsToExcel({"Timestamp", "A", "B"}, excel, rows), 5);
            // A case that expects an error fails here if the export returns, because its text is
            // not empty.
            EXPECT_STREQ(c.says, "");
            EXPECT_EQ(Read(file).substr(0, 2), "PK");
        } catch (const ESheetLimit& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            // Empty text is found in any message, so without this line the fitting case would pass
            // even when it throws.
            EXPECT_NE(std::string(c.says), "");
            EXPECT_EQ(Read(file), "") << "a workbook was saved";
        }
        fs::remove(file);
    }
}

}  // namespace
}  // namespace verlanto
