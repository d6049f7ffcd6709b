// The built benchmark programs as someone runs them by hand: --help answers without
// measuring or writing anything, an argument a program does not know is refused, and a
// program stopped halfway (Ctrl+C, or SIGTERM from outside) leaves nothing in $TMPDIR.
// Each runs with a $TMPDIR of its own, so what it leaves there is seen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. It stands outside the namespaces because it names
// the C library's global variable.
extern char** environ;

namespace verlanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Program {
    // The file name without "bench_". It also becomes part of the test name, so it may hold only
    // letters, digits and underscores.
    const char* name;
    // Writes a station or files into $TMPDIR soon after it starts; the others write none.
    bool writes;
};

// Every program of bench/ (EveryBuiltBenchmarkIsListed keeps this complete).
const Program kPrograms[] = {
    {"display_texts", false}, {"excel_export", true},  {"getrows", true},
    {"plain_view", true},     {"result_table", false}, {"station_aggregates", true},
    {"station_passes", true}, {"trend_redraw", false}, {"wide_export", true},
};

// Starts from the running test binary, not the working directory: a test at build/tests/x looks in
// build/bench. Relies on /proc, so it is for Linux.
fs::path BenchFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bench";
}

// A file that cannot be opened reads as empty text.
std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Direct children only, in no particular order. Throws when the folder does not exist.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// One program run with a $TMPDIR of its own; its output goes to files beside it.
class BenchRun {
  public:
    BenchRun(const std::string& name, std::vector<std::string> args) {
        // The process id keeps test processes running side by side apart. Two runs of one program
        // in the same process share the folder, so the first must be destroyed before the second
        // starts.
        base_ = fs::temp_directory_path() /
                ("verlanto-bench-test-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(base_);
        fs::create_directories(Temporary());
        const fs::path program = BenchFolder() / ("bench_" + name);
        // By convention the first argument is the program itself. It goes in before the pointers
        // below are taken, because an insertion would move the strings.
        args.insert(args.begin(), program.string());
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = {"TMPDIR=" + Temporary().string()};
        for (char** e = environ; *e != nullptr; ++e) {
            // Drops the inherited TMPDIR, so that the child sees one value, its own. The test
            // matches the start of the entry, equals sign included, so a variable such as TMPDIR_X
            // is kept.
            if (std::string(*e).rfind("TMPDIR=", 0) != 0) env.emplace_back(*e);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (base_ / "stdout").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (base_ / "stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // posix_spawn returns an error number and may leave the pid undefined, so 0 is stored for
        // Started() to recognise.
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~BenchRun() {
        // A program already waited for must not be signalled: its pid may belong to another
        // process by now. Otherwise it is killed and waited for, so it can no longer write into
        // the folder removed next.
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        // The form with an error code does not throw, as a destructor must not.
        fs::remove_all(base_, ignored);
    }

    bool Started() const { return pid_ > 0; }
    fs::path Temporary() const { return base_ / "tmp"; }
    std::string Out() const { return Read(base_ / "stdout"); }
    std::string Err() const { return Read(base_ / "stderr"); }

    // The wait status once the program has ended; nullopt while it still runs after
    // `patience`.
    std::optional<int> Ended(std::chrono::milliseconds patience) {
        const auto until = std::chrono::steady_clock::now() + patience;
        while (!status_) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
            } else if (std::chrono::steady_clock::now() >= until) {
                break;
            } else {
                std::this_thread::sleep_for(10ms);
            }
        }
        return status_;
    }

    // Waits until the program has put something into its $TMPDIR, or has ended, or
    // `patience` has passed; true when something is there.
    bool WroteWithin(std::chrono::milliseconds patience) {
        const auto until = std::chrono::steady_clock::now() + patience;
        while (Entries(Temporary()).empty() && !Ended(0ms) &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(10ms);
        }
        // Looks again after the loop, so something written just before the program ended still
        // counts.
        return !Entries(Temporary()).empty();
    }

    // Call only while the program is started and Ended() has given no status: with pid 0, kill
    // would signal the test's own process group.
    void Signal(int signal) const { kill(pid_, signal); }

  private:
    fs::path base_;
    pid_t pid_ = 0;
    std::optional<int> status_;
};

class BenchmarkProgramTest : public ::testing::TestWithParam<Program> {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so a build without benchmarks
        // does not fail.
        if (!fs::exists(BenchFolder() / (std::string("bench_") + GetParam().name))) {
            GTEST_SKIP() << "the benchmarks are not built in " << BenchFolder();
        }
    }
};

TEST_P(BenchmarkProgramTest, AnswersHelpWithoutMeasuringOrWriting) {
    const std::string usage = std::string("Usage: bench_") + GetParam().name;
    for (const char* ask : {"--help", "-h"}) {
        // Created inside the loop, so the folder of the --help run is gone before -h uses the same
        // one.
        BenchRun run(GetParam().name, {ask});
        ASSERT_TRUE(run.Started());
        const auto status = run.Ended(60s);
        ASSERT_TRUE(status.has_value()) << ask << ": still running";
        ASSERT_TRUE(WIFEXITED(*status)) << ask << ": ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), 0) << ask;
        EXPECT_EQ(run.Out().rfind(usage, 0), 0u) << ask << ": " << run.Out();
        // What it measures and its options, not the usage line alone.
        EXPECT_NE(run.Out().find("Options:"), std::string::npos) << run.Out();
        EXPECT_EQ(run.Err(), "") << ask;
        EXPECT_TRUE(Entries(run.Temporary()).empty()) << ask;
    }
}

TEST_P(BenchmarkProgramTest, RefusesAnArgumentItDoesNotKnow) {
    BenchRun run(GetParam().name, {"--no-such-option"});
    ASSERT_TRUE(run.Started());
    const auto status = run.Ended(60s);
    ASSERT_TRUE(status.has_value()) << "it ran instead";
    ASSERT_TRUE(WIFEXITED(*status));
    // Status 2 sets a refused argument apart from a normal end, and the usage goes to stderr here,
    // not to stdout as for --help.
    EXPECT_EQ(WEXITSTATUS(*status), 2);
    EXPECT_NE(run.Err().find("--no-such-option"), std::string::npos) << run.Err();
    EXPECT_NE(run.Err().find(std::string("Usage: bench_") + GetParam().name), std::string::npos);
    EXPECT_TRUE(Entries(run.Temporary()).empty());
}

TEST_P(BenchmarkProgramTest, StoppedHalfwayItLeavesNothingInTheTemporaryFolder) {
    for (const int signal : {SIGINT, SIGTERM}) {
        BenchRun run(GetParam().name, {});
        ASSERT_TRUE(run.Started());
        if (GetParam().writes) {
            // Waits for something to clean up; a signal sent earlier would find the folder empty
            // anyway and prove nothing.
            ASSERT_TRUE(run.WroteWithin(60s)) << "it wrote nothing before it ended";
        } else {
            // The result does not matter here: the call just lets the program run for up to a
            // second before it is stopped.
            run.WroteWithin(1s);
        }
        ASSERT_FALSE(run.Ended(0ms)) << "it ended before it was stopped: " << run.Err();
        run.Signal(signal);
        const auto status = run.Ended(60s);
        ASSERT_TRUE(status.has_value()) << "it did not stop on signal " << signal;
        // The program must die from the signal itself. One that cleans up and then calls exit(130)
        // would fail here; it has to raise the signal again with the default action.
        ASSERT_TRUE(WIFSIGNALED(*status)) << "exit status " << WEXITSTATUS(*status);
        EXPECT_EQ(WTERMSIG(*status), signal);
        EXPECT_EQ(Entries(run.Temporary()), std::vector<std::string>{}) << "signal " << signal;
    }
}

INSTANTIATE_TEST_SUITE_P(Bench, BenchmarkProgramTest, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BenchmarkPrograms, EveryBuiltBenchmarkIsListed) {
    if (!fs::exists(BenchFolder())) GTEST_SKIP() << "the benchmarks are not built";
    std::set<std::string> listed, built;
    for (const auto& program : kPrograms) listed.insert(program.name);
    for (const auto& name : Entries(BenchFolder())) {
        const fs::path file = BenchFolder() / name;
        // Takes executable regular files only, so other build output in the folder is passed over.
        // The six characters cut off are "bench_": bench_getrows becomes getrows.
        if (name.rfind("bench_", 0) == 0 && fs::is_regular_file(file) &&
            access(file.c_str(), X_OK) == 0) {
            built.insert(name.substr(6));
        }
    }
    // Checks one direction: a built program must be listed, while a listed one that is not built
    // is skipped by SetUp.
    for (const auto& name : built) EXPECT_TRUE(listed.contains(name)) << name;
}

}  // namespace
}  // namespace verlanto
