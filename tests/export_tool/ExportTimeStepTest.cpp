// An export with a time step: its intervals run across the class's databases, and the
// views' route (each tag's request with the time step, answered by the station) gives
// the per-tag answers line by line.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/ConnectionStrings.h"
#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/DataSet.h"
#include "datasource/OleDateTime.h"
#include "datasource/Recordset.h"
#include "export/CsvExport.h"
#include "export/ExportErrors.h"
#include "export/ExportJob.h"
#include "export/LongExport.h"
#include "export/TextSink.h"
#include "station/Station.h"
#include "tests/support/StationFixture.h"
#include "viewer/ArchiveViews.h"
#include "viewer/DisplayFormatter.h"
#include "viewer/TagColumns.h"

namespace verlanto {
namespace {

namespace fs = std::filesystem;

// Checks that an export with a time step gives the same lines by two routes. RunJob cuts the
// intervals over the whole class and reads the result back from its output file; ThroughTheStation
// sends every tag's request to the station and collects the lines in a StringSink. SetUp stores
// the same values twice, in one database for AC_ONE and cut in two for AC_TWO, so a difference
// between the classes can only come from the cut. The last test covers requests that are refused.
struct StringSink : TextSink {
    std::string text;
    std::string& Buffer() override { return text; }
    void Commit() override {}
};

constexpr std::size_t kRows = 100;  // 10 s apart from 2024-03-01 00:00:00
// 37 rows of 10 s make 370 s, so the cut falls inside the minute 00:06: row 36 is in the first
// database, rows 37 to 41 in the second. A split on a full minute would leave no shared interval
// to test.
constexpr std::size_t kSplit = 37;  // the second database of AC_TWO starts here: 00:06:10

// The same values whichever database holds them; tag 2 has nulls.
std::optional<double> ValueAt(int tag, std::size_t row) {
    if (tag == 2 && row % 13 == 5) return std::nullopt;
    // Tag 1 stays between 7 and 13.75, tag 2 between 17 and 23.75 and tag 3 between 27 and 33.75.
    // The ranges do not meet, so a value under the wrong tag shows, and the filter at 20.5 splits
    // tag 2 alone.
    return tag * 10 + std::sin(double(row) / 7.0) * 3 + double(row % 4) * 0.25;
}

class ExportTimeStep : public test::StationFixture {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        RegisterEmbeddedStation();
        const double first = EncodeOleDate({2024, 3, 1, 0, 0, 0, 0});
        const auto all = EvenTimes(first, kRows, 10);
        CreateClass("AC_ONE", 3, {all},
                    [](int, int tag, std::size_t row) { return ValueAt(tag, row); });
        CreateClass("AC_TWO", 3,
                    {std::vector<double>(all.begin(), all.begin() + kSplit),
                     std::vector<double>(all.begin() + kSplit, all.end())},
                    [](int database, int tag, std::size_t row) {
                        // Each database counts its rows from 0, so row 0 of the second is row 37
                        // of the whole series; without the offset the two classes would hold
                        // different values.
                        return ValueAt(tag, row + (database == 1 ? kSplit : 0));
                    });
    }

    static ViewInputs Inputs(const std::string& className, const std::string& request) {
        ViewInputs inputs;
        inputs.mainConnectionString = kDefaultMainConnectionString;
        inputs.providerConnectionString = kDefaultProviderConnectionString;
        inputs.className = className;
        inputs.request = request;
        return inputs;
    }

    static ClassSelection Selection(const ViewInputs& inputs) {
        ClassSelection selection;
        selection.databases = ClassDatabasesOf(inputs);
        selection.tags = ReadClassTags(selection.databases, inputs.mainConnectionString);
        return selection;
    }

