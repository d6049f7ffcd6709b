// The command line of verlanto-export: what each option sets, what is refused as a
// usage error, and the time points of --begin and --end.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "datasource/OleDateTime.h"
#include "export/ExportErrors.h"
#include "export/TimeWindow.h"
#include "tools/ExportArguments.h"

namespace verlanto {
namespace {

using Args = std::vector<std::string>;

// Feeds argument lists to ParseExportArguments and time texts to the window functions, and
// compares what comes back. Export supplies the two required options, a class and an output, and
// appends the arguments of a case, so a case shows just what it is about and a second --class
// counts as a repetition. The later tests follow a time text on its way: ParseTimePoint reads it,
// ResolveTimePoint or JobRequest sets it against a given now, and the request text results.
// Passing now as a number keeps the results independent of the clock.
Args Export(Args more) {
    Args args = {"--class", "AC_X", "--output", "out.csv"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// An accepted command line gives "", in which no expected message is found, so the case fails.
// Exceptions of other types are not caught here and fail the test themselves.
std::string UsageErrorOf(const Args& args) {
    try {
        ParseExportArguments(args);
    } catch (const EExportUsage& e) {
        return e.what();
    }
    return "";
}

// Milliseconds on the same count as the results of ResolveTimePoint. Ms(2024, 1, 15, 6) is the
// start of that day plus 6 * 3,600,000.
std::int64_t Ms(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return DaysFromCivil(y, mo, d) * 86400000 + ((h * 60 + mi) * 60 + s) * 1000LL;
}

TEST(ExportArguments, EachOptionSetsWhatItNames) {
    struct Case {
        const char* name;
        Args args;
        std::function<void(const ExportCommand&)> check;
    };
    // Defaults come first: a plain export to CSV, aligned by position, with the system's station
    // and a durable output. The help case has no class and an invalid format, yet it asks for help
    // and gets it instead of a usage error.
    const Case cases[] = {
        {"defaults", Export({}),
         [](const ExportCommand& c) {
             EXPECT_EQ(c.action, ExportCommand::Action::Export);
             EXPECT_EQ(c.job.inputs.className, "AC_X");
             EXPECT_EQ(c.job.output, "out.csv");
             EXPECT_FALSE(c.job.requestGiven);
             EXPECT_EQ(c.job.format, ExportFormat::Csv);
             EXPECT_EQ(c.job.layout.align, RowAlignment::Position);
             EXPECT_FALSE(c.job.layout.holdValues);
             EXPECT_TRUE(c.job.tagNames.empty());
             EXPECT_FALSE(c.job.tagPattern);
             EXPECT_FALSE(c.quiet);
             EXPECT_EQ(c.station, StationChoice::System);
             EXPECT_TRUE(c.job.durable);
             EXPECT_NE(c.job.inputs.mainConnectionString.find("SQLOLEDB.1"), std::string::npos);
         }},
        {"values after =",
         {"--class=AC_Y", "--output=-", "--format=long"},
         [](const ExportCommand& c) {
             EXPECT_EQ(c.job.inputs.className, "AC_Y");
             EXPECT_EQ(c.job.output, "-");
             EXPECT_EQ(c.job.format, ExportFormat::Long);
         }},
        {"a value that begins with a dash", Export({"--begin", "-24h", "--end", "now"}),
         [](const ExportCommand& c) {
             // The check stops here if either point is missing, before it is dereferenced below.
             // "-24h" follows its option as a separate argument and must not be taken for an
             // option itself; it is kept as the kind Ago with a positive 86,400,000 ms, to be
             // subtracted from now later.
             ASSERT_TRUE(c.job.begin && c.job.end);
             EXPECT_EQ(c.job.begin->kind, TimePoint::Kind::Ago);
             EXPECT_EQ(c.job.begin->milliseconds, 24 * 3600000LL);
             EXPECT_EQ(c.job.end->kind, TimePoint::Kind::Now);
         }},
        {"request", Export({"--request", "TAG:R,1,2024-01-01 00:00:00,2024-01-02 00:00:00"}),
         [](const ExportCommand& c) {
             EXPECT_TRUE(c.job.requestGiven);
             EXPECT_EQ(c.job.inputs.request, "TAG:R,1,2024-01-01 00:00:00,2024-01-02 00:00:00");
         }},
        {"tags, repeated, with an escaped comma and a backslash",
         Export({"--tags", "A,Flow\\, inlet", "--tags", "ZOZori\\Har"}),
         [](const ExportCommand& c) {
             // A comma parts two names unless a backslash stands before it. On the command line
             // the second item reads Flow\, inlet and becomes one name; the backslash in
             // ZOZori\Har precedes no comma and stays. A second --tags adds to the list, unlike a
             // second --class, which is refused.
             EXPECT_EQ(c.job.tagNames,
                       (std::vector<std::string>{"A", "Flow, inlet", "ZOZori\\Har"}));
         }},
        {"a condition and a time step",
         Export({"--where", "RealValue > 0", "--every", "1h", "--aggregate", "AVG-interpolated"}),
         [](const ExportCommand& c) {
             EXPECT_EQ(c.job.where, std::optional<std::string>("RealValue > 0"));
             // 1h becomes 3600 seconds, and the name of the aggregate is read without regard to
             // case.
             EXPECT_EQ(c.job.timeStep, (TimeStep{3600, Aggregate::AvgInterpolated}));
         }},
        {"a time step of days, written as a span back",
         Export({"--every=-7d", "--aggregate=count", "--format", "long"}),
         [](const ExportCommand& c) {
             // The minus sign of a span back is accepted and dropped: -7d is a step of 604,800
             // seconds.
             EXPECT_EQ(c.job.timeStep, (TimeStep{7 * 86400, Aggregate::Count}));
         }},
        {"pattern, wide alignment by time held",
         Export({"--tags-matching", "^Meter_", "--align", "time", "--fill", "hold", "-q"}),
         [](const ExportCommand& c) {
             EXPECT_EQ(c.job.tagPattern, std::optional<std::string>("^Meter_"));
             EXPECT_EQ(c.job.layout.align, RowAlignment::Time);
             EXPECT_TRUE(c.job.layout.holdValues);
             EXPECT_TRUE(c.quiet);
         }},
        {"connection strings", Export({"--main", "M;", "--provider", "P;", "--format", "xlsx"}),
         [](const ExportCommand& c) {
             EXPECT_EQ(c.job.inputs.mainConnectionString, "M;");
             EXPECT_EQ(c.job.inputs.providerConnectionString, "P;");
             EXPECT_EQ(c.job.format, ExportFormat::Xlsx);
         }},
        {"help wins",
         {"--format", "nonsense", "--help"},
         [](const ExportCommand& c) { EXPECT_EQ(c.action, ExportCommand::Action::Help); }},
        {"no waiting for the disk", Export({"--no-sync"}),
         [](const ExportCommand& c) { EXPECT_FALSE(c.job.durable); }},
        {"the embedded station", Export({"--demo-station"}),
         [](const ExportCommand& c) { EXPECT_EQ(c.station, StationChoice::Embedded); }},
        {"list classes of the embedded station",
         {"--list-classes", "--main", "M;", "--demo-station"},
         [](const ExportCommand& c) {
             // Listing asks for neither --class nor --output; --list-tags carries the class name
             // as its own value, as the next case shows.
             EXPECT_EQ(c.action, ExportCommand::Action::ListClasses);
             EXPECT_EQ(c.job.inputs.mainConnectionString, "M;");
             EXPECT_EQ(c.station, StationChoice::Embedded);
         }},
        {"list tags",
         {"--list-tags", "AC_Z"},
         [](const ExportCommand& c) {
             EXPECT_EQ(c.action, ExportCommand::Action::ListTags);
             EXPECT_EQ(c.job.inputs.className, "AC_Z");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(ParseExportArguments(c.args));
    }
}

TEST(ExportArguments, UsageErrorsSayWhatIsWrongOnOneLine) {
    // One value of 1,048,576 bytes checks that a message gives the size of a huge argument instead
    // of repeating it; the limit of 1000 characters below would fail otherwise.
    const std::string megabyte(std::size_t(1) << 20, 'x');
    struct Case {
        Args args;
        const char* says;
    };
    // Each case holds a fragment of the message. Two kinds of bad time are kept apart: text of the
    // right shape that no calendar or clock has, such as 2024-02-30 or 12:60, "names no real
    // date", while another shape, such as 2024-1-5 or a fraction of a second, "is no time".
    // Control characters come back as \x0A or \x1B, so a message stays on one line and sends no
    // escape code to the terminal.
    const Case cases[] = {
        {{}, "--class is required"},
        {{"--class", "AC_X"}, "--output is required"},
        {{"--class", "", "--output", "x"}, "--class is required"},
        {{"--class", "AC_X", "--output", ""}, "--output is required"},
        {Export({"--bogus"}), "unknown option '--bogus'"},
        {Export({"stray"}), "unexpected argument 'stray'"},
        {Export({"--format"}), "--format needs a value"},
        {Export({"--quiet=yes"}), "--quiet takes no value"},
        {Export({"--demo-station=no"}), "--demo-station takes no value"},
        {Export({"--class", "AC_Y"}), "--class is given more than once"},
        {Export({"--format", "parquet"}), "--format 'parquet': use csv, long or xlsx"},
        {Export({"--align", "row"}), "--align 'row': use position or time"},
        {Export({"--fill", "linear", "--align", "time"}), "--fill 'linear': use hold"},
        {Export({"--fill", "hold"}), "--fill hold needs --align time"},
        {Export({"--format", "long", "--align", "time"}), "--format long has a line per value"},
        {Export({"--request", "TAG:R,1,a,b", "--begin", "today"}), "--request excludes --begin"},
        {Export({"--tags", "A,,B"}), "holds an empty name"},
        {Export({"--tags-matching", "("}), "--tags-matching: "},
        {Export({"--tags-matching", "a{2,1}"}), "--tags-matching: "},
        {Export({"--tags-matching", "\\"}), "--tags-matching: "},
        {Export({"--begin", "2024-02-30"}), "--begin: '2024-02-30' names no real date"},
        {Export({"--end", "2023-02-29 12:00:00"}), "names no real date"},
        {Export({"--end", "2024-01-01 24:00:00"}), "names no real date"},
        {Export({"--begin", "2024-01-01 12:60:00"}), "names no real date"},
        {Export({"--begin", "0000-01-01"}), "names no real date"},
        {Export({"--begin", "2024-1-5"}), "is no time"},
        {Export({"--begin", "2024-01-01 12:00:00.500"}), "is no time"},
        {Export({"--begin", "-24x"}), "is no span back from now"},
        {Export({"--begin", "-h"}), "is no span back from now"},
        {Export({"--begin", "-9999999999d"}), "is no span back from now"},
        {Export({"--begin", "tomorrow"}), "is no time"},
        {Export({"--begin", megabyte}), "(1048576 bytes)"},
        {Export({"--begin", "2024-01-01\n12:00:00"}), "2024-01-01\\x0A12:00:00"},
        {Export({"--format", "csv\x1b[2J"}), "csv\\x1B[2J"},
        {Export({"--every", "1h"}), "--every needs --aggregate"},
        {Export({"--aggregate", "avg"}), "--aggregate needs --every"},
        {Export({"--every", "0s", "--aggregate", "avg"}), "--every '0s': use a duration"},
        {Export({"--every", "hourly", "--aggregate", "avg"}), "--every 'hourly': use a duration"},
        {Export({"--every", "99999d", "--aggregate", "avg"}), "use a duration"},
        {Export({"--every", "1h", "--aggregate", "mean"}), "--aggregate 'mean': use first, last"},
        {Export({"--every", "1h", "--aggregate", "avg-interpolate"}),
         "--aggregate 'avg-interpolate'"},
        {Export({"--where", ""}), "--where needs a condition"},
        {{"--list-classes", "--list-tags", "A"}, "exclude each other"},
        {{"--list-classes", "--output", "x"}, "--output does not go with --list-classes"},
        {{"--list-tags", ""}, "--list-tags needs a class name"},
    };
    for (const Case& c : cases) {
        const std::string error = UsageErrorOf(c.args);
        SCOPED_TRACE(c.says);
        // The output of a failed check is cut to 300 characters, in case the message did repeat
        // the megabyte.
        EXPECT_NE(error.find(c.says), std::string::npos) << error.substr(0, 300);
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_LT(error.size(), 1000u);
    }
}

TEST(ExportArguments, HelpNamesEveryOptionWithAnExample) {
    const std::string help = kExportHelp;
    for (const char* option :
         {"--class", "--output", "--main", "--provider", "--request", "--begin", "--end", "--tags",
          "--tags-matching", "--format", "--align", "--fill", "--list-classes", "--list-tags",
          "--quiet", "--demo-station", "--no-sync", "--help"}) {
        SCOPED_TRACE(option);
        EXPECT_NE(help.find(std::string("  ") + option), std::string::npos);
        // Switches without a value, and --end, need no example line of their own.
        if (std::string(option) != "--help" && std::string(option) != "--quiet" &&
            std::string(option) != "--demo-station" && std::string(option) != "--no-sync" &&
            std::string(option) != "--list-classes" && std::string(option) != "--end") {
            // An example line: the option again, indented under its description.
            EXPECT_NE(help.find(std::string("                           ") + option),
                      std::string::npos);
        }
    }
    for (const char* status : {"0 success", "2 usage error", "3 station", "4 provider"}) {
        EXPECT_NE(help.find(status), std::string::npos) << status;
    }
}

TEST(TimeWindow, TimePointsResolveAgainstNowInUtc) {
    // The extra 700 ms must vanish from the results: now, and spans counted back from it, fall on
    // whole seconds. With 2024 a leap year, yesterday is 29 February and seven days back is 23
    // February; 90 seconds before 10:30:15 is 10:28:45.
    const std::int64_t now = Ms(2024, 3, 1, 10, 30, 15) + 700;  // 700 ms past the second
    struct Case {
        const char* text;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"2024-01-15 12:01:00", Ms(2024, 1, 15, 12, 1, 0)},
        {"2024-01-15", Ms(2024, 1, 15)},
        {"  2024-02-29 23:59:59\t", Ms(2024, 2, 29, 23, 59, 59)},
        {"now", Ms(2024, 3, 1, 10, 30, 15)},
        {"NOW", Ms(2024, 3, 1, 10, 30, 15)},
        {"today", Ms(2024, 3, 1)},
        {"yesterday", Ms(2024, 2, 29)},
        {"-24h", Ms(2024, 2, 29, 10, 30, 15)},
        {"-7d", Ms(2024, 2, 23, 10, 30, 15)},
        {"-30m", Ms(2024, 3, 1, 10, 0, 15)},
        {"-90s", Ms(2024, 3, 1, 10, 28, 45)},
        {"-0h", Ms(2024, 3, 1, 10, 30, 15)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto point = ParseTimePoint(c.text, error);
        ASSERT_TRUE(point) << error;
        EXPECT_EQ(ResolveTimePoint(*point, now), c.expected);
    }
}

TEST(TimeWindow, TheWindowComposesTheRequestTheViewerSends) {
    const double tomorrow = EncodeOleDate({2024, 3, 2, 0, 0, 0, 0});
    // A missing end is replaced by the tomorrow passed in, a missing begin by 1980-01-01, so the
    // request still has both times.
    EXPECT_EQ(WindowRequest(Ms(2024, 1, 15, 6), Ms(2024, 1, 16), tomorrow),
              "TAG:R,1,2024-01-15 06:00:00,2024-01-16 00:00:00");
    EXPECT_EQ(WindowRequest(Ms(2024, 1, 15, 6), std::nullopt, tomorrow),
              "TAG:R,1,2024-01-15 06:00:00,2024-03-02 00:00:00");
    EXPECT_EQ(WindowRequest(std::nullopt, Ms(2024, 1, 16, 1, 2, 3), tomorrow),
              "TAG:R,1,1980-01-01 00:00:00,2024-01-16 01:02:03");
}

TEST(TimeWindow, AWindowThatEndsBeforeItBeginsNamesBoth) {
    ExportJob job;
    std::string error;
    // The times are in the right form and each is valid alone, so this is no usage error:
    // JobRequest throws EExportNotFound and the message gives both ends in UTC.
    job.begin = ParseTimePoint("2024-01-16", error);
    job.end = ParseTimePoint("2024-01-15 12:00:00", error);
    const double tomorrow = EncodeOleDate({2024, 3, 2, 0, 0, 0, 0});
    try {
        JobRequest(job, Ms(2024, 3, 1), tomorrow);
        ADD_FAILURE();
    } catch (const EExportNotFound& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The time window ends at 2024-01-15 12:00:00 UTC, before it begins at "
                  "2024-01-16 00:00:00 UTC");
    }
    // A span back from now that reaches before the year 1 is a usage error.
    job.begin = ParseTimePoint("-999999999d", error);
    // With no end set, the begin alone can be at fault. The parser accepts 999,999,999 days,
    // though it refuses a number one digit longer; subtracting them from now is what leaves the
    // calendar, so the error comes from JobRequest.
    job.end.reset();
    EXPECT_THROW(JobRequest(job, Ms(2024, 3, 1), tomorrow), EExportUsage);
    // Begin and end at the same second is a window of that second.
    job.begin = job.end = ParseTimePoint("2024-01-15 12:00:00", error);
    // The check is for an end before the begin, and equal times pass.
    EXPECT_EQ(JobRequest(job, Ms(2024, 3, 1), tomorrow),
              "TAG:R,1,2024-01-15 12:00:00,2024-01-15 12:00:00");
}

TEST(TimeWindow, TheConditionAndTheTimeStepFollowTheWindow) {
    ExportJob job;
    std::string error;
    job.begin = ParseTimePoint("2024-01-01", error);
    job.end = ParseTimePoint("2024-02-01", error);
    job.timeStep = TimeStep{3600, Aggregate::AvgInterpolated};
    const double tomorrow = EncodeOleDate({2024, 3, 2, 0, 0, 0, 0});
    // The step follows the two times as a quoted item of its own, in seconds, with the aggregate
    // as a number.
    EXPECT_EQ(JobRequest(job, Ms(2024, 3, 1), tomorrow),
              "TAG:R,1,2024-01-01 00:00:00,2024-02-01 00:00:00,'TIMESTEP=3600,261'");
    // The condition is placed before the step, and the word WHERE is put in front because the text
    // lacks it.
    job.where = "Quality = 192";
    EXPECT_EQ(JobRequest(job, Ms(2024, 3, 1), tomorrow),
              "TAG:R,1,2024-01-01 00:00:00,2024-02-01 00:00:00,'WHERE Quality = 192',"
              "'TIMESTEP=3600,261'");
    // A condition that already starts with where, even in lower case, keeps its own word and is
    // not given a second; the leading blank is dropped. Resetting the step removes its item from
    // the request.
    job.where = " where RealValue IS NOT NULL";
    job.timeStep.reset();
    EXPECT_EQ(JobRequest(job, Ms(2024, 3, 1), tomorrow),
              "TAG:R,1,2024-01-01 00:00:00,2024-02-01 00:00:00,'where RealValue IS NOT NULL'");
}

}  // namespace
}  // namespace verlanto
