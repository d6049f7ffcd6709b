// The built verlanto-export as a scheduled job runs it: exit statuses, one line on
// standard error per failure, standard output, --quiet, and a workbook that no desktop
// program is asked to open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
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

// Starts the built program as a child process on a station made for the test and judges it by its
// exit status, its two output streams and the files it leaves. Run covers the plain case: it
// spawns, waits and returns an Outcome. Tests that have to act while the program is still running,
// by a signal, a closed pipe or a terminal, spawn it themselves. The environment is handed on
// through environ, so a ScopedEnvironment made before the spawn reaches the program too. Two tests
// run shell commands instead, for strace and for the documented examples.
extern char** environ;

namespace verlanto {
namespace {

namespace fs = std::filesystem;

// Wide enough to take in all the rows the tests store, so the result does not depend on the day
// the test runs.
const std::string kAll = "TAG:R,1,1980-01-01 00:00:00,2099-01-01 00:00:00";

// A status of -1 means the program could not be started. Otherwise it is the exit code, or 128
// plus the signal number as a shell reports it, for example 141 for SIGPIPE (13).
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
        // Found from the running test's own path: a test at build/tests/x looks for
        // build/tools/verlanto-export, so the program tested is the one of the same build.
        tool_ = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" /
                "verlanto-export";
        if (!fs::exists(tool_)) GTEST_SKIP() << "verlanto-export is not built at " << tool_;
        const double day = EncodeOleDate({2024, 3, 1, 0, 0, 0, 0});
        // The class has two databases on consecutive days, with three and two rows a minute apart,
        // so even this small export has to join databases.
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