    std::string RunJob(const std::string& className, const TimeStep& step, ExportFormat format,
                       RowAlignment align, const std::optional<std::string>& where = {}) {
        ExportJob job;
        // The request stays empty: window, step and filter go in as fields of the job. The window
        // must equal the one in kWindow, or the two routes could not agree.
        job.inputs = Inputs(className, "");
        job.begin = TimePoint{TimePoint::Kind::At, MsOf(2024, 3, 1, 0, 0)};
        job.end = TimePoint{TimePoint::Kind::At, MsOf(2024, 3, 1, 0, 17)};
        job.timeStep = step;
        job.where = where;
        job.format = format;
        job.layout.align = align;
        job.output = (Root() / "job.out").string();
        RunExportJob(job, nullptr);
        std::ifstream in(job.output, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The views' route: each tag's request carries the time step to the station, which
    // answers database by database.
    std::string ThroughTheStation(const std::string& className, const std::string& request,
                                  ExportFormat format, RowAlignment align) {
        const ViewInputs inputs = Inputs(className, request);
        StringSink sink;
        if (format == ExportFormat::Long) {
            // The long format takes no layout, so align has no effect on this branch.
            ExportLongCsv(inputs, Selection(inputs), archive_, sink, nullptr);
        } else {
            WideLayout layout;
            layout.align = align;
            ExportCsv(inputs, Selection(inputs), archive_, sink, nullptr, layout);
        }
        return sink.text;
    }

    static std::int64_t MsOf(int year, int month, int day, int hour, int minute) {
        return DaysFromCivil(year, month, day) * 86400000 + (hour * 60 + minute) * 60000;
    }

    // Members are built in the order they are declared: command_ takes connection_, and archive_
    // takes the three before it, so reordering them would use objects before they are built.
    Connection connection_;
    Command command_{connection_};
    DataSet dataSet_;
    ArchiveObjects archive_{connection_, command_, dataSet_};
};

// Row 99, the last, is at 00:16:30, so this window reaches past all the data and covers 17
// minutes. The tag field 1 only holds a place: the route through the station puts each tag's own
// id there.
const char* const kWindow = "TAG:R,1,2024-03-01 00:00:00,2024-03-01 00:17:00";

TEST_F(ExportTimeStep, IntervalsRunAcrossTheClassDatabases) {
    const Aggregate aggregates[] = {Aggregate::Avg,
                                    Aggregate::Count,
                                    Aggregate::Max,
                                    Aggregate::FirstInterpolated,
                                    Aggregate::AvgInterpolated,
                                    Aggregate::MinInterpolated};
    const std::pair<ExportFormat, RowAlignment> shapes[] = {
        {ExportFormat::Csv, RowAlignment::Position},
        {ExportFormat::Csv, RowAlignment::Time},
        {ExportFormat::Long, RowAlignment::Position},
    };
    for (const Aggregate aggregate : aggregates) {
        for (const auto& [format, align] : shapes) {
            SCOPED_TRACE(AggregateName(aggregate) +
                         (format == ExportFormat::Long ? " long" : " csv") +
                         (align == RowAlignment::Time ? " by time" : ""));
            const TimeStep step{60, aggregate};
            // One database or two: the same lines, each interval once.
            const std::string two = RunJob("AC_TWO", step, format, align);
            EXPECT_EQ(two, RunJob("AC_ONE", step, format, align));
            // And what the station answers each tag in the one database.
            EXPECT_EQ(two, ThroughTheStation("AC_ONE", kWindow + ("," + TimeStepField(step)),
                                             format, align));
            // 17 minutes, a line each (a line per interval and tag in the long format).
            const auto lines = std::count(two.begin(), two.end(), '\n');
            // Three tags give 17 * 3 = 51 lines and a header in the long format; the wide one has
            // 17 and a header.
            EXPECT_EQ(lines, format == ExportFormat::Long ? 1 + 17 * 3 : 1 + 17);
        }
    }
    // Asked of each database on its own, the minute across the two is answered twice.
    const std::string perDatabase =
        ThroughTheStation("AC_TWO", kWindow + std::string(",'TIMESTEP=60,5'"), ExportFormat::Csv,
                          RowAlignment::Position);
    // 00:06 comes once from each database, which makes 18 lines after the header instead of 17.
    EXPECT_EQ(std::count(perDatabase.begin(), perDatabase.end(), '\n'), 1 + 18);
}

TEST_F(ExportTimeStep, WhereFiltersTheValuesBeforeTheyAreGrouped) {
    const TimeStep step{120, Aggregate::AvgInterpolated};
    // With values above 20.5 only, tag 1 has nothing left, tag 3 keeps everything and tag 2 loses
    // part of its rows. Averaging first and filtering afterwards would give other figures for tag
    // 2.
    const std::string two =
        RunJob("AC_TWO", step, ExportFormat::Csv, RowAlignment::Time, "RealValue > 20.5");
    EXPECT_EQ(two, ThroughTheStation(
                       "AC_ONE",
                       kWindow + std::string(",'WHERE RealValue > 20.5','") + "TIMESTEP=120,261'",
                       ExportFormat::Csv, RowAlignment::Time));
    // The clause means the same with and without its leading WHERE.
    EXPECT_EQ(two, RunJob("AC_TWO", step, ExportFormat::Csv, RowAlignment::Time,
                          "WHERE RealValue > 20.5"));
}

TEST_F(ExportTimeStep, TheWideViewLinesUpThePerTagAnswers) {
    // "View All (Fast)" of a typed request: the tag field replaced, the clause and the
    // time step kept; the lines hold each tag's own answer row by row.
    const std::string request =
        std::string(kWindow) + ",'WHERE Quality = 0 OR RealValue IS NULL','TIMESTEP=180,261'";
    const ViewInputs inputs = Inputs("AC_ONE", request);
    const ClassSelection selection = Selection(inputs);
    std::vector<std::vector<std::pair<double, double>>> answers;
    for (const auto& tag : selection.tags) {
        Connection connection;
        connection.SetConnectionString(ProviderConnectionStringFor(kDefaultProviderConnectionString,
                                                                   selection.databases.front()));
        Command command(connection);
        command.SetCommandText(BuildTagRequest(request, tag.valueId));
        auto records = command.Execute();
        answers.emplace_back();
        for (; !records->Eof(); records->MoveNext()) {
            answers.back().emplace_back(records->Fields(1).AsFloat(), records->Fields(2).AsFloat());
        }
    }
    ASSERT_EQ(answers.size(), 3u);
    // Five full intervals take 15 minutes and the sixth holds the last two.
    ASSERT_EQ(answers[0].size(), 6u);  // 17 minutes in intervals of 3
    const DisplayFormatter formatter;
    std::string expected = "Timestamp,Tag_1,Tag_2,Tag_3\r\n";
    for (std::size_t k = 0; k < answers[0].size(); ++k) {
        formatter.AppendDateTime(expected, answers[0][k].first);
        for (const auto& answer : answers) {
            // A line has one time for all its tags, so the per-tag answers may be joined by row
            // number only while their interval times are equal.
            ASSERT_EQ(answer[k].first, answers[0][k].first);
            expected += ',';
            AppendCsvValueText(expected, answer[k].second);
        }
        expected += "\r\n";
    }
    EXPECT_EQ(ThroughTheStation("AC_ONE", request, ExportFormat::Csv, RowAlignment::Position),
              expected);
}

TEST_F(ExportTimeStep, RefusesWhatCannotBeCombined) {
    ExportJob job;
    job.inputs = Inputs("AC_ONE", std::string(kWindow) + ",'TIMESTEP=60,1'");
    job.requestGiven = true;
    job.timeStep = TimeStep{60, Aggregate::Avg};
    job.output = (Root() / "refused.out").string();
    EXPECT_THROW(RunExportJob(job, nullptr), EExportUsage);
    job.inputs.request = std::string(kWindow) + ",'ORDER BY RealValue'";
    // One job object serves all three refusals, so the setting that caused the last one is
    // cleared; otherwise it could not be told which conflict was refused.
    job.timeStep.reset();
    job.where = "RealValue > 1";
    EXPECT_THROW(RunExportJob(job, nullptr), EExportUsage);
    job.where.reset();
    job.inputs.request = std::string(kWindow) + ",'ORDER BY RealValue','TIMESTEP=60,1'";
    EXPECT_THROW(RunExportJob(job, nullptr), EExportUsage);
    // Every refusal has to come before anything appears under the output name.
    EXPECT_FALSE(fs::exists(job.output));
}

}  // namespace
}  // namespace verlanto
