// The wide views and the CSV export over the large class (4 segment databases x 200 tags
// x 8,640 rows per tag and database, written as a logger writes: time order, all tags
// interleaved), against two floors written on the SQLite C API with memory-mapped I/O
// and a page cache as large as a database:
//  - the physical floor: one sequential read of every database, pivoted in memory, the
//    same CSV formatted with the same value and time texts and written (its file must
//    equal the export's byte for byte);
//  - the per-tag floor: the range queries the views send, one per tag and database,
//    only summing what they read.
// Beside them, the sqlite3 shell writing the wide CSV with a pivot query (the time a
// user with SQL would spend; its file differs in its texts).
//
// Targets: CSV export within 2 x the physical floor, "View All (Fast)" within 2.5 x,
// "View All (Slow)" within 3 x Fast; the peak heap of Fast above the idle program within
// 1.3 x (the wide table's raw size + one database's data, 16 bytes a stored row).
//
// Arguments: --runs N (default 3) and the parts to run: floor, pertag, export, binary,
// fast, slow, shell, memory (default: all). The class is written once into
// $TMPDIR/verlanto-bench/ and reused.
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/ConnectionStrings.h"
#include "bench/LargeClass.h"
#include "bench/PassSupport.h"
#include "bench/ProcessStatus.h"
#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/DataSet.h"
#include "datasource/OleDateTime.h"
#include "export/CsvExport.h"
#include "platform/Regional.h"
#include "platform/TextFileWriter.h"
#include "station/Station.h"
#include "station/StationRequest.h"
#include "station/StationWriter.h"
#include "viewer/ArchiveViews.h"
#include "viewer/DisplayFormatter.h"
#include "viewer/ResultTable.h"

namespace {

using namespace verlanto;
using namespace verlanto::bench;
namespace fs = std::filesystem;

constexpr int kDatabases = kLargeDatabases;
constexpr int kTags = kLargeTags;
constexpr int kRowsPerTag = kLargeRowsPerTag;
const char* const kClass = kLargeClass;
const char* const kRequest = "TAG:R,1,1980-01-01 00:00:00,2100-01-01 00:00:00";

// A connection of the floors: read-only, memory-mapped, a page cache larger than the file.
sqlite3* OpenFast(const fs::path& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(("file:" + file.string() + "?mode=ro").c_str(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", file.c_str());
        std::exit(1);
    }
    sqlite3_exec(db, "PRAGMA mmap_size=2147418112; PRAGMA cache_size=-2000000", nullptr, nullptr,
                 nullptr);
    return db;
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot prepare %s: %s\n", sql, sqlite3_errmsg(db));
        std::exit(1);
    }
    return stmt;
}

struct Tag {
    std::int64_t id;
    std::string name;
};

std::vector<Tag> ReadTags(const fs::path& file) {
    sqlite3* db = OpenFast(file);
    sqlite3_stmt* stmt = Prepare(db, "SELECT ValueID, ValueName FROM Archive ORDER BY ValueID");
    std::vector<Tag> tags;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        tags.push_back({sqlite3_column_int64(stmt, 0),
                        reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))});
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return tags;
}

