// The archive provider under the three ways the program walks a class of 4 databases x
// 200 tags x 8,640 rows (a logger's file, tags interleaved): database by database ("View
// All (Fast)", the CSV export), tag by tag ("View All (Slow)"), and a range query per
// request; against the floor, one memory-mapped sequential scan of every database.
// Every answer is read whole through the data set's fields, as the views read it.
// Times are processor seconds of this process.
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ConnectionStrings.h"
#include "bench/LargeClass.h"
#include "bench/TemporaryFiles.h"
#include "bench/Usage.h"
#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/DataSet.h"
#include "datasource/OleDateTime.h"
#include "datasource/Provider.h"
#include "datasource/Recordset.h"
#include "station/StationArchive.h"
#include "station/StationRequest.h"
#include "station/StationWriter.h"

namespace {

using namespace verlanto;
using namespace verlanto::bench;

constexpr int kDatabases = kLargeDatabases;
constexpr int kTags = kLargeTags;
constexpr int kRowsPerTag = kLargeRowsPerTag;

// One request as the buffered view sends it: a connection per tag and database.
double Ask(const std::string& database, int tag) {
    Connection connection;
    connection.SetConnectionString(
        ProviderConnectionStringFor(kDefaultProviderConnectionString, database));
    Command command(connection);
    command.SetCommandText("TAG:R," + std::to_string(tag) +
                           ",1980-01-01 00:00:00, 2100-01-01 00:00:00");
    DataSet data;
    data.SetRecordset(command.Execute());
    double sum = 0;
    for (; !data.Eof(); data.Next()) sum += data.FieldAsFloat(1) + data.FieldAsFloat(2);
    return sum;
}

double Floor(const std::filesystem::path& root, const std::vector<std::string>& names) {
    double sum = 0;
    for (const auto& name : names) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(("file:" + (root / "WINCC" / (name + ".db")).string() + "?mode=ro").c_str(),
                        &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_exec(db, "PRAGMA mmap_size=2147418112; PRAGMA cache_size=-1000000", nullptr,
                     nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT ValueID, TimeStamp, RealValue FROM ArchiveData", -1, &stmt,
                           nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            sum += sqlite3_column_double(stmt, 1) + sqlite3_column_double(stmt, 2);
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    return sum;
}

// Processor time of this process: on a machine shared with other work it varies far
// less than the wall clock, and reading files from the page cache is all processor time.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Outcome {
    double seconds;
    StationArchiveProvider::Statistics stats;
};

Outcome Pass(const std::function<void()>& walk,
             std::size_t budget = StationArchiveProvider::kDefaultMemoryBudget) {
    auto provider = std::make_shared<StationArchiveProvider>(budget);
    ProviderRegistry::Instance().Register("WinCCOLEDBProvider.1", provider);
    const auto start = std::chrono::steady_clock::now();
    walk();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, provider->Stats()};
}

void Print(const char* what, const Outcome& o, double floor) {
    std::printf("  %-34s %7.2f s  %5.1fx floor  loads %3lld  range queries %3lld  peak %6.1f MB\n",
                what, o.seconds, o.seconds / floor, static_cast<long long>(o.stats.loads),
                static_cast<long long>(o.stats.rangeQueries),
                double(o.stats.peakLoadedBytes) / 1e6);
}

const char* const kUsage = R"usage(Usage: bench_station_passes [PASS ...]

The archive provider under the three ways the program walks a class of 4 databases x
200 tags x 8,640 rows (written as a logger writes, tags interleaved), every answer read
whole through the data set's fields, in processor seconds of this process, against the
floor of one memory-mapped sequential scan of every database. The passes:
  fast     database by database ("View All (Fast)", the CSV export)
  slow     tag by tag ("View All (Slow)")
  budget   tag by tag, the provider's memory held to 90 MB
  view     one tag of every database ("View")
Without a PASS, all of them. Prints each pass's time, its ratio to the floor, the
provider's loads, range queries and peak memory.

Options:
  -h, --help   this text, and nothing is run

The class is written into a temporary folder under $TMPDIR, removed at the end and when
the program is stopped; VERLANTO_BENCH_KEEP=DIR writes it into DIR once and keeps it
for later runs.
)usage";

}  // namespace

int main(int argc, char** argv) {
    if (AskedForHelp(argc, argv, kUsage)) return 0;
    for (int i = 1; i < argc; ++i) {
        const std::string pass = argv[i];
        if (pass != "fast" && pass != "slow" && pass != "budget" && pass != "view") {
            UsageError("unknown pass or option: " + pass, kUsage);
        }
    }
    const auto wanted = [&](const char* pass) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i) {
            if (std::string(argv[i]) == pass) return true;
        }
        return false;
    };
    const TemporaryFiles temporary;
    // VERLANTO_BENCH_KEEP names a directory that keeps the written class between runs.
    const char* keep = getenv("VERLANTO_BENCH_KEEP");
    std::filesystem::path root;
    if (keep && *keep) {
        root = keep;
    } else {
        root = TemporaryFiles::MakeFolder("verlanto-bench-");
        if (root.empty()) return 1;
    }
    setenv("VERLANTO_STATIONS", root.c_str(), 1);
    std::vector<std::string> names;
    if (keep && std::filesystem::exists(root / "WINCC")) {
        for (int d = 0; d < kDatabases; ++d) names.push_back(LargeClassDatabase(d));
    } else {
        std::printf("writing %d databases x %d tags x %d rows...\n", kDatabases, kTags,
                    kRowsPerTag);
        // A kept class whose writing is stopped is not taken for a whole one next time.
        if (keep) TemporaryFiles::Mark(root / "WINCC");
        names = WriteLargeClass(root);
        TemporaryFiles::Unmark(root / "WINCC");
    }

    Floor(root, names);  // warms the file cache
    const double start = CpuSeconds();
    Floor(root, names);
    const double floor = CpuSeconds() - start;
    std::printf("  %-34s %7.2f s\n", "floor: one scan of every database", floor);

    if (wanted("fast"))
        Print("database by database (Fast, CSV)", Pass([&] {
                  for (const auto& name : names) {
                      for (int tag = 1; tag <= kTags; ++tag) Ask(name, tag);
                  }
              }),
              floor);
    if (wanted("slow"))
        Print("tag by tag (Slow)", Pass([&] {
                  for (int tag = 1; tag <= kTags; ++tag) {
                      for (const auto& name : names) Ask(name, tag);
                  }
              }),
              floor);
    if (wanted("budget"))
        Print("tag by tag, budget of 90 MB",
              Pass(
                  [&] {
                      for (int tag = 1; tag <= kTags; ++tag) {
                          for (const auto& name : names) Ask(name, tag);
                      }
                  },
                  std::size_t(90) << 20),
              floor);
    if (wanted("view"))
        Print("one tag of every database (View)", Pass([&] {
                  for (const auto& name : names) Ask(name, 17);
              }),
              floor);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("  peak resident set of the process: %.1f MB\n", double(usage.ru_maxrss) / 1024);
    if (!keep) std::filesystem::remove_all(root);
    return 0;
}
