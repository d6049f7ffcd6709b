// The built verlanto-export as a scheduled job runs it: exit statuses, one line on
// standard error per failure, standard output, --quiet, and a workbook that no desktop
// program is asked to open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datasource/OleDateTime.h"
#include "tests/support/StationFixture.h"

extern char** environ;

namespace verlanto {
namespace {

namespace fs = std::filesystem;

const std::string kAll = "TAG:R,1,1980-01-01 00:00:00,2099-01-01 00:00:00";

struct Outcome {
    int status = -1;
    std::string out, err;
    std::vector<std::string> ErrLines() const {
        std::vector<std::string> lines;
        std::istringstream in(err);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

class ExportToolTest : public test::StationFixture {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        tool_ = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" /
                "verlanto-export";
        if (!fs::exists(tool_)) GTEST_SKIP() << "verlanto-export is not built at " << tool_;
        const double day = EncodeOleDate({2024, 3, 1, 0, 0, 0, 0});
        CreateClass("AC_TOOL_0001", 2, {EvenTimes(day, 3, 60), EvenTimes(day + 1, 2, 60)});
        out_ = Root() / "out";
        fs::create_directory(out_);
    }

    static std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    Outcome Run(const std::vector<std::string>& args) const {
        std::vector<std::string> all = {tool_.string()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const fs::path outFile = Root() / "stdout", errFile = Root() / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = 0;
        Outcome outcome;
        if (posix_spawn(&pid, tool_.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        outcome.out = Read(outFile);
        outcome.err = Read(errFile);
        return outcome;
    }

    std::vector<std::string> OutputFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(out_)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    fs::path tool_;
    fs::path out_;
};

TEST_F(ExportToolTest, StandardOutputGetsTheBytesOfTheFile) {
    const std::string file = (out_ / "wide.csv").string();
    const Outcome toFile = Run({"--class", "AC_TOOL_0001", "--output", file, "--request", kAll});
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(toFile.err, "");
    const Outcome toPipe = Run({"--class", "AC_TOOL_0001", "--output", "-", "--request", kAll});
    EXPECT_EQ(toPipe.status, 0) << toPipe.err;
    EXPECT_EQ(toPipe.out, Read(file));
    EXPECT_EQ(toPipe.out.rfind("Timestamp,Tag_1,Tag_2\r\n", 0), 0u);
}

TEST_F(ExportToolTest, EachFailureIsOneLineWithItsExitStatus) {
    fs::create_directory(Root() / "empty-station");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* says;
        bool usage;  // the usage text follows the line
    };
    const std::string file = (out_ / "wide.csv").string();
    const Case cases[] = {
        {"no output", {"--class", "AC_TOOL_0001"}, 2, "--output is required", true},
        {"a bad date",
         {"--class", "AC_TOOL_0001", "--output", file, "--end", "2024-02-30"},
         2,
         "names no real date",
         true},
        {"a bad pattern",
         {"--class", "AC_TOOL_0001", "--output", file, "--tags-matching", "[a"},
         2,
         "--tags-matching",
         true},
        {"an unknown class",
         {"--class", "CC_NONE", "--output", file},
         3,
         "No database of class 'CC_NONE'",
         false},
        {"an unknown tag",
         {"--class", "AC_TOOL_0001", "--output", file, "--tags", "Tag_9"},
         3,
         "no tag 'Tag_9'",
         false},
        {"a window that ends first",
         {"--class", "AC_TOOL_0001", "--output", file, "--begin", "today", "--end", "yesterday"},
         3,
         "before it begins",
         false},
        {"an unknown instance",
         {"--class", "AC_TOOL_0001", "--output", file, "--main",
          "Provider=SQLOLEDB.1;Initial Catalog=master;Data Source=.\\NOWHERE;"},
         3,
         "NOWHERE",
         false},
        {"an output that is a folder",
         {"--class", "AC_TOOL_0001", "--output", out_.string()},
         4,
         "it is a folder",
         false},
        {"a refused request",
         {"--class", "AC_TOOL_0001", "--output", file, "--request", "TAG:R,1,nonsense"},
         4,
         "Invalid archive request",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        const auto lines = outcome.ErrLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].rfind("verlanto-export: ", 0), 0u);
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        if (c.usage) {
            ASSERT_GT(lines.size(), 1u);
            EXPECT_EQ(lines[1].rfind("usage: verlanto-export", 0), 0u);
        } else {
            EXPECT_EQ(lines.size(), 1u) << outcome.err;
        }
        EXPECT_EQ(outcome.out, "");
        EXPECT_TRUE(OutputFiles().empty());
    }
}

TEST_F(ExportToolTest, WarningsGoToStandardErrorUnlessQuiet) {
    auto db = Station().CreateArchiveDatabase("CC_SHORT_202403010000_202403020000");
    db->AddTag(1, "First");
    db->AddTag(2, "Second");
    db->AddRow(1, 45352.0, 1.0);
    db->AddRow(1, 45352.5, 2.0);
    db->AddRow(2, 45352.0, 3.0);
    db->Finish();
    const std::string file = (out_ / "short.csv").string();
    const Outcome loud = Run({"--class", "CC_SHORT", "--output", file, "--request", kAll});
    EXPECT_EQ(loud.status, 0);
    const auto lines = loud.ErrLines();
    ASSERT_GE(lines.size(), 2u) << loud.err;
    for (const auto& line : lines) EXPECT_EQ(line.rfind("verlanto-export: warning: ", 0), 0u);
    const Outcome quiet = Run({"--class", "CC_SHORT", "--output", file, "--request", kAll, "-q"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    const Outcome aligned =
        Run({"--class", "CC_SHORT", "--output", file, "--request", kAll, "--align", "time"});
    EXPECT_EQ(aligned.status, 0);
    EXPECT_EQ(aligned.err, "");
}

TEST_F(ExportToolTest, TheWorkbookIsWrittenAndNoProgramOpensIt) {
    // An xdg-open that leaves a mark, first on the path.
    const fs::path bin = Root() / "bin", mark = Root() / "opened";
    fs::create_directory(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$@\" > " << mark.string() << "\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    const test::ScopedEnvironment searched("PATH", bin.string() + ":" + (path ? path : ""));
    const std::string file = (out_ / "wide.xlsx").string();
    const Outcome outcome =
        Run({"--class", "AC_TOOL_0001", "--output", file, "--format", "xlsx", "--request", kAll});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(Read(file).substr(0, 2), "PK");
    EXPECT_EQ(OutputFiles(), std::vector<std::string>{"wide.xlsx"});
    usleep(200000);
    EXPECT_FALSE(fs::exists(mark));
}

TEST_F(ExportToolTest, AJobStoppedFromOutsideLeavesNoFile) {
    const double day = EncodeOleDate({2024, 4, 1, 0, 0, 0, 0});
    CreateClass("AC_STOPPED", 200, {EvenTimes(day, 600, 10), EvenTimes(day + 1, 600, 10)});
    std::vector<std::string> args = {
        tool_.string(), "--class", "AC_STOPPED", "--output", (out_ / "wide.csv").string(),
        "--quiet"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, tool_.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    // The temporary file is made before the station is read; stop the job once it is there.
    for (int wait = 0; wait < 5000 && OutputFiles().empty(); ++wait) usleep(1000);
    ASSERT_EQ(OutputFiles().size(), 1u);
    EXPECT_TRUE(OutputFiles()[0].ends_with(".part"));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the job ended before it was stopped";
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(OutputFiles().empty());
}

TEST_F(ExportToolTest, ListingsAndHelpGoToStandardOutput) {
    const Outcome classes = Run({"--list-classes"});
    EXPECT_EQ(classes.status, 0) << classes.err;
    EXPECT_EQ(classes.out, "AC_TOOL_0001\n");
    // Here the embedded station is the only one: choosing it by name reads the same.
    const Outcome demo = Run({"--list-classes", "--demo-station"});
    EXPECT_EQ(demo.status, 0) << demo.err;
    EXPECT_EQ(demo.out, classes.out);
    const Outcome tags = Run({"--list-tags", "AC_TOOL_0001"});
    EXPECT_EQ(tags.status, 0) << tags.err;
    EXPECT_EQ(tags.out, "Tag_1\nTag_2\n");
    const Outcome none = Run({"--list-tags", "CC_NONE"});
    EXPECT_EQ(none.status, 3);
    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--tags-matching PATTERN"), std::string::npos);
    EXPECT_EQ(help.err, "");
}

}  // namespace
}  // namespace verlanto