// Read once, pivot, format, write. Each tag's k-th row is found in scan order, as a
// logger writes rows in time order; row k of the file takes the first tag's k-th time.
void PhysicalFloor(const std::vector<fs::path>& files, const fs::path& output) {
    const std::vector<Tag> tags = ReadTags(files.front());
    std::vector<int> columnOf;  // by ValueID; -1 for a tag outside the header
    for (std::size_t n = 0; n < tags.size(); ++n) {
        if (std::size_t(tags[n].id) >= columnOf.size()) columnOf.resize(tags[n].id + 1, -1);
        columnOf[tags[n].id] = int(n);
    }
    TextFileWriter file(output);
    std::string& out = file.Buffer();
    out += "Timestamp";
    for (const auto& tag : tags) {
        out += ',';
        AppendCsvHeaderField(out, tag.name);
    }
    out += "\r\n";
    const DisplayFormatter formatter;
    std::vector<std::vector<double>> values(tags.size());
    std::vector<std::vector<unsigned char>> present(tags.size());
    std::vector<double> times;
    for (const auto& path : files) {
        for (auto& v : values) v.clear();
        for (auto& p : present) p.clear();
        times.clear();
        sqlite3* db = OpenFast(path);
        sqlite3_stmt* count = Prepare(db, "SELECT max(rowid) FROM ArchiveData");
        sqlite3_step(count);
        const auto perTag = std::size_t(sqlite3_column_int64(count, 0)) / tags.size() + 1;
        sqlite3_finalize(count);
        for (auto& v : values) v.reserve(perTag);
        for (auto& p : present) p.reserve(perTag);
        times.reserve(perTag);
        sqlite3_stmt* stmt = Prepare(db, "SELECT ValueID, TimeStamp, RealValue FROM ArchiveData");
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const std::int64_t id = sqlite3_column_int64(stmt, 0);
            if (id < 0 || std::size_t(id) >= columnOf.size() || columnOf[id] < 0) continue;
            const int n = columnOf[id];
            if (n == 0) times.push_back(sqlite3_column_double(stmt, 1));
            const bool isNull = sqlite3_column_type(stmt, 2) == SQLITE_NULL;
            values[n].push_back(isNull ? 0.0 : sqlite3_column_double(stmt, 2));
            present[n].push_back(isNull ? 0 : 1);
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        for (std::size_t k = 0; k < times.size(); ++k) {
            formatter.AppendDateTime(out, times[k]);
            for (std::size_t n = 0; n < tags.size(); ++n) {
                out += ',';
                if (k < present[n].size() && present[n][k]) AppendCsvValueText(out, values[n][k]);
            }
            out += "\r\n";
            file.Commit();
        }
    }
    file.Close();
}

