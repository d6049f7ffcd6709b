// A request answering 100,000 rows, read row by row through Recordset::GetRows (as the
// row-by-row view reads), against the SQLite C API running the same query and reading
// the same values with the best settings SQLite offers. Target: within 2 times.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ConnectionStrings.h"
#include "bench/TemporaryFiles.h"
#include "bench/Usage.h"
#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/OleDateTime.h"
#include "datasource/Provider.h"
#include "datasource/Recordset.h"
#include "station/StationArchive.h"
#include "station/StationRequest.h"
#include "station/StationWriter.h"

namespace {

using namespace verlanto;

// Writes a temporary station, then times one request for one tag in three ways: straight through
// SQLite, through a provider made for that run, and through a provider that has already answered
// other requests. Each reader adds up the five fields of every row it gets, and main() compares
// the sums, so a faster way that returns other data is noticed. The station must be complete
// before the first reader starts. Both recordset ways register their provider under the same name,
// so each run registers its own before it connects.
constexpr int kTags = 8;
// One row per second makes 100,000 rows span 27 h 46 min 40 s; with 8 tags the table holds 800,000
// rows, of which a request returns an eighth.
constexpr int kRowsPerTag = 100000;
// An odd count, so that the median is a run that really took place.
constexpr int kRuns = 7;
const char* kDatabase = "AC_BENCH_TLG_202403110000_202403220000";
// Tag 3 over a range wide enough for every written row. ThroughSqlite binds the same tag and
// limits by hand, so a change here must be made there too.
const char* kRequest = "TAG:R,3,1980-01-01 00:00:00, 2100-01-01 00:00:00";

// The sum is handed out by reference and overwritten by each run, so after several runs it holds
// the last one's. Returning it also gives the work a result that is used.
double Seconds(const std::function<double()>& work, double& checksum) {
    const auto start = std::chrono::steady_clock::now();
    checksum = work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's runs in order. It needs at least one value; of 7
// sorted values it returns index 3.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The class as a logger writes it: one row per tag and second, tags interleaved.
void WriteStation(const std::filesystem::path& root) {
    StationWriter station(root);
    auto archive = station.CreateArchiveDatabase(kDatabase);
    for (int tag = 1; tag <= kTags; ++tag) archive->AddTag(tag, "Tag_" + std::to_string(tag));
    const std::int64_t first = DaysFromCivil(2024, 3, 11) * 86400000;
    for (int row = 0; row < kRowsPerTag; ++row) {
        // Each time is computed from the row number in whole milliseconds, so rounding errors do
        // not add up over the rows.
        const double time = OleDateFromMilliseconds(first + std::int64_t(row) * 1000);
        // Tag 3 gets 300.000 to 399.999 and tag 4 starts at 400, so the value ranges of the tags
        // do not overlap and a row of the wrong tag shifts the checksum.
        for (int tag = 1; tag <= kTags; ++tag)
            archive->AddRow(tag, time, tag * 100.0 + row * 0.001);
    }
    archive->Finish();
}

double ThroughGetRows(const std::shared_ptr<StationArchiveProvider>& provider) {
    // Registering, connecting and executing all happen inside the timed call, as opening and
    // preparing do in ThroughSqlite.
    ProviderRegistry::Instance().Register("WinCCOLEDBProvider.1", provider);
    Connection connection;
    connection.SetConnectionString(
        ProviderConnectionStringFor(kDefaultProviderConnectionString, kDatabase));
    Command command(connection);
    command.SetCommandText(kRequest);
    auto records = command.Execute();
    // The position in this list is the first index of block.At below, and the order matches the
    // SELECT in ThroughSqlite.
    const std::vector<std::string> fields = {"ValueID", "TimeStamp", "RealValue", "Quality",
                                             "Flags"};
    double sum = 0;
    std::int64_t rows = 0;
    while (!records->Eof()) {
        // Asks for one record from the current position. Nothing else in the loop moves the
        // recordset, so reaching Eof depends on GetRows advancing it.
        const RowBlock block = records->GetRows(1, records->Bookmark(), fields);
        // The fields are added in the same order as in ThroughSqlite: floating-point sums depend
        // on the order, and main() compares them exactly.
        sum += double(block.At(0, 0).AsInteger()) + block.At(1, 0).AsFloat() +
               block.At(2, 0).AsFloat() + double(block.At(3, 0).AsInteger()) +
               double(block.At(4, 0).AsInteger());
        ++rows;
    }
    if (rows != kRowsPerTag)
        std::fprintf(stderr, "GetRows read %lld rows\n", static_cast<long long>(rows));
    return sum;
}

double ThroughSqlite(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    // The mode=ro part is read only because SQLITE_OPEN_URI is set. NOMUTEX drops the connection's
    // locking, which is enough while one thread uses it.
    sqlite3_open_v2(("file:" + file.string() + "?mode=ro").c_str(), &db,
                    SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    // The map limit is 2 GiB less 64 KiB; a negative cache size counts KiB, here about 1 GB.
    sqlite3_exec(db, "PRAGMA mmap_size=2147418112; PRAGMA cache_size=-1000000", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT ValueID, TimeStamp, RealValue, Quality, Flags FROM ArchiveData WHERE ValueID = ?1 "
        "AND TimeStamp >= ?2 AND TimeStamp <= ?3 ORDER BY TimeStamp, rowid",
        -1, &stmt, nullptr);
    // Parameters are numbered from 1, the result columns below from 0.
    sqlite3_bind_int64(stmt, 1, 3);
    sqlite3_bind_double(stmt, 2, EncodeOleDate({1980, 1, 1, 0, 0, 0, 0}));
    sqlite3_bind_double(stmt, 3, EncodeOleDate({2100, 1, 1, 0, 0, 0, 0}));
    double sum = 0;
    std::int64_t rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        sum += double(sqlite3_column_int64(stmt, 0)) + sqlite3_column_double(stmt, 1) +
               sqlite3_column_double(stmt, 2) + double(sqlite3_column_int64(stmt, 3)) +
               double(sqlite3_column_int64(stmt, 4));
        ++rows;
    }
    // The statement goes first: sqlite3_close refuses to close a connection that still has one.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (rows != kRowsPerTag)
        std::fprintf(stderr, "SQLite read %lld rows\n", static_cast<long long>(rows));
    return sum;
}

// The row, tag and run counts in this text are written out by hand and must follow the constants
// above.
const char* const kUsage = R"usage(Usage: bench_getrows

A request answering 100,000 rows of one tag (of 8 written interleaved), read row by row
through Recordset::GetRows as the row-by-row view reads it: from a provider that answers
with a range query (its first request to a database) and from one that holds the
database in memory, against the SQLite C API running the same query with its best
settings. Prints the medians of 7 runs and their ratios (target: within 2 x).
The station is written into a temporary folder under $TMPDIR, removed at the end and
when the program is stopped.

Options:
  -h, --help   this text, and nothing is run
)usage";

}  // namespace

