// Hostile values for every option of verlanto-export, run as the tool runs them: texts
// of a megabyte, control characters, patterns RE2 refuses, dates that do not exist,
// outputs that cannot be written, a damaged database. Each gives a readable one-line
// message and its exit status, leaves no file behind and the station as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "datasource/OleDateTime.h"
#include "export/ExportErrors.h"
#include "export/ExportJob.h"
#include "export/MessageText.h"
#include "station/Station.h"
#include "tests/hostile/DirectorySnapshot.h"
#include "tests/support/StationFixture.h"
#include "tools/ExportArguments.h"

namespace verlanto {
namespace {

namespace fs = std::filesystem;

const std::string kMegabyte(std::size_t(1) << 20, 'x');

// A command that throws nothing leaves the status at 0 and the message empty.
struct ToolOutcome {
    int status = 0;
    std::string message;  // as the tool prints it
};

// What the tool's main does with a command line, without a process of its own.
ToolOutcome RunTool(const std::vector<std::string>& args) {
    // Takes and discards what the job writes to the descriptor it is given. It is closed after the
    // catch block, so a refused command releases it just as a successful one does.
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ToolOutcome outcome;
    try {
        // Parsing sits inside the try, so a malformed command line gets its status and message the
        // same way as a job that fails later.
        const ExportCommand command = ParseExportArguments(args);
        switch (command.action) {
            case ExportCommand::Action::Export:
                RunExportJob(command.job, nullptr, nowhere);
                break;
            case ExportCommand::Action::ListClasses:
                // The list itself is dropped; for these actions only an exception changes the
                // outcome.
                ListClasses(command.job.inputs.mainConnectionString);
                break;
            case ExportCommand::Action::ListTags:
                ListTags(command.job.inputs);
                break;
            case ExportCommand::Action::Help:
                break;
        }
    } catch (const std::exception& e) {
        // The status is taken from the exception object, which keeps its concrete type, and not
        // from the text.
        outcome.status = ExitStatusOf(std::current_exception());
        outcome.message = OneLineMessage(e.what());
    }
    ::close(nowhere);
    return outcome;
}

// Gives each test one class with two tags in two databases, three times on 1 March 2024 and two on
// the next day, and an output folder whose only entry is the file "plain". Tests measure leftovers
// against that one entry.
class HostileExport : public test::StationFixture {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        RegisterEmbeddedStation();
        const double day = EncodeOleDate({2024, 3, 1, 0, 0, 0, 0});
        databases_ =
            CreateClass("AC_HOSTILE", 2, {EvenTimes(day, 3, 60), EvenTimes(day + 1, 2, 60)});
        out_ = Root() / "out";
        fs::create_directory(out_);
        std::ofstream(out_ / "plain") << "a file, not a folder";
    }

    // Starts from a valid class and output and appends `more`, so a refusal comes from the option
    // under test. The output is the wide.csv that the damaged-database test looks for afterwards.
    std::vector<std::string> Export(std::vector<std::string> more) const {
        std::vector<std::string> args = {"--class", "AC_HOSTILE", "--output",
                                         (out_ / "wide.csv").string()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // Names without the ".db" ending, in the order of the days given to CreateClass; index 1 is
    // the database of 2 March.
    std::vector<std::string> databases_;
    fs::path out_;
};

TEST_F(HostileExport, EveryOptionRefusesHostileValuesCleanly) {
    // The CR LF in the middle matters: a message that repeated this value unchanged would break
    // the one-line check below.
    const std::string controls = "AC_\x01\x1b[2J\r\nx\x7f";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
    };
    // Status 2 goes, for example, with a value malformed in itself, such as 30 February or an
    // unclosed group; 3 with an unknown class or a begin after the end; 4 with an output or
    // provider that fails.
    const std::vector<Case> cases = {
        {"--class of a megabyte", {"--class", kMegabyte, "--output", "o"}, 3},
        {"--class with control characters", {"--class", controls, "--output", "o"}, 3},
        {"--class that is SQL", {"--class", "'; DROP TABLE sysdatabases; --", "--output", "o"}, 3},
        {"--output a folder", {"--class", "AC_HOSTILE", "--output", "OUT"}, 4},
        {"--output under a missing folder",
         {"--class", "AC_HOSTILE", "--output", "OUT/no/x.csv"},
         4},
        {"--output under a file", {"--class", "AC_HOSTILE", "--output", "OUT/plain/x.csv"}, 4},
        {"--output of a megabyte", {"--class", "AC_HOSTILE", "--output", "OUT/" + kMegabyte}, 4},
        {"--main of a megabyte", Export({"--main", kMegabyte}), 3},
        {"--main naming another computer",
         Export({"--main", "Provider=SQLOLEDB.1;Data Source=elsewhere\\WINCC;"}), 3},
        {"--main with a provider nobody serves",
         Export({"--main", "Provider=Nope.1;Data Source=.\\WINCC;"}), 4},
        {"--provider of a megabyte", Export({"--provider", kMegabyte}), 3},
        {"--provider with control characters",
         Export({"--provider", "Provider=WinCCOLEDBProvider.1;Data Source=.\\WIN\nCC;"}), 3},
        {"--request of a megabyte", Export({"--request", kMegabyte}), 2},
        {"--request with control characters", Export({"--request", "TAG:R,1,\x01,\x02"}), 2},
        {"--begin of a megabyte", Export({"--begin", kMegabyte}), 2},
        {"--begin on 30 February", Export({"--begin", "2024-02-30"}), 2},
        {"--end at 24:00:00", Export({"--end", "2024-02-01 24:00:00"}), 2},
        {"--end with control characters", Export({"--end", "2024-02-01\x1b 00:00:00"}), 2},
        {"--begin before the year 1", Export({"--begin", "-999999999d"}), 2},
        {"--begin after --end", Export({"--begin", "2024-03-02", "--end", "2024-03-01"}), 3},
        {"--tags of a megabyte", Export({"--tags", kMegabyte}), 3},
        {"--tags of a megabyte of names", Export({"--tags", std::string(1 << 20, ',')}), 2},
        {"--tags with control characters", Export({"--tags", controls}), 3},
        {"--tags-matching that RE2 refuses", Export({"--tags-matching", "(?<name"}), 2},
        {"--tags-matching of a megabyte of groups",
         Export({"--tags-matching", std::string(1 << 20, '(')}), 2},
        {"--tags-matching with a repeat RE2 refuses", Export({"--tags-matching", "a{1001}"}), 2},
        {"--tags-matching that matches nothing", Export({"--tags-matching", "\x01"}), 3},
        {"--format of a megabyte", Export({"--format", kMegabyte}), 2},
        {"--align with control characters", Export({"--align", "time\n"}), 2},
        {"--fill of a megabyte", Export({"--align", "time", "--fill", kMegabyte}), 2},
        {"--list-tags of a megabyte", {"--list-tags", kMegabyte}, 3},
        {"--list-classes of another computer",
         {"--list-classes", "--main", "Provider=SQLOLEDB.1;Data Source=elsewhere;"},
         3},
        {"an option of a megabyte", {"--" + kMegabyte}, 2},
    };
    // Both baselines hold file contents as well as names, so overwriting "plain" would show too.
    // The output folder is compared after each case, which ties a leftover to its cause; the
    // station is compared once at the end.
    const auto station = Snapshot(Root() / "WINCC");
    const auto outputs = Snapshot(out_);
    // Copied because the table is const and the placeholder is replaced in place: "OUT/no/x.csv"
    // becomes the output folder followed by "/no/x.csv". Only arguments that begin with OUT are
    // touched.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& arg : c.args) {
            if (arg.rfind("OUT", 0) == 0) arg = out_.string() + arg.substr(3);
        }
        const ToolOutcome outcome = RunTool(c.args);
        // The printed excerpt is cut to 300 characters to keep a failure report short.
        EXPECT_EQ(outcome.status, c.status) << outcome.message.substr(0, 300);
        EXPECT_FALSE(outcome.message.empty());
        EXPECT_EQ(outcome.message.find_first_of("\r\n"), std::string::npos);
        // The bound rules out a message that carries a megabyte value in full.
        EXPECT_LT(outcome.message.size(), 2100u);
        EXPECT_EQ(Snapshot(out_), outputs) << "a file was left behind";
    }
    EXPECT_EQ(Snapshot(Root() / "WINCC"), station);
}