// The views' range query per tag and database, on one connection per database.
double PerTagFloor(const std::vector<fs::path>& files) {
    const std::vector<Tag> tags = ReadTags(files.front());
    const double begin = EncodeOleDate({1980, 1, 1, 0, 0, 0, 0});
    const double end = EncodeOleDate({2100, 1, 1, 0, 0, 0, 0});
    double sum = 0;
    for (const auto& path : files) {
        sqlite3* db = OpenFast(path);
        sqlite3_stmt* stmt =
            Prepare(db,
                    "SELECT TimeStamp, RealValue, Quality, Flags FROM ArchiveData WHERE ValueID = "
                    "?1 AND TimeStamp >= ?2 AND TimeStamp <= ?3 ORDER BY TimeStamp, rowid");
        for (const auto& tag : tags) {
            sqlite3_bind_int64(stmt, 1, tag.id);
            sqlite3_bind_double(stmt, 2, begin);
            sqlite3_bind_double(stmt, 3, end);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                sum += sqlite3_column_double(stmt, 0) + sqlite3_column_double(stmt, 1) +
                       double(sqlite3_column_int64(stmt, 2) + sqlite3_column_int64(stmt, 3));
            }
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    return sum;
}

ViewInputs Inputs() {
    return {kDefaultMainConnectionString, kDefaultProviderConnectionString, kClass, kRequest};
}

void ExportInProcess(const fs::path& output) {
    Viewer viewer;
    TextFileWriter file(output);
    const CsvExportResult result = ExportCsv(Inputs(), viewer.archive, file, nullptr);
    viewer.connection.Close();
    file.Close();
    if (!result.report.Empty())
        std::fprintf(stderr, "export: %s\n", result.report.Message().c_str());
}

std::int64_t FastView(ClientDataSet& table) {
    Viewer viewer;
    AlignmentReport report;
    WideViewFast(Inputs(), viewer.archive, table, nullptr, report);
    if (!report.Empty()) std::fprintf(stderr, "fast: %s\n", report.Message().c_str());
    return table.RecordCount();
}

std::int64_t SlowView(ClientDataSet& table) {
    Viewer viewer;
    WideViewSlow(Inputs(), viewer.archive, table);
    return table.RecordCount();
}

// The pivot a user would write for the shell: every database attached, their rows
// stacked, one MAX(CASE ...) per tag, grouped by time.
std::string ShellScript(const std::vector<fs::path>& files, const std::vector<Tag>& tags) {
    std::string sql = ".headers on\n.mode csv\n";
    for (std::size_t d = 0; d < files.size(); ++d) {
        sql += "ATTACH DATABASE '" + files[d].string() + "' AS d" + std::to_string(d) + ";\n";
    }
    sql += "SELECT TimeStamp";
    for (const auto& tag : tags) {
        sql += ",\n  MAX(CASE WHEN ValueID = " + std::to_string(tag.id) +
               " THEN RealValue END) AS \"" + tag.name + "\"";
    }
    sql += "\nFROM (";
    for (std::size_t d = 0; d < files.size(); ++d) {
        sql += d ? "\n  UNION ALL " : "";
        sql += "SELECT ValueID, TimeStamp, RealValue FROM d" + std::to_string(d) + ".ArchiveData";
    }
    sql += ")\nGROUP BY TimeStamp ORDER BY TimeStamp;\n";
    return sql;
}

struct Row {
    std::string what;
    Cost cost;
    std::string against;  // the row the ratio is taken against
    double target = 0;    // 0: none
};

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::vector<std::string> parts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            parts.push_back(arg);
        }
    }
    const auto wanted = [&](const char* part) {
        return parts.empty() || std::find(parts.begin(), parts.end(), part) != parts.end();
    };

    const fs::path root =
        CachedStation("large-4x200x8640", [](const fs::path& at) { WriteLargeClass(at); });
    setenv("VERLANTO_STATIONS", root.c_str(), 1);
    SetRegional(ReadRegionalFromLocale());
    std::vector<fs::path> files;
    for (int d = 0; d < kDatabases; ++d)
        files.push_back(root / "WINCC" / (LargeClassDatabase(d) + ".db"));
    const fs::path outDir = root.parent_path() / "out-large";
    fs::create_directories(outDir);
    const fs::path floorCsv = outDir / "floor.csv", exportCsv = outDir / "export.csv",
                   binaryCsv = outDir / "binary.csv", shellCsv = outDir / "shell.csv";
    const std::vector<Tag> tags = ReadTags(files.front());
    const std::int64_t wideRows = std::int64_t(kDatabases) * kRowsPerTag;

    PhysicalFloor(files, floorCsv);  // warms the file cache
    std::printf(
        "large class: %d databases x %d tags x %d rows (%.1f M values), %d runs each, "
        "medians\n",
        kDatabases, kTags, kRowsPerTag, double(kDatabases) * kTags * kRowsPerTag / 1e6, runs);

    std::map<std::string, std::vector<Cost>> costs;
    // Rounds rather than blocks: a machine shared with other work slows every pass alike.
    for (int run = 0; run < runs; ++run) {
        if (wanted("floor"))
            costs["physical floor"].push_back(Measure([&] { PhysicalFloor(files, floorCsv); }));
        if (wanted("export"))
            costs["CSV export"].push_back(Measure([&] { ExportInProcess(exportCsv); }));
        if (wanted("binary")) {
            Cost cost;
            const fs::path program = BuildTreeProgram("tools/verlanto-export");
            if (!RunProgram({program.string(), "--class", kClass, "--output", binaryCsv.string(),
                             "--request", kRequest},
                            "", "", cost)) {
                std::fprintf(stderr, "%s failed\n", program.c_str());
            }
            costs["verlanto-export (program)"].push_back(cost);
        }
        if (wanted("fast"))
            costs["View All (Fast)"].push_back(Measure([&] {
                ClientDataSet table;
                if (FastView(table) != wideRows) std::fprintf(stderr, "fast: wrong row count\n");
            }));
        if (wanted("slow"))
            costs["View All (Slow)"].push_back(Measure([&] {
                ClientDataSet table;
                if (SlowView(table) != wideRows) std::fprintf(stderr, "slow: wrong row count\n");
            }));
    }
    // The slow references run once: they take many times longer than the rest.
    if (wanted("pertag")) costs["per-tag floor"].push_back(Measure([&] { PerTagFloor(files); }));
    if (wanted("shell")) {
        const fs::path script = outDir / "pivot.sql";
        std::ofstream(script) << ShellScript(files, tags);
        Cost cost;
        if (!RunProgram({"sqlite3", "-readonly", ":memory:"}, script.string(), shellCsv.string(),
                        cost)) {
            std::fprintf(stderr, "sqlite3 failed\n");
        }
        costs["sqlite3 shell pivot"].push_back(cost);
    }

    if (wanted("floor") && wanted("export")) {
        std::printf("export file %s the physical floor's (%.1f MB)\n",
                    SameFileContents(floorCsv, exportCsv) ? "equals" : "DIFFERS FROM",
                    double(fs::file_size(floorCsv)) / 1e6);
    }
    if (wanted("floor") && wanted("binary")) {
        std::printf("verlanto-export's file %s the physical floor's\n",
                    SameFileContents(floorCsv, binaryCsv) ? "equals" : "DIFFERS FROM");
    }

    const std::vector<Row> rows = {
        {"physical floor", {}, "", 0},
        {"per-tag floor", {}, "physical floor", 0},
        {"CSV export", {}, "physical floor", 2.0},
        {"verlanto-export (program)", {}, "physical floor", 2.0},
        {"View All (Fast)", {}, "physical floor", 2.5},
        {"View All (Slow)", {}, "View All (Fast)", 3.0},
        {"View All (Slow)", {}, "physical floor", 0},
        {"sqlite3 shell pivot", {}, "physical floor", 0},
        {"sqlite3 shell pivot", {}, "CSV export", 0},
    };
    std::printf("\n| pass | wall s | cpu s | against | x wall | x cpu | target |\n");
    std::printf("| --- | ---: | ---: | --- | ---: | ---: | ---: |\n");
    for (const auto& row : rows) {
        if (!costs.contains(row.what)) continue;
        const Cost cost = Median(costs[row.what]);
        std::printf("| %s | %.2f | %.2f |", row.what.c_str(), cost.wall, cost.cpu);
        if (!row.against.empty() && costs.contains(row.against)) {
            const Cost base = Median(costs[row.against]);
            std::printf(" %s | %.2f | %.2f |", row.against.c_str(), cost.wall / base.wall,
                        cost.cpu / base.cpu);
        } else {
            std::printf(" | | |");
        }
        if (row.target > 0) {
            std::printf(" <= %.1f |\n", row.target);
        } else {
            std::printf(" |\n");
        }
    }

    if (wanted("memory")) {
        malloc_trim(0);
        const double rssBefore = StatusBytes("VmRSS");
        const bool rssReset = ResetPeakResidentSet();
        HeapPeak heap;
        double held = 0;
        {
            ClientDataSet table;
            FastView(table);
            held = HeapPeak::Live();
        }
        const double peak = heap.Stop();
        const double rssPeak = StatusBytes("VmHWM") - rssBefore;
        const double wideRaw = double(wideRows) * (kTags + 1) * 8;
        const double oneDatabase = double(kTags) * kRowsPerTag * 16;
        std::printf("\nView All (Fast) memory: wide table raw %.1f MB, one database %.1f MB\n",
                    wideRaw / 1e6, oneDatabase / 1e6);
        std::printf(
            "  peak heap above the idle program %.1f MB = %.2f x (raw + one database), "
            "target <= 1.3\n",
            peak / 1e6, peak / (wideRaw + oneDatabase));
        std::printf("  heap held by the filled table %.1f MB = %.2f x its raw size\n", held / 1e6,
                    held / wideRaw);
        if (rssReset) {
            std::printf(
                "  peak resident set above the idle program %.1f MB (counts the mapped "
                "database file's pages)\n",
                rssPeak / 1e6);
        }
    }
    // The station stays for the next run; the files written from it do not.
    fs::remove_all(outDir);
    return 0;
}