int main(int argc, char** argv) {
    if (bench::AskedForHelp(argc, argv, kUsage)) return 0;
    if (argc > 1) bench::UsageError(std::string("unknown argument: ") + argv[1], kUsage);
    // Made before the folder, so that a stop during the long write already finds its handlers in
    // place.
    const bench::TemporaryFiles temporary;
    const std::filesystem::path root = bench::TemporaryFiles::MakeFolder("verlanto-bench-");
    if (root.empty()) return 1;
    // Set before any provider is made; the last argument replaces a value inherited from the
    // caller's environment.
    setenv("VERLANTO_STATIONS", root.c_str(), 1);
    WriteStation(root);
    const auto file = root / "WINCC" / (std::string(kDatabase) + ".db");

    std::vector<double> cold, warm, direct;
    double coldSum = 0, warmSum = 0, directSum = 0;
    // The warm provider has the database in memory: it was asked for another tag first.
    auto warmProvider = std::make_shared<StationArchiveProvider>();
    {
        ProviderRegistry::Instance().Register("WinCCOLEDBProvider.1", warmProvider);
        Connection connection;
        connection.SetConnectionString(
            ProviderConnectionStringFor(kDefaultProviderConnectionString, kDatabase));
        Command command(connection);
        // Neither request names tag 3, and their range is a single instant in 1980, before the
        // first row written.
        for (const char* request : {"TAG:R,1,1980-01-01 00:00:00,1980-01-01 00:00:00",
                                    "TAG:R,2,1980-01-01 00:00:00,1980-01-01 00:00:00"}) {
            command.SetCommandText(request);
            command.Execute();
        }
    }
    // The three ways take turns within each round, so a slow spell of the machine does not fall on
    // just one of them.
    for (int run = 0; run < kRuns; ++run) {
        direct.push_back(Seconds([&] { return ThroughSqlite(file); }, directSum));
        // A fresh provider answers a first request with one range query, as "View" does.
        cold.push_back(Seconds(
            [&] { return ThroughGetRows(std::make_shared<StationArchiveProvider>()); }, coldSum));
        // The cold run has just registered another provider under the shared name; ThroughGetRows
        // registers the warm one again.
        warm.push_back(Seconds([&] { return ThroughGetRows(warmProvider); }, warmSum));
    }
    // Exact comparison is intended, as all three add the same numbers in the same order. It sees
    // the sums of the last round.
    if (coldSum != directSum || warmSum != directSum) std::fprintf(stderr, "the answers differ\n");

    std::printf("%d rows of one tag (%d tags interleaved), median of %d runs\n", kRowsPerTag, kTags,
                kRuns);
    std::printf("  SQLite C API, same query          %8.1f ms\n", Median(direct) * 1000);
    // A ratio above 1 means slower than SQLite: 70 ms against 40 ms prints 1.75, within the target
    // of 2.
    std::printf("  GetRows, range query (first ask)  %8.1f ms   ratio %.2f\n", Median(cold) * 1000,
                Median(cold) / Median(direct));
    std::printf("  GetRows, database in memory       %8.1f ms   ratio %.2f\n", Median(warm) * 1000,
                Median(warm) / Median(direct));
    std::filesystem::remove_all(root);
    return 0;
}