TEST_F(HostileExport, ADamagedDatabaseFailsTheExportAndLeavesNoFile) {
    // Only the second database is damaged; the first stays as it was created, so the failure has
    // to come from this one, and the message must name it.
    const fs::path second = Root() / "WINCC" / (databases_[1] + ".db");
    fs::remove(second);
    std::ofstream(second) << std::string(8192, 'x');
    // Taken after the damage, so the check at the end shows that the export neither repaired nor
    // altered the broken file.
    const auto station = Snapshot(Root() / "WINCC");
    for (const char* format : {"csv", "long", "xlsx"}) {
        SCOPED_TRACE(format);
        const ToolOutcome outcome = RunTool(Export({"--format", format}));
        EXPECT_EQ(outcome.status, 4);
        EXPECT_NE(outcome.message.find(databases_[1]), std::string::npos) << outcome.message;
        // All three formats, xlsx included, are sent to the same wide.csv path, so it has to be
        // absent after each run.
        EXPECT_FALSE(fs::exists(out_ / "wide.csv"));
    }
    EXPECT_EQ(Snapshot(Root() / "WINCC"), station);
    // The one entry is "plain" from SetUp; counting also catches a temporary file under some other
    // name.
    EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), 1);
}

TEST_F(HostileExport, NamesWithControlCharactersAreExportedAsTheyStand) {
    auto db = Station().CreateArchiveDatabase("AC_NAMES_202403010000_202403020000");
    db->AddTag(1, "line\nbreak");
    db->AddTag(2, "tab\there, comma");
    // Day 45352 is 2024-03-01 at midnight. Both tags share that time, so the long format gives two
    // records with the same timestamp.
    db->AddRow(1, 45352.0, 1.0);
    db->AddRow(2, 45352.0, 2.0);
    db->Finish();
    const fs::path file = out_ / "names.csv";
    // A bare comma separates names and a backslash before a comma keeps it in the name, so this
    // list holds two tags, the second being "tab\there, comma" without the backslash.
    const ToolOutcome outcome =
        RunTool({"--class", "AC_NAMES", "--output", file.string(), "--format", "long", "--tags",
                 "line\nbreak,tab\there\\, comma"});
    EXPECT_EQ(outcome.status, 0) << outcome.message;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Names containing a line feed or comma are quoted, and the line feed inside stays a bare LF
    // while records end in CR LF. The file is read in binary so that this difference is compared
    // byte for byte.
    EXPECT_EQ(text.str(),
              "Timestamp,Tag,Value,Quality,Flags\r\n"
              "2024-03-01T00:00:00.000Z,\"line\nbreak\",1,0,0\r\n"
              "2024-03-01T00:00:00.000Z,\"tab\there, comma\",2,0,0\r\n");
}

}  // namespace
}  // namespace verlanto