    // Spawns the tool with both streams sent to files under the station's root and waits for its
    // end. Files, unlike pipes, take the output without a reader, so the wait cannot block on a
    // full pipe. Each run truncates them, so an Outcome holds that run's text only.
    Outcome Run(const std::vector<std::string>& args) const {
        std::vector<std::string> all = {tool_.string()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of all, which therefore must not grow or move after
        // this loop. posix_spawn needs the null pointer as the end of the list.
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

    // The names come in no fixed order, which is enough here because the callers expect at most
    // one. Hidden files are listed too, so an unfinished export counts.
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

// The table keeps one rule: status 2 for a command line or request that is incomplete or cannot be
// read, followed by the usage text; 3 for a class, tag, window or instance that does not work out;
// 4 for an output that cannot be written. Only status 2 prints more than the one line.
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
        {"a request that cannot be read",
         {"--class", "AC_TOOL_0001", "--output", file, "--request", "TAG:R,1,nonsense"},
         2,
         "Invalid archive request",
         true},
        {"a request whose window ends first",
         {"--class", "AC_TOOL_0001", "--output", file, "--request",
          "TAG:R,1,2024-03-02 00:00:00,2024-03-01 00:00:00"},
         3,
         "before it begins",
         false},
        {"an unknown instance for the provider",
         {"--class", "AC_TOOL_0001", "--output", file, "--provider",
          "Provider=WinCCOLEDBProvider.1;Data Source=.\\NOWHERE;"},
         3,
         "NOWHERE",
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
        // Checked after every case, so a file left behind is charged to the case that left it.
        EXPECT_TRUE(OutputFiles().empty());
    }
}

TEST_F(ExportToolTest, WarningsGoToStandardErrorUnlessQuiet) {
    auto db = Station().CreateArchiveDatabase("CC_SHORT_202403010000_202403020000");
    db->AddTag(1, "First");
    db->AddTag(2, "Second");
    // 45352.0 is midnight of 2024-03-01 and 45352.5 is noon. Tag 1 has both rows and tag 2 only
    // the first, so joining them by row number leaves them uneven, and this is what the warnings
    // are about.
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
    // Lined up by time, a missing row is no mismatch, so the same data gives no warning.
    const Outcome aligned =
        Run({"--class", "CC_SHORT", "--output", file, "--request", kAll, "--align", "time"});
    EXPECT_EQ(aligned.status, 0);
    EXPECT_EQ(aligned.err, "");
}

TEST_F(ExportToolTest, TheWorkbookIsWrittenAndNoProgramOpensIt) {
    // An xdg-open that leaves a mark, first on the path.
    const fs::path bin = Root() / "bin", mark = Root() / "opened";
    fs::create_directory(bin);
    // The script writes its arguments to the mark file, so that file exists if anything called
    // xdg-open by way of the path.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$@\" > " << mark.string() << "\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    const test::ScopedEnvironment searched("PATH", bin.string() + ":" + (path ? path : ""));
    // The workbook is built beside its file: a temporary folder that is not there is none
    // of its business.
    const test::ScopedEnvironment temporary("TMPDIR", (Root() / "missing").string());
    const std::string file = (out_ / "wide.xlsx").string();
    const Outcome outcome =
        Run({"--class", "AC_TOOL_0001", "--output", file, "--format", "xlsx", "--request", kAll});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(Read(file).substr(0, 2), "PK");
    EXPECT_EQ(OutputFiles(), std::vector<std::string>{"wide.xlsx"});
    // A program started in the background may run a little after the export has ended; the pause
    // gives it time to leave its mark before the check.
    usleep(200000);
    EXPECT_FALSE(fs::exists(mark));
}

// A job stopped from outside while it writes leaves nothing: neither its hidden file nor
// anything in the temporary folder (the workbook is built beside the target).
TEST_F(ExportToolTest, AJobStoppedFromOutsideLeavesNoFile) {
    const double day = EncodeOleDate({2024, 4, 1, 0, 0, 0, 0});
    // Large enough that the spreadsheet job is still writing at the latest stop below.
    CreateClass("AC_STOPPED", 200, {EvenTimes(day, 3000, 10), EvenTimes(day + 1, 3000, 10)});
    const fs::path tmp = Root() / "tmp";
    fs::create_directory(tmp);
    const test::ScopedEnvironment temporary("TMPDIR", tmp.string());
    struct Case {
        int signal;
        const char* format;
        int afterMs;  // after the hidden file appeared
    };
    const Case cases[] = {
        {SIGTERM, "csv", 0},   {SIGINT, "csv", 20},   {SIGHUP, "csv", 40},    {SIGTERM, "xlsx", 0},
        {SIGINT, "xlsx", 150}, {SIGHUP, "xlsx", 300}, {SIGTERM, "xlsx", 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " stopped by signal " + std::to_string(c.signal) +
                     " after " + std::to_string(c.afterMs) + " ms");
        std::vector<std::string> args = {
            tool_.string(),           "--class",  "AC_STOPPED", "--output",
            (out_ / "wide").string(), "--format", c.format,     "--quiet"};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, tool_.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        // The temporary file is made before the station is read; stop the job once it is there.
        for (int wait = 0; wait < 5000 && OutputFiles().empty(); ++wait) usleep(1000);
        // The wait above gives up after about 5 seconds, and then this assertion fails. A second
        // entry would mean the job uses more than its one hidden file.
        ASSERT_EQ(OutputFiles().size(), 1u);
        EXPECT_TRUE(OutputFiles()[0].ends_with(".part"));
        usleep(c.afterMs * 1000);
        kill(pid, c.signal);
        int status = 0;
        waitpid(pid, &status, 0);
        // The job has to die of the signal itself, not exit with a status of its own, so that the
        // caller can see it was stopped.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the job ended before it was stopped";
        EXPECT_EQ(WTERMSIG(status), c.signal);
        // The next case needs this as well: it takes the first entry in the folder as the sign
        // that its own job has started.
        EXPECT_TRUE(OutputFiles().empty());
        EXPECT_TRUE(fs::is_empty(tmp));
    }
}

// A workbook sent to a reader that stops reading leaves nothing in the temporary folder.
TEST_F(ExportToolTest, AWorkbookToAClosedPipeLeavesNothing) {
    const double day = EncodeOleDate({2024, 4, 1, 0, 0, 0, 0});
    CreateClass("AC_PIPED", 50, {EvenTimes(day, 2000, 10)});
    const fs::path tmp = Root() / "tmp";
    fs::create_directory(tmp);
    const test::ScopedEnvironment temporary("TMPDIR", tmp.string());
    std::vector<std::string> args = {tool_.string(), "--class", "AC_PIPED", "--output", "-",
                                     "--format",     "xlsx",    "--quiet"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    // If the program kept a copy of the reading end, closing ours would not break the pipe, and it
    // would wait on a full pipe instead of failing.
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, tool_.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the writing end has to go, or the loop below would never see the end of the data
    // if the job stopped early.
    close(pipeEnds[1]);
    char head[1000];
    std::size_t got = 0;
    // A read from a pipe may return less than asked for, so the loop goes on to 1000 bytes. That
    // is only the start of the workbook, and closing the pipe after it makes the job's next write
    // fail.
    while (got < sizeof head) {
        const ssize_t n = read(pipeEnds[0], head + got, sizeof head - got);
        if (n <= 0) break;
        got += std::size_t(n);
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(got, sizeof head);
    EXPECT_EQ(std::string(head, 2), "PK");
    EXPECT_TRUE(fs::is_empty(tmp));
}

// A tag name may hold a line feed: listings and warnings show it escaped, one line each.
TEST_F(ExportToolTest, ControlCharactersInTagNamesAreEscaped) {
    auto db = Station().CreateArchiveDatabase("CC_ODD_202403010000_202403020000");
    db->AddTag(1, "First");
    db->AddTag(2, "Line\nFeed\x1b");
    db->AddRow(1, 45352.0, 1.0);
    db->AddRow(1, 45352.5, 2.0);
    db->AddRow(2, 45352.0, 3.0);
    db->Finish();
    const Outcome tags = Run({"--list-tags", "CC_ODD"});
    EXPECT_EQ(tags.status, 0) << tags.err;
    // A control character becomes \x and two upper-case hex digits: the line feed, 10, is shown as
    // \x0A and the escape character, 27, as \x1B.
    EXPECT_EQ(tags.out, "First\nLine\\x0AFeed\\x1B\n");
    const Outcome warned =
        Run({"--class", "CC_ODD", "--output", (out_ / "odd.csv").string(), "--request", kAll});
    EXPECT_EQ(warned.status, 0) << warned.err;
    bool named = false;
    for (const auto& line : warned.ErrLines()) {
        // Tag 2 has one row fewer than tag 1, which brings the warnings. An unescaped line feed in
        // its name would break a warning in two, and the second piece would lack the prefix.
        EXPECT_EQ(line.rfind("verlanto-export: warning: ", 0), 0u) << line;
        named = named || line.find("'Line\\x0AFeed\\x1B'") != std::string::npos;
    }
    EXPECT_TRUE(named) << warned.err;
}

// The file is on the disk before it takes its name, and the folder's entry after; with
// --no-sync neither is waited for.
TEST_F(ExportToolTest, TheFileReachesTheDiskBeforeItsName) {
    if (system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    const fs::path trace = Root() / "trace";
    const std::string file = (out_ / "wide.csv").string();
    for (const bool sync : {true, false}) {
        SCOPED_TRACE(sync ? "durable" : "--no-sync");
        // A traced program cannot run LeakSanitizer (it stops the world through ptrace
        // itself), so a sanitized build skips the leak check in this one run.
        const std::string command =
            "ASAN_OPTIONS=\"${ASAN_OPTIONS}:detect_leaks=0\" strace -f -qq -e "
            "trace=fsync,fdatasync,rename,renameat,renameat2 -o " +
            trace.string() + " " + tool_.string() + " --class AC_TOOL_0001 --quiet --output " +
            file + (sync ? "" : " --no-sync") + " >/dev/null 2>&1";
        ASSERT_EQ(system(command.c_str()), 0);
        std::vector<std::string> calls;
        std::istringstream lines(Read(trace));
        for (std::string line; std::getline(lines, line);) {
            // The bare "rename" also matches renameat and renameat2, since any of them may give
            // the file its name. Only calls that returned 0 are counted.
            for (const char* call : {"fsync(", "fdatasync(", "rename"}) {
                if (line.find(call) != std::string::npos && line.find("= 0") != std::string::npos)
                    calls.push_back(call);
            }
        }
        // The first fsync is for the file's data, the second for the folder's entry. With the
        // rename ahead of the first, a power cut could leave the new name on a file whose data is
        // missing.
        const std::vector<std::string> expected =
            sync ? std::vector<std::string>{"fsync(", "rename", "fsync("}
                 : std::vector<std::string>{"rename"};
        EXPECT_EQ(calls, expected) << Read(trace);
    }
}

// The progress bar on a terminal ends its line, also when the job is stopped.
TEST_F(ExportToolTest, TheProgressBarEndsItsLine) {
    const double day = EncodeOleDate({2024, 4, 1, 0, 0, 0, 0});
    CreateClass("AC_BAR", 100, {EvenTimes(day, 3000, 10), EvenTimes(day + 1, 3000, 10)});
    for (const int stop : {0, SIGINT, SIGTERM}) {
        SCOPED_TRACE(stop == 0 ? "a job that ends" : "a job stopped by " + std::to_string(stop));
        int terminal = -1, side = -1;
        ASSERT_EQ(openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
        std::vector<std::string> args = {tool_.string(), "--class", "AC_BAR", "--output",
                                         (out_ / "wide.csv").string()};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, side, 2);
        posix_spawn_file_actions_addclose(&actions, terminal);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, tool_.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // While the test held this side open, the read below would never fail, and the loop would
        // not end.
        close(side);
        std::string screen;
        char chunk[4096];
        bool stopped = false;
        // The terminal reports an error once the job is gone and nobody holds its other side.
        for (ssize_t n; (n = read(terminal, chunk, sizeof chunk)) > 0;) {
            screen.append(chunk, std::size_t(n));
            // The first bracket shows that the bar is being drawn, so the signal arrives in the
            // middle of a line. The flag keeps it from being sent again.
            if (stop != 0 && !stopped && screen.find('[') != std::string::npos) {
                kill(pid, stop);
                stopped = true;
            }
        }
        close(terminal);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_NE(screen.find('['), std::string::npos) << "no bar was drawn: " << screen;
        if (stop != 0) {
            ASSERT_TRUE(WIFSIGNALED(status)) << "the job ended before it was stopped";
        }
        // The terminal turns each line feed into CR LF.
        EXPECT_TRUE(screen.ends_with("\r\n")) << screen;
    }
}

// Every example of the README's export sections and of --help runs on a fresh demo
// station (the Windows scheduled task aside, which cannot run here).
TEST_F(ExportToolTest, EveryExampleRunsOnTheDemoStation) {
    const fs::path readme = fs::path(VERLANTO_SOURCE_DIR) / "README.md";
    ASSERT_TRUE(fs::exists(readme)) << readme;
    const fs::path tools = tool_.parent_path();
    const fs::path work = Root() / "examples";
    fs::create_directories(work / "exports");
    // Set before the demo is created, so that the station is made in this folder and the examples,
    // which inherit the variable, look there as well.
    const test::ScopedEnvironment stations("VERLANTO_STATIONS", (Root() / "demo").string());
    ASSERT_EQ(system(((tools / "verlanto-station").string() + " create-demo >/dev/null").c_str()),
              0);

    std::vector<std::string> commands;
    // The README: the shell block of "Exporting from the command line" and the cron line of
    // "Scheduled export", with the program where it was built and the folders made here.
    const std::string text = Read(readme);
    const auto section = [&](const std::string& title) {
        const auto from = text.find("\n## " + title + "\n");
        EXPECT_NE(from, std::string::npos) << title;
        // The search starts 4 characters on, past the line feed, the two # and the space of the
        // section's own heading. With no later heading, to is npos and substr takes the text to
        // its end.
        const auto to = text.find("\n## ", from + 4);
        return text.substr(from, to - from);
    };
    {
        std::istringstream block(section("Exporting from the command line"));
        bool inside = false;
        std::string pending;
        for (std::string line; std::getline(block, line);) {
            if (line.rfind("```", 0) == 0) {
                // Only a fence marked sh opens a block; any other fence, the closing one included,
                // ends it.
                inside = line == "```sh";
                continue;
            }
            if (!inside) continue;
            // A comment is cut only after two spaces, so a # within an argument stays. This comes
            // before the test for a trailing backslash, which a comment could otherwise hide.
            const auto comment = line.find("  #");
            if (comment != std::string::npos) line.resize(comment);
            if (line.ends_with("\\")) {
                pending += line.substr(0, line.size() - 1);
                continue;
            }
            line = pending + line;
            pending.clear();
            if (line.find("verlanto-export") == std::string::npos) continue;
            commands.push_back(line.replace(line.find("build/tools/"), 12, tools.string() + "/"));
        }
    }
    {
        const std::string cron = section("Scheduled export");
        const auto at = cron.find("/opt/verlanto/verlanto-export");
        ASSERT_NE(at, std::string::npos);
        // What follows || in the cron line is left out, and with it the handling of a failure, so
        // the test sees the export's own status.
        std::string line = cron.substr(at, cron.find(" ||", at) - at);
        line.replace(0, std::string("/opt/verlanto/").size(), tools.string() + "/");
        line.replace(line.find("/srv/exports/"), 13, (work / "exports").string() + "/");
        // A crontab needs \% because cron takes a bare % as a line feed; the shell run here needs
        // the plain %, so each such backslash is removed.
        for (std::size_t pos; (pos = line.find("\\%")) != std::string::npos;) line.erase(pos, 1);
        commands.push_back(line);
    }
    // --help: each example line after an option, completed to a command where it is a part.
    const Outcome help = Run({"--help"});
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        const auto start = line.find_first_not_of(' ');
        // Examples are told from options by their indent: they start with -- after at least 20
        // spaces.
        if (start == std::string::npos || start < 20 || line.compare(start, 2, "--") != 0) continue;
        std::string example = line.substr(start);
        std::string command = tool_.string();
        const bool listing = example.find("--list-") != std::string::npos;
        if (!listing && example.find("--class") == std::string::npos)
            command += " --class AC_PLANT01_TLG_Fast";
        if (!listing && example.find("--output") == std::string::npos)
            command += " --output help.csv";
        // The last hours only, where the example does not choose the window itself.
        if (!listing && example.find("--begin") == std::string::npos &&
            example.find("--end") == std::string::npos &&
            example.find("--request") == std::string::npos)
            command += " --begin -2h";
        commands.push_back(command + " " + example);
    }
    // If the README or the help changed its form and nothing were found, the loop below would pass
    // without running anything; this keeps that from going unnoticed.
    ASSERT_GT(commands.size(), 10u);
    for (const auto& command : commands) {
        SCOPED_TRACE(command);
        // A reader that stops early (| head) ends the export with SIGPIPE, as it should.
        const std::string run = "cd " + work.string() +
                                " && bash -o pipefail -c \"$0\" >/dev/null 2>" +
                                (Root() / "stderr").string();
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The command travels as $0, so its quotes reach bash untouched and are not read a
            // first time by the outer shell. With pipefail a failing export counts even when a
            // later program of the pipe succeeds.
            execl("/bin/sh", "sh", "-c", run.c_str(), command.c_str(), static_cast<char*>(nullptr));
            // Reached only if exec fails. _exit leaves without running the parent's exit handlers
            // or flushing its copied buffers, and 127 then fails the check below.
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // 128 + 13 = 141 is how bash reports a program ended by SIGPIPE.
        EXPECT_TRUE(code == 0 || code == 128 + SIGPIPE)
            << "exit " << code << ": " << Read(Root() / "stderr");
    }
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
