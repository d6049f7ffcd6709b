// The archive provider on a live station: a logger commits into a database while the
// views and exports read it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/station/StationTesting.h"

namespace verlanto::test {
namespace {

using namespace std::chrono_literals;

const std::string kEverything = ",1980-01-01 00:00:00, 2100-01-01 00:00:00";

std::string TagRequest(int tag) { return "TAG:R," + std::to_string(tag) + kEverything; }

// Appends `steps` logger steps (every tag 1..tags at one time) in one transaction.
// Returns SQLite's code for the commit.
int AppendSteps(sqlite3* db, int tags, int firstStep, int steps) {
    std::string sql = "BEGIN;";
    for (int k = firstStep; k < firstStep + steps; ++k) {
        for (int tag = 1; tag <= tags; ++tag) {
            sql += "INSERT INTO ArchiveData VALUES (" + std::to_string(tag) + ", " +
                   std::to_string(Ole("2024-03-11 00:00:00") + k / 86400.0) + ", " +
                   std::to_string(k) + ", 0, 0);";
        }
    }
    const int rc = sqlite3_exec(db, (sql + "COMMIT;").c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return rc;
}

// A logger's connection to a database file, in a journal mode.
sqlite3* OpenLogger(const std::filesystem::path& file, const std::string& mode, int busyMs) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, busyMs);
    sqlite3_exec(db, ("PRAGMA journal_mode=" + mode).c_str(), nullptr, nullptr, nullptr);
    return db;
}

// One logger step as SQL: a row of every tag 1..tags, a second after the last.
std::string StepSql(int tags) {
    std::string sql =
        "BEGIN; INSERT INTO ArchiveData SELECT v.column1, (SELECT max(TimeStamp) FROM ArchiveData "
        "WHERE ValueID = 1) + 1.0 / 86400, 0, 0, 0 FROM (VALUES (1)";
    for (int tag = 2; tag <= tags; ++tag) sql += ", (" + std::to_string(tag) + ")";
    return sql + ") AS v; COMMIT;";
}

// Starts `command` through the shell in a process group of its own: a writer in another
// process, as a real logger is (the locks of one process do not hold off its own
// connections the way they hold off another's, and a forked copy would share SQLite's
// lock table with this process).
pid_t Spawn(const std::string& command) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(
        posix_spawnp(&pid, "sh", nullptr, &attributes, const_cast<char* const*>(argv), environ), 0);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

int ExitCodeOf(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// The sqlite3 shell committing one step in another process, waiting for no lock: 0 when
// the commit went through.
int CommitElsewhere(const std::filesystem::path& file, int tags) {
    return ExitCodeOf(Spawn("sqlite3 -bail -cmd '.timeout 0' " + Quoted(file.string()) + " " +
                            Quoted(StepSql(tags)) + " >/dev/null 2>&1"));
}

// A logger in another process (the sqlite3 shell), committing a step of every tag every
// 10 ms or so until stopped; it waits for locks as long as it must.
class LoggerProcess {
  public:
    LoggerProcess(const std::filesystem::path& file, int tags)
        : pid_(Spawn("while :; do echo " + Quoted(StepSql(tags)) +
                     "; sleep 0.01; done | sqlite3 -bail -cmd '.timeout 60000' " +
                     Quoted(file.string()) + " >/dev/null")) {}
    ~LoggerProcess() { Stop(); }
    LoggerProcess(const LoggerProcess&) = delete;
    LoggerProcess& operator=(const LoggerProcess&) = delete;
    // True when the logger was still writing, no commit having failed.
    bool Stop() {
        if (pid_ < 0) return false;
        const bool running = waitpid(pid_, nullptr, WNOHANG) == 0;
        kill(-pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return running;
    }

  private:
    pid_t pid_;
};

class StationLive : public StationTest {
  protected:
    // Every tag of the database asked for in turn, as a wide view does: each tag's row
    // count, or the error of the first request that failed.
    std::vector<std::size_t> Pass(const std::string& database, int tags, std::string& error) {
        std::vector<std::size_t> counts;
        error = ErrorOf([&] {
            for (int tag = 1; tag <= tags; ++tag)
                counts.push_back(Request(database, TagRequest(tag)).size());
        });
        return counts;
    }
};

// Every tag of one pass comes from one state of the file, whatever the logger commits
// meanwhile (in rollback mode it waits for the pass; in WAL mode it goes on); the next
// pass, a tag asked for again or a pause sees what was committed.
TEST_F(StationLive, APassOverTheTagsReadsOneState) {
    for (const char* mode : {"DELETE", "WAL"}) {
        SCOPED_TRACE(mode);
        const auto names = CreateClass(std::string("CC_ONE_") + mode, 3,
                                       {EvenTimes(Ole("2024-03-11 00:00:00"), 10, 1)});
        const auto file = Station().DatabaseFile(names[0]);
        ResetArchive(StationArchiveProvider::kDefaultMemoryBudget,
                     StationArchiveProvider::kDefaultSplitRows, 100ms);
        sqlite3* logger = OpenLogger(file, mode, 0);
        const bool wal = std::string(mode) == "WAL";

        EXPECT_EQ(Request(names[0], TagRequest(1)).size(), 10u);
        // A rollback-mode logger waits for the pass's read lock; WAL goes past it.
        EXPECT_EQ(AppendSteps(logger, 3, 100, 1), wal ? SQLITE_OK : SQLITE_BUSY);
        EXPECT_EQ(Request(names[0], TagRequest(2)).size(), 10u);
        EXPECT_EQ(Request(names[0], TagRequest(3)).size(), 10u);
        // Every tag asked for: the pass is over.
        if (!wal) {
            EXPECT_EQ(AppendSteps(logger, 3, 100, 1), SQLITE_OK);
        }
        EXPECT_EQ(Request(names[0], TagRequest(1)).size(), 11u);

        // The same tag asked for again begins another pass (another view).
        if (wal) {
            EXPECT_EQ(AppendSteps(logger, 3, 101, 1), SQLITE_OK);
            EXPECT_EQ(Request(names[0], TagRequest(1)).size(), 12u);
            EXPECT_EQ(Request(names[0], TagRequest(2)).size(), 12u);
        }

        // A view of one tag lets go of the file after a pause: the logger's commit waits
        // for that, not for ever, and the next view sees it.
        sqlite3_busy_timeout(logger, 20000);
        EXPECT_EQ(AppendSteps(logger, 3, 200, 1), SQLITE_OK);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(Request(names[0], TagRequest(3)).size(), wal ? 13u : 12u);
        sqlite3_close(logger);
    }
}

// A logger in another process commits while every tag is read, again and again: no read
// fails, and no pass mixes two states.
TEST_F(StationLive, ALoggerCommittingDuringTheReadsNeverFailsThem) {
    constexpr int kTags = 6;
    for (const char* mode : {"DELETE", "WAL"}) {
        SCOPED_TRACE(mode);
        // Large enough that reading it whole takes a while, and is read in two parts.
        const auto names = CreateClass(std::string("CC_LOG_") + mode, kTags,
                                       {EvenTimes(Ole("2024-03-11 00:00:00"), 20000, 1)});
        const auto file = Station().DatabaseFile(names[0]);
        sqlite3_close(OpenLogger(file, mode, 0));
        ResetArchive(StationArchiveProvider::kDefaultMemoryBudget, 1000);

        // The read lock of a pass holds, also while the same file is opened for the tag
        // list: a writer in another process cannot commit.
        ASSERT_EQ(Request(names[0], TagRequest(1)).size(), 20000u);
        Query(names[0], "SELECT ValueID, ValueName FROM [dbo].[Archive] ORDER BY ValueID ASC");
        if (std::string(mode) == "DELETE") {
            EXPECT_NE(CommitElsewhere(file, kTags), 0);
        }
        for (int tag = 2; tag <= kTags; ++tag) Request(names[0], TagRequest(tag));

        LoggerProcess logger(file, kTags);
        std::size_t last = 0;
        for (int pass = 0; pass < 12; ++pass) {
            std::string error;
            const auto counts = Pass(names[0], kTags, error);
            ASSERT_EQ(error, "") << "pass " << pass;
            ASSERT_EQ(counts, std::vector<std::size_t>(kTags, counts[0])) << "pass " << pass;
            EXPECT_GE(counts[0], last);
            last = counts[0];
        }
        EXPECT_TRUE(logger.Stop());
        EXPECT_GT(last, 20000u);
    }
}

// A file cut short while a pass reads it (the tag list and one tag read, the rest of the
// database still to come) gives the error naming the database; the process goes on.
TEST_F(StationLive, AFileCutShortUnderAReadGivesAnErrorNamingIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto names = CreateClass("CC_CUT", 4, {EvenTimes(Ole("2024-03-11 00:00:00"), 20000, 1)});
    const auto file = Station().DatabaseFile(names[0]);
    EXPECT_EXIT(
        {
            const std::string error = ErrorOf([&] {
                Request(names[0], TagRequest(1));
                std::filesystem::resize_file(file, std::filesystem::file_size(file) / 3);
                Request(names[0], TagRequest(2));
            });
            std::fprintf(stderr, "%s\n", error.c_str());
            const bool named = error.find("Cannot read database \"" + names[0] +
                                          "\" of instance WINCC: the file is damaged or "
                                          "truncated") == 0;
            std::exit(named ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace verlanto::test
