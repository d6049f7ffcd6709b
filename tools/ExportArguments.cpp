/*
 * Turns the arguments of the command line tool into an ExportCommand, or throws EExportUsage with
 * the reason. The work has two stages: a loop first checks each argument against the option table
 * and collects the values by option name, then the collected options are checked against each
 * other and copied into the job. Because the second stage starts only when all arguments have been
 * read, the order of the options on the command line does not matter to it. Help and the two list
 * actions return early, before the options that an export requires are asked for. Nothing is
 * opened or written here; the result is only a description of the work.
 */
#include "tools/ExportArguments.h"

#include <map>
#include <optional>

#include "app/ConnectionStrings.h"
#include "export/ExportErrors.h"
#include "export/MessageText.h"
#include "export/TagSelection.h"
#include "export/TimeWindow.h"

namespace verlanto {

// The option names are written out in this text, in the help below and in Options(). The parser
// consults only Options(), so a change there has to be carried over to both texts by hand.
const char* const kExportUsage =
    "usage: verlanto-export --class CLASS --output FILE|- [--begin TIME] [--end TIME]\n"
    "                       [--tags NAME,...] [--tags-matching PATTERN] [--format csv|long|xlsx]\n"
    "                       [--align position|time] [--fill hold] [--request TEXT]\n"
    "                       [--where TEXT] [--every DURATION --aggregate NAME]\n"
    "                       [--main CONNECTION] [--provider CONNECTION] [--demo-station]\n"
    "                       [--quiet] [--no-sync]\n"
    "       verlanto-export --list-classes | --list-tags CLASS | --help\n";

// Adjacent literals are joined without a line break. Where one ends without "\n", as in the
// --request example, the source is wrapped but the printed line is not.
const char* const kExportHelp =
    "usage: verlanto-export --class CLASS --output FILE|- [options]\n"
    "       verlanto-export --list-classes | --list-tags CLASS | --help\n"
    "\n"
    "Writes the archive of every database of CLASS, by default byte for byte the file that\n"
    "\"Export to CSV\" writes. A file appears under its name only once it is complete: it is\n"
    "written under a hidden temporary name in the same folder and renamed at the end.\n"
    "\n"
    "What to export:\n"
    "  --class CLASS            the database class, as the viewer's caption shows it\n"
    "                           --class AC_PLANT01_TLG_Fast\n"
    "  --begin TIME             the first time of the window (UTC), inclusive; TIME is\n"
    "  --end TIME               yyyy-MM-dd HH:mm:ss, yyyy-MM-dd (its midnight), now, today,\n"
    "                           yesterday, or a span back from now: -24h, -7d, -30m, -90s.\n"
    "                           Without --begin the window starts at 1980-01-01 00:00:00,\n"
    "                           without --end at tomorrow's midnight, as in the viewer.\n"
    "                           --begin '2024-01-15 06:00:00' --end 2024-01-16\n"
    "                           --begin -24h\n"
    "  --request TEXT           the request text itself instead of --begin and --end\n"
    "                           (default: the viewer's default request)\n"
    "                           --request 'TAG:R,1,0000-00-00 06:00:00.000,0000-00-00 "
    "00:00:00.000'\n"
    "  --where TEXT             only the values the condition keeps (the request's SQL\n"
    "                           clause: TimeStamp, RealValue, Quality, Flags; =, <>, <,\n"
    "                           <=, >, >=, BETWEEN, IS [NOT] NULL, AND, OR, NOT)\n"
    "                           --where \"RealValue > 0 AND Quality = 192\"\n"
    "  --every DURATION         one row per interval of DURATION (1h, 15m, 90s, 7d) from\n"
    "  --aggregate NAME         the window's begin, its value by NAME: first, last, min,\n"
    "                           max, avg, sum, count, or the same with -interpolated (over\n"
    "                           the line through the values: avg-interpolated is the\n"
    "                           time-weighted mean). Intervals run across the class's\n"
    "                           databases; --where filters the values before.\n"
    "                           A month of hourly means into a workbook:\n"
    "                           --begin 2024-01-01 --end 2024-02-01 --every 1h --aggregate "
    "avg-interpolated --format xlsx --output jan.xlsx\n"
    "  --tags NAME,...          only these tags (exact column names; \"\\,\" is a comma in a\n"
    "                           name; may be given more than once); columns keep the\n"
    "                           class's order\n"
    "                           --tags Pump_01.Flow,Steam.Flow\n"
    "  --tags-matching PATTERN  also the tags whose names match the RE2 pattern anywhere\n"
    "                           --tags-matching '^Pump_'\n"
    "\n"
    "How to write it:\n"
    "  --output FILE|-          the file to write, \"-\" for standard output; a name ending\n"
    "                           in .gz is written gzip-compressed\n"
    "                           --output fast.csv.gz\n"
    "  --format csv|long|xlsx   csv (default): one line per time stamp, a column per tag;\n"
    "                           long: Timestamp,Tag,Value,Quality,Flags, one line per\n"
    "                           archive value, ISO 8601 UTC times, shortest value texts;\n"
    "                           xlsx: the workbook of \"Export to Excel\"\n"
    "                           --format long\n"
    "  --align position|time    position (default): a database's rows pair every tag's\n"
    "                           k-th value with the first tag's k-th time stamp (surplus\n"
    "                           values are dropped and reported); time: one row per\n"
    "                           distinct time stamp of any tag, empty where a tag has none\n"
    "                           --align time\n"
    "  --fill hold              with --align time: a tag without a value at a time stamp\n"
    "                           repeats its last value (a null value is held as empty)\n"
    "                           --fill hold --align time\n"
    "\n"
    "Where from:\n"
    "  --main CONNECTION        the main connection string (default: the main window's)\n"
    "                           --main 'Provider=SQLOLEDB.1;Integrated Security=SSPI;"
    "Persist Security Info=False;Initial Catalog=master;Data Source=.\\WINCC;'\n"
    "  --provider CONNECTION    the provider connection string (default: the main\n"
    "                           window's)\n"
    "                           --provider 'Provider=WinCCOLEDBProvider.1;Data Source=.\\WinCC;'\n"
    "  --demo-station           the embedded station (the demo) serves both connection\n"
    "                           strings; on Windows they otherwise go to ADO and the\n"
    "                           installed providers, elsewhere the embedded station is\n"
    "                           the only one there is\n"
    "\n"
    "Other:\n"
    "  --list-classes           print the database classes, one per line\n"
    "  --list-tags CLASS        print the column names of CLASS's tags, one per line\n"
    "                           --list-tags AC_PLANT01_TLG_Slow\n"
    "  --no-sync                do not wait for the disk before the file takes its name\n"
    "                           (faster; a power loss may then leave it empty or short)\n"
    "  --quiet, -q              no progress bar and no warnings; errors are still printed\n"
    "  --help, -h               this text\n"
    "\n"
    "Exit status: 0 success; 2 usage error or a request that cannot be read; 3 station,\n"
    "class, tag or time window not found, or a window that ends before it begins (a window\n"
    "without data is no error: the file holds the header alone); 4 provider or file\n"
    "failure, which may pass when tried again. Each failure is one line on standard error.\n";

namespace {

// Decides whether the parser fetches a value for the option. With Nothing, even an empty value as
// in "--quiet=" is an error.
enum class Takes { Nothing, Value };

struct OptionInfo {
    Takes takes;
    // When false, a second occurrence is an error instead of silently replacing the first. Only
    // --tags may be repeated, and its lists add up.
    bool repeatable;
};

// The table is built on the first call and shared afterwards. It holds only the long names; the
// short forms -h and -q are replaced before the lookup.
const std::map<std::string, OptionInfo>& Options() {
    static const std::map<std::string, OptionInfo> options = {
        {"--class", {Takes::Value, false}},
        {"--output", {Takes::Value, false}},
        {"--main", {Takes::Value, false}},
        {"--provider", {Takes::Value, false}},
        {"--request", {Takes::Value, false}},
        {"--begin", {Takes::Value, false}},
        {"--end", {Takes::Value, false}},
        {"--tags", {Takes::Value, true}},
        {"--tags-matching", {Takes::Value, false}},
        {"--format", {Takes::Value, false}},
        {"--align", {Takes::Value, false}},
        {"--fill", {Takes::Value, false}},
        {"--where", {Takes::Value, false}},
        {"--every", {Takes::Value, false}},
        {"--aggregate", {Takes::Value, false}},
        {"--list-tags", {Takes::Value, false}},
        {"--list-classes", {Takes::Nothing, false}},
        {"--quiet", {Takes::Nothing, false}},
        {"--help", {Takes::Nothing, false}},
        {"--demo-station", {Takes::Nothing, false}},
        {"--no-sync", {Takes::Nothing, false}},
    };
    return options;
}

std::string Shown(const std::string& text) { return "'" + QuotedForMessage(text, 60) + "'"; }

// Turns the parser's error text into a usage error that names the option. A relative time such as
// -24h is returned as a span and not yet as a date.
TimePoint TimeOption(const std::string& option, const std::string& value) {
    std::string error;
    const auto point = ParseTimePoint(value, error);
    if (!point) throw EExportUsage(option + ": " + error);
    return *point;
}

}  // namespace

// The first problem found ends the parsing, so the order of the checks decides which message the
// user sees. Even --help is honoured only when every argument could be read: "--help --unknown" is
// still an error.
ExportCommand ParseExportArguments(const std::vector<std::string>& arguments) {
    // Maps each option to its values in the order given. An entry always gets at least one value,
    // an empty one for options that take none, which is what lets "one" call front() below.
    std::map<std::string, std::vector<std::string>> given;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string option = arguments[i];
        std::optional<std::string> value;
        // The short forms are replaced before anything is looked up or stored, so "-q --quiet"
        // counts as the same option given twice.
        if (option == "-h") option = "--help";
        if (option == "-q") option = "--quiet";
        const auto equals = option.find('=');
        // Only the first "=" separates, so "--where=Quality=192" gives the value "Quality=192".
        // Arguments with a single dash are not split, and "-q=1" is reported as unknown.
        if (option.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.resize(equals);
        }
        const auto known = Options().find(option);
        if (known == Options().end()) {
            throw EExportUsage(option.rfind("-", 0) == 0 ? "unknown option " + Shown(option)
                                                         : "unexpected argument " + Shown(option));
        }
        // The next argument is taken whatever it looks like, which is what makes "--begin -24h"
        // work. An empty value after "=" counts as given, so "--format= csv" does not fetch "csv";
        // the loop then meets it as an unexpected argument.
        if (known->second.takes == Takes::Value && !value) {
            if (i + 1 >= arguments.size()) throw EExportUsage(option + " needs a value");
            value = arguments[++i];
        }
        if (known->second.takes == Takes::Nothing && value) {
            throw EExportUsage(option + " takes no value");
        }
        // The lookup creates the entry, so an empty list means that the option is seen for the
        // first time.
        auto& values = given[option];
        if (!values.empty() && !known->second.repeatable) {
            throw EExportUsage(option + " is given more than once");
        }
        values.push_back(value.value_or(""));
    }
    const auto has = [&](const char* option) { return given.contains(option); };
    // Call this only after "has" has confirmed the option, because at() throws std::out_of_range
    // for a missing one, which is not a usage error. The reference stays valid because "given"
    // does not change any more.
    const auto one = [&](const char* option) -> const std::string& {
        return given.at(option).front();
    };

    ExportCommand command;
    command.quiet = has("--quiet");
    if (has("--demo-station")) command.station = StationChoice::Embedded;
#ifdef _WIN32
    // There the installed providers answer unless the embedded station is chosen.
    command.job.embeddedStation = command.station == StationChoice::Embedded;
#endif
    // Help comes before the checks between options, so that it is also shown beside options that
    // would exclude each other or without --class and --output.
    if (has("--help")) {
        command.action = ExportCommand::Action::Help;
        return command;
    }
    ExportJob& job = command.job;
    // The defaults are set before the list actions branch off, since those need the connections as
    // well.
    job.inputs.mainConnectionString = kDefaultMainConnectionString;
    job.inputs.providerConnectionString = kDefaultProviderConnectionString;
    if (has("--main")) job.inputs.mainConnectionString = one("--main");
    if (has("--provider")) job.inputs.providerConnectionString = one("--provider");

    if (has("--list-classes") || has("--list-tags")) {
        if (has("--list-classes") && has("--list-tags")) {
            throw EExportUsage("--list-classes and --list-tags exclude each other");
        }
        // Every option not named here is refused, so a new one is incompatible with the lists
        // until it is added. The map is sorted by name, so with both --output and --class present
        // the message names --class, whichever was typed first.
        for (const auto& [option, values] : given) {
            if (option != "--list-classes" && option != "--list-tags" && option != "--main" &&
                option != "--provider" && option != "--quiet" && option != "--demo-station") {
                throw EExportUsage(option + " does not go with " +
                                   (has("--list-tags") ? "--list-tags" : "--list-classes"));
            }
        }
        if (has("--list-classes")) {
            command.action = ExportCommand::Action::ListClasses;
        } else {
            command.action = ExportCommand::Action::ListTags;
            job.inputs.className = one("--list-tags");
            // "--list-tags=" or an empty quoted argument gets this far, because the loop above
            // only checks that a value is there and not that it has content.
            if (job.inputs.className.empty()) throw EExportUsage("--list-tags needs a class name");
        }
        return command;
    }

    // "has" must be asked first: the short circuit keeps "one" from being called for an option
    // that is absent.
    if (!has("--class") || one("--class").empty()) throw EExportUsage("--class is required");
    if (!has("--output") || one("--output").empty()) throw EExportUsage("--output is required");
    job.inputs.className = one("--class");
    job.output = one("--output");
    job.durable = !has("--no-sync");

    if (has("--request")) {
        if (has("--begin") || has("--end")) {
            throw EExportUsage("--request excludes --begin and --end");
        }
        // A flag of its own records that the option was used, so a request given as empty text can
        // still be told from none at all.
        job.requestGiven = true;
        job.inputs.request = one("--request");
    }
    // Each end of the window is read on its own; whether the end lies after the begin is not
    // compared here.
    if (has("--begin")) job.begin = TimeOption("--begin", one("--begin"));
    if (has("--end")) job.end = TimeOption("--end", one("--end"));

    if (has("--where")) {
        if (one("--where").empty()) throw EExportUsage("--where needs a condition");
        job.where = one("--where");
    }
    // The two differ only when exactly one of them is given, and the message then names the one
    // that is missing.
    if (has("--every") != has("--aggregate")) {
        throw EExportUsage(has("--every") ? "--every needs --aggregate"
                                          : "--aggregate needs --every");
    }
    if (has("--every")) {
        const std::string& every = one("--every");
        std::string error;
        // A duration is read with the parser for time points by putting a minus sign before it:
        // "15m" becomes "-15m", a span of 900000 milliseconds and so a step of 900 seconds. A
        // value that already has the sign is taken as it is, so "-1h" means the same as "1h".
        const auto span = ParseTimePoint(every.starts_with("-") ? every : "-" + every, error);
        // The parser also accepts dates and words, hence the test of the kind. Zero and fractions
        // of a second are refused too, so the division by 1000 further down loses nothing, and the
        // upper limit is compared in seconds.
        if (!span || span->kind != TimePoint::Kind::Ago || span->milliseconds <= 0 ||
            span->milliseconds % 1000 != 0 || span->milliseconds / 1000 > kLongestTimeStepSeconds) {
            throw EExportUsage("--every " + Shown(every) +
                               ": use a duration such as 1h, 15m, 90s or 7d");
        }
        const auto aggregate = AggregateFromName(one("--aggregate"));
        if (!aggregate) {
            throw EExportUsage("--aggregate " + Shown(one("--aggregate")) +
                               ": use first, last, min, max, avg, sum or count, each also with "
                               "-interpolated");
        }
        job.timeStep = TimeStep{span->milliseconds / 1000, *aggregate};
    }

    if (has("--tags")) {
        for (const auto& list : given.at("--tags")) {
            // The names of all lists are appended in the order given, so "--tags A,B --tags C"
            // yields A, B and C. The loop variable is not const, so that each name can be moved
            // into the job.
            for (auto& name : SplitTagNames(list)) {
                if (name.empty())
                    throw EExportUsage("--tags " + Shown(list) + " holds an empty name");
                job.tagNames.push_back(std::move(name));
            }
        }
    }
    if (has("--tags-matching")) {
        // The pattern is tried out here so that a mistake in it is reported as a usage error,
        // before the job is started. The job receives the text, not a compiled pattern.
        const std::string error = PatternError(one("--tags-matching"));
        if (!error.empty()) throw EExportUsage("--tags-matching: " + OneLineMessage(error, 300));
        job.tagPattern = one("--tags-matching");
    }

    if (has("--format")) {
        const std::string& format = one("--format");
        if (format == "csv") {
            job.format = ExportFormat::Csv;
        } else if (format == "long") {
            job.format = ExportFormat::Long;
        } else if (format == "xlsx") {
            job.format = ExportFormat::Xlsx;
        } else {
            // The comparison is exact, so "CSV" in capitals ends here as well.
            throw EExportUsage("--format " + Shown(format) + ": use csv, long or xlsx");
        }
    }
    if (has("--align")) {
        const std::string& align = one("--align");
        if (align == "position") {
            job.layout.align = RowAlignment::Position;
        } else if (align == "time") {
            job.layout.align = RowAlignment::Time;
        } else {
            throw EExportUsage("--align " + Shown(align) + ": use position or time");
        }
    }
    if (has("--fill")) {
        if (one("--fill") != "hold")
            throw EExportUsage("--fill " + Shown(one("--fill")) + ": use hold");
        // This relies on --align having been stored just above, so the two blocks must keep their
        // order. Without --align the layout still has its default, and the hold is refused unless
        // that is Time.
        if (job.layout.align != RowAlignment::Time)
            throw EExportUsage("--fill hold needs --align time");
        job.layout.holdValues = true;
    }
    // The test asks whether the options were given and not what the layout holds, so even "--align
    // position", which merely names the default, is refused with the long format.
    if (job.format == ExportFormat::Long && (has("--align") || has("--fill"))) {
        throw EExportUsage(
            "--align and --fill shape the wide formats; --format long has a line per value");
    }
    // The action was not touched on this path and is still Export, its initial value.
    return command;
}

}  // namespace verlanto
