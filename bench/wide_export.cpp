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
// Beside them, in the same run: the export's other shapes (--format long, --align time,
// a .gz file) against the default export, zlib compressing the same bytes on its own,
// and pandas (read_sql, pivot, to_csv), when Debian's python3-pandas is installed.
//
// Targets, in wall time (the buffered routes read the next database while the current one
// is written, and the provider reads each database in two halves at once, on both cores):
// the CSV export within 1.0 x the physical floor (itself on one core), "View All (Fast)"
// within 1.2 x, "View All (Slow)" within 3 x Fast; --format long and --align time within
// 1.5 x the CSV export; the .gz file within 1.3 x the CSV export plus zlib's time on the
// same bytes (level 6). The peak heap of the CSV export within two decoded databases (16
// bytes a stored row) plus the output buffer; the peak heap of Fast above the idle
// program within 1.3 x (the wide table's raw size + the two databases reading ahead holds).
//
// Arguments: --runs N (default 3) and the parts to run: floor, pertag, export, inturn,
// reads (the reading alone, ours and the floor's), binary, fast, slow, long, longturn (the
// long lines formatted between writes instead of beside them), time, gz,
// zlib, shell, pandas, memory, sync (the job waiting for the disk against --no-sync),
// xlsx (the workbook job's peak heap, streamed against the whole table held) (default:
// all). The
// class is written once into $TMPDIR/verlanto-bench/ and reused.
#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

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
#include "bench/Usage.h"
#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/DataSet.h"
#include "datasource/OleDateTime.h"
#include "export/CsvExport.h"
#include "export/ExcelExport.h"
#include "export/ExportJob.h"
#include "export/ExportOutput.h"
#include "export/LongExport.h"
#include "export/TextSink.h"
#include "platform/Regional.h"
#include "platform/TextFileWriter.h"
#include "sheet/DocumentOpener.h"
#include "sheet/ExcelApplication.h"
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

// The floor's columns: one sequential scan of a database pivoted into per-tag columns,
// each tag's k-th row found in scan order; the first tag's times are the rows' times.
class FloorColumns {
  public:
    explicit FloorColumns(const std::vector<Tag>& tags)
        : values(tags.size()), present(tags.size()) {
        for (std::size_t n = 0; n < tags.size(); ++n) {
            if (std::size_t(tags[n].id) >= columnOf_.size()) columnOf_.resize(tags[n].id + 1, -1);
            columnOf_[tags[n].id] = int(n);
        }
    }

    void Scan(const fs::path& path) {
        for (auto& v : values) v.clear();
        for (auto& p : present) p.clear();
        times.clear();
        sqlite3* db = OpenFast(path);
        sqlite3_stmt* count = Prepare(db, "SELECT max(rowid) FROM ArchiveData");
        sqlite3_step(count);
        const auto perTag = std::size_t(sqlite3_column_int64(count, 0)) / values.size() + 1;
        sqlite3_finalize(count);
        for (auto& v : values) v.reserve(perTag);
        for (auto& p : present) p.reserve(perTag);
        times.reserve(perTag);
        sqlite3_stmt* stmt = Prepare(db, "SELECT ValueID, TimeStamp, RealValue FROM ArchiveData");
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const std::int64_t id = sqlite3_column_int64(stmt, 0);
            if (id < 0 || std::size_t(id) >= columnOf_.size() || columnOf_[id] < 0) continue;
            const int n = columnOf_[id];
            if (n == 0) times.push_back(sqlite3_column_double(stmt, 1));
            const bool isNull = sqlite3_column_type(stmt, 2) == SQLITE_NULL;
            values[n].push_back(isNull ? 0.0 : sqlite3_column_double(stmt, 2));
            present[n].push_back(isNull ? 0 : 1);
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }

    std::vector<std::vector<double>> values;
    std::vector<std::vector<unsigned char>> present;
    std::vector<double> times;

  private:
    std::vector<int> columnOf_;  // by ValueID; -1 for a tag outside the header
};

// Read once, pivot, format, write. Each tag's k-th row is found in scan order, as a
// logger writes rows in time order; row k of the file takes the first tag's k-th time.
void PhysicalFloor(const std::vector<fs::path>& files, const fs::path& output) {
    const std::vector<Tag> tags = ReadTags(files.front());
    TextFileWriter file(output);
    std::string& out = file.Buffer();
    out += "Timestamp";
    for (const auto& tag : tags) {
        out += ',';
        AppendCsvHeaderField(out, tag.name);
    }
    out += "\r\n";
    const DisplayFormatter formatter;
    FloorColumns columns(tags);
    for (const auto& path : files) {
        columns.Scan(path);
        for (std::size_t k = 0; k < columns.times.size(); ++k) {
            formatter.AppendDateTime(out, columns.times[k]);
            for (std::size_t n = 0; n < tags.size(); ++n) {
                out += ',';
                if (k < columns.present[n].size() && columns.present[n][k]) {
                    AppendCsvValueText(out, columns.values[n][k]);
                }
            }
            out += "\r\n";
            file.Commit();
        }
    }
    file.Close();
}

// The read of the physical floor alone: one sequential scan of every database, pivoted
// into per-tag columns as the floor does it, nothing formatted.
std::size_t FloorRead(const std::vector<fs::path>& files) {
    FloorColumns columns(ReadTags(files.front()));
    std::size_t read = 0;
    for (const auto& path : files) {
        columns.Scan(path);
        read += columns.times.size();
    }
    return read;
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
    return {kDefaultMainConnectionString, kDefaultProviderConnectionString, kClass, kRequest,
            nullptr};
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

ClassSelection WholeClass(const ViewInputs& inputs) {
    ClassSelection selection;
    selection.databases = ClassDatabasesOf(inputs);
    selection.tags = ReadClassTags(selection.databases, inputs.mainConnectionString);
    return selection;
}

// The export in another shape, through the same file writer.
void ExportShaped(const fs::path& output, const WideLayout& layout, bool longFormat,
                  LongFormatting formatting = LongFormatting::Beside) {
    Viewer viewer;
    const ViewInputs inputs = Inputs();
    const ClassSelection selection = WholeClass(inputs);
    TextFileWriter file(output);
    FileTextSink sink(file);
    if (longFormat) {
        ExportLongCsv(inputs, selection, viewer.archive, sink, nullptr, layout.reading, formatting);
    } else {
        ExportCsv(inputs, selection, viewer.archive, sink, nullptr, layout);
    }
    viewer.connection.Close();
    file.Close();
}

// The buffered route's reading alone: every request of the class, the answers let go
// unread. What the reading thread does while the caller formats.
void ReadOnly() {
    Viewer viewer;
    const ViewInputs inputs = Inputs();
    const ClassSelection selection = WholeClass(inputs);
    ProgressState state = StartProgress(nullptr, selection.databases.size(), selection.tags.size());
    ClassReader reader(inputs, selection.databases, selection.tags, viewer.archive, state,
                       ReadMode::InTurn);
    DatabaseAnswers answers;
    while (reader.Next(answers)) {
    }
}

// The command-line export's job writing a .gz file (zlib in the writing thread).
void ExportCompressed(const fs::path& output) {
    Viewer viewer;
    ExportJob job;
    job.inputs = Inputs();
    job.requestGiven = true;
    job.output = output.string();
    RunExportJob(job, nullptr);
}

// The command-line job as a scheduled task runs it, in a format, waiting for the disk or not.
void ExportJobTo(const fs::path& output, ExportFormat format, bool durable) {
    Viewer viewer;
    ExportJob job;
    job.inputs = Inputs();
    job.requestGiven = true;
    job.output = output.string();
    job.format = format;
    job.durable = durable;
    RunExportJob(job, nullptr);
}

// The workbook as the job made it before it streamed: the whole wide table filled first,
// then walked into the sheet.
void WorkbookOfTheWholeTable(const fs::path& folder) {
    struct KeepClosed : DocumentOpener {
        void Open(const std::string&) override {}
    };
    Viewer viewer;
    const ViewInputs inputs = Inputs();
    ClientDataSet table;
    AlignmentReport report;
    FillWideTable(inputs, WholeClass(inputs), viewer.archive, table, nullptr, {}, report);
    ExcelApplication excel(std::make_shared<KeepClosed>());
    excel.SetOutputFolder(folder.string());
    excel.SetWorkbookName("held");
    SendToExcel(table, excel, nullptr);
}

// zlib alone: the same bytes deflated at the export's level, gzip-framed, written.
void ZlibFloor(const std::string& bytes, const fs::path& output) {
    z_stream stream{};
    deflateInit2(&stream, ExportOutput::kGzipLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(std::size_t(256) << 10, '\0');
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::size_t offset = 0;
    const std::size_t chunk = std::size_t(1) << 20;
    for (;;) {
        const std::size_t take = std::min(chunk, bytes.size() - offset);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + offset));
        stream.avail_in = uInt(take);
        offset += take;
        const bool finish = offset == bytes.size();
        int result = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            result = deflate(&stream, finish ? Z_FINISH : Z_NO_FLUSH);
            const std::size_t produced = out.size() - stream.avail_out;
            if (produced > 0 && ::write(fd, out.data(), produced) != ssize_t(produced)) {
                std::fprintf(stderr, "zlib floor: write failed\n");
            }
        } while (finish ? result != Z_STREAM_END : stream.avail_out == 0);
        if (finish) break;
    }
    deflateEnd(&stream);
    ::close(fd);
}

std::string ReadWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes(std::size_t(fs::file_size(file)), '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    return bytes;
}

// What a user with Python writes: every database read with read_sql, stacked, pivoted
// to a column per tag, written with to_csv. Debian's interpreter, which has python3-pandas.
const char* const kPandasScript = R"(import sqlite3, sys
import pandas as pd
out, files = sys.argv[1], sys.argv[2:]
tags = pd.read_sql("SELECT ValueID, ValueName FROM Archive ORDER BY ValueID", sqlite3.connect(files[0]))
names = dict(zip(tags.ValueID, tags.ValueName))
frames = [pd.read_sql("SELECT ValueID, TimeStamp, RealValue FROM ArchiveData", sqlite3.connect(f))
          for f in files]
wide = pd.concat(frames).pivot(index="TimeStamp", columns="ValueID", values="RealValue")
wide.columns = [names[c] for c in wide.columns]
wide.to_csv(out)
)";
const char* const kDebianPython = "/usr/bin/python3";

bool PandasInstalled() {
    Cost ignored;
    return RunProgram({kDebianPython, "-c", "import pandas"}, "", "", ignored);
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

const char* const kParts[] = {"floor", "pertag", "export", "inturn",   "reads", "binary",
                              "fast",  "slow",   "long",   "longturn", "time",  "gz",
                              "zlib",  "shell",  "pandas", "memory"};

const char* const kUsage = R"usage(Usage: bench_wide_export [--runs N] [PART ...]

The wide views and the CSV export over the large class (4 segment databases x 200 tags
x 8,640 rows, written as a logger writes), against floors written on the SQLite C API
with its best settings: one sequential read of every database pivoted, formatted and
written as the export writes (the physical floor; its file must equal the export's), and
the per-tag range queries the views send. Beside them the export's other shapes
(--format long, --align time, .gz), zlib alone, the sqlite3 shell's pivot and pandas.
Prints a table of wall and processor times (medians), their ratios and the targets, and
the peak heap of the CSV export and of "View All (Fast)".

The parts (default: all):
  floor     the physical floor            pertag    the per-tag floor (once)
  export    the CSV export                inturn    the CSV export reading in turn
  reads     the reading alone, ours and the floor's
  binary    verlanto-export, the program  fast      "View All (Fast)"
  slow      "View All (Slow)"             long      --format long
  longturn  --format long, formatted between writes
  time      --align time                  gz        a .gz file
  zlib      zlib alone on the same bytes  shell     the sqlite3 shell's pivot (once)
  pandas    pandas: read_sql, pivot, to_csv (once; Debian's python3-pandas)
  memory    the peak heaps

Options:
  --runs N     rounds of every part (default 3)
  -h, --help   this text, and nothing is run

Build with -DCMAKE_BUILD_TYPE=Release. The class is written once into
$TMPDIR/verlanto-bench/large-4x200x8640 and kept for later runs (a writing that is
stopped is removed); the files written from it go to $TMPDIR/verlanto-bench/out-large,
removed at the end and when the program is stopped.
)usage";

}  // namespace

int main(int argc, char** argv) {
    if (AskedForHelp(argc, argv, kUsage)) return 0;
    int runs = 3;
    std::vector<std::string> parts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs") {
            runs = PositiveNumber(argc, argv, i, kUsage);
        } else if (std::find(std::begin(kParts), std::end(kParts), arg) != std::end(kParts)) {
            parts.push_back(arg);
        } else {
            UsageError("unknown part or option: " + arg, kUsage);
        }
    }
    const TemporaryFiles temporary;
    const auto wanted = [&](const char* part) {
        return parts.empty() || std::find(parts.begin(), parts.end(), part) != parts.end();
    };

    if (!kSqliteConfigured) {
        std::printf("SQLite was configured too late: reading on two threads takes turns\n");
    }
    const fs::path root =
        CachedStation("large-4x200x8640", [](const fs::path& at) { WriteLargeClass(at); });
    setenv("VERLANTO_STATIONS", root.c_str(), 1);
    SetRegional(ReadRegionalFromLocale());
    std::vector<fs::path> files;
    for (int d = 0; d < kDatabases; ++d)
        files.push_back(root / "WINCC" / (LargeClassDatabase(d) + ".db"));
    const fs::path outDir = root.parent_path() / "out-large";
    TemporaryFiles::Mark(outDir);
    fs::create_directories(outDir);
    const fs::path floorCsv = outDir / "floor.csv", exportCsv = outDir / "export.csv",
                   binaryCsv = outDir / "binary.csv", shellCsv = outDir / "shell.csv",
                   inTurnCsv = outDir / "inturn.csv", longCsv = outDir / "long.csv",
                   timeCsv = outDir / "time.csv", gzCsv = outDir / "export.csv.gz",
                   zlibGz = outDir / "zlib.csv.gz", pandasCsv = outDir / "pandas.csv";
    const std::vector<Tag> tags = ReadTags(files.front());
    const std::int64_t wideRows = std::int64_t(kDatabases) * kRowsPerTag;

    PhysicalFloor(files, floorCsv);  // warms the file cache
    const std::string floorBytes = wanted("zlib") ? ReadWhole(floorCsv) : std::string();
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
        if (wanted("reads")) {
            costs["floor's read alone"].push_back(Measure([&] { FloorRead(files); }));
            costs["reading alone"].push_back(Measure([&] { ReadOnly(); }));
        }
        if (wanted("inturn"))
            costs["CSV export, reading in turn"].push_back(Measure([&] {
                ExportShaped(inTurnCsv, {RowAlignment::Position, false, ReadMode::InTurn}, false);
            }));
        if (wanted("long"))
            costs["--format long"].push_back(Measure([&] { ExportShaped(longCsv, {}, true); }));
        if (wanted("longturn"))
            costs["--format long, formatted in turn"].push_back(
                Measure([&] { ExportShaped(longCsv, {}, true, LongFormatting::InTurn); }));
        if (wanted("time"))
            costs["--align time"].push_back(Measure([&] {
                ExportShaped(timeCsv, {RowAlignment::Time, false, ReadMode::Ahead}, false);
            }));
        if (wanted("gz")) costs[".gz output"].push_back(Measure([&] { ExportCompressed(gzCsv); }));
        if (wanted("zlib"))
            costs["zlib alone"].push_back(Measure([&] { ZlibFloor(floorBytes, zlibGz); }));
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
    bool pandas = false;
    if (wanted("pandas")) {
        pandas = PandasInstalled();
        if (pandas) {
            const fs::path script = outDir / "pivot.py";
            std::ofstream(script) << kPandasScript;
            std::vector<std::string> argv = {kDebianPython, script.string(), pandasCsv.string()};
            for (const auto& file : files) argv.push_back(file.string());
            Cost cost;
            if (!RunProgram(argv, "", "", cost)) std::fprintf(stderr, "pandas failed\n");
            costs["pandas (read_sql, pivot, to_csv)"].push_back(cost);
        }
    }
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
    if (wanted("floor") && wanted("inturn")) {
        std::printf("the export reading in turn %s the physical floor's file\n",
                    SameFileContents(floorCsv, inTurnCsv) ? "equals" : "DIFFERS FROM");
    }
    if (wanted("gz") && wanted("zlib")) {
        std::printf(".gz output %.1f MB, zlib alone %.1f MB (level %d)\n",
                    double(fs::file_size(gzCsv)) / 1e6, double(fs::file_size(zlibGz)) / 1e6,
                    ExportOutput::kGzipLevel);
    }
    if (wanted("long"))
        std::printf("--format long: %.1f MB\n", double(fs::file_size(longCsv)) / 1e6);
    if (wanted("pandas") && !pandas) {
        std::printf("pandas: not measured, Debian's python3-pandas is not installed\n");
    }
    if (costs.contains("CSV export") && costs.contains("zlib alone")) {
        const Cost exportCost = Median(costs["CSV export"]), zlibCost = Median(costs["zlib alone"]);
        costs["CSV export + zlib alone"].push_back(
            {exportCost.wall + zlibCost.wall, exportCost.cpu + zlibCost.cpu});
    }

    const std::vector<Row> rows = {
        {"physical floor", {}, "", 0},
        {"per-tag floor", {}, "physical floor", 0},
        {"CSV export", {}, "physical floor", 1.0},
        {"CSV export, reading in turn", {}, "physical floor", 0},
        {"floor's read alone", {}, "physical floor", 0},
        {"reading alone", {}, "floor's read alone", 0},
        {"reading alone", {}, "physical floor", 0},
        {"verlanto-export (program)", {}, "physical floor", 1.0},
        {"View All (Fast)", {}, "physical floor", 1.2},
        {"View All (Slow)", {}, "View All (Fast)", 3.0},
        {"View All (Slow)", {}, "physical floor", 0},
        {"--format long", {}, "CSV export", 1.5},
        {"--format long, formatted in turn", {}, "CSV export", 0},
        {"--align time", {}, "CSV export", 1.5},
        {"zlib alone", {}, "", 0},
        {".gz output", {}, "CSV export + zlib alone", 1.3},
        {"sqlite3 shell pivot", {}, "physical floor", 0},
        {"sqlite3 shell pivot", {}, "CSV export", 0},
        {"pandas (read_sql, pivot, to_csv)", {}, "physical floor", 0},
        {"pandas (read_sql, pivot, to_csv)", {}, "CSV export", 0},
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
            std::printf(" <= %.1f wall |\n", row.target);
        } else {
            std::printf(" |\n");
        }
    }

    if (wanted("memory")) {
        // The CSV export holds the database it writes and the one it reads meanwhile.
        const double oneDecoded = double(kTags) * kRowsPerTag * 16;
        const double outputBuffer = double(1 << 20) + 4096;
        for (const auto& [name, mode] : {std::pair{"reading ahead", ReadMode::Ahead},
                                         std::pair{"reading in turn", ReadMode::InTurn}}) {
            malloc_trim(0);
            HeapPeak heap;
            ExportShaped(exportCsv, {RowAlignment::Position, false, mode}, false);
            const double peak = heap.Stop();
            std::printf(
                "CSV export memory, %s: peak heap %.1f MB = %.2f x (two decoded databases %.1f MB "
                "+ the output buffer %.1f MB), target <= 1.0\n",
                name, peak / 1e6, peak / (2 * oneDecoded + outputBuffer), 2 * oneDecoded / 1e6,
                outputBuffer / 1e6);
        }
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
        // Reading ahead, the database being read joins the one being transferred.
        std::printf(
            "  peak heap above the idle program %.1f MB = %.2f x (raw + one database), "
            "%.2f x (raw + two databases, as reading ahead holds them), target <= 1.3\n",
            peak / 1e6, peak / (wideRaw + oneDatabase), peak / (wideRaw + 2 * oneDatabase));
        std::printf("  heap held by the filled table %.1f MB = %.2f x its raw size\n", held / 1e6,
                    held / wideRaw);
        if (rssReset) {
            std::printf(
                "  peak resident set above the idle program %.1f MB (counts the mapped "
                "database file's pages)\n",
                rssPeak / 1e6);
        }
    }
    if (wanted("sync")) {
        // What waiting for the disk costs the job: the file flushed before its rename and the
        // folder after, against --no-sync, alternating.
        std::vector<Cost> durable, quick;
        for (int run = 0; run < std::max(runs, 5); ++run) {
            durable.push_back(
                Measure([&] { ExportJobTo(outDir / "job.csv", ExportFormat::Csv, true); }));
            quick.push_back(
                Measure([&] { ExportJobTo(outDir / "job.csv", ExportFormat::Csv, false); }));
        }
        const Cost a = Median(durable), b = Median(quick);
        const auto best = [](const std::vector<Cost>& costs) {
            double wall = costs.front().wall;
            for (const auto& cost : costs) wall = std::min(wall, cost.wall);
            return wall;
        };
        std::printf(
            "\nCSV job, durable: median %.2f s wall (best %.2f); --no-sync: median %.2f s (best "
            "%.2f); durable / --no-sync = %.2f (median), %.2f (best)\n",
            a.wall, best(durable), b.wall, best(quick), a.wall / b.wall,
            best(durable) / best(quick));
    }
    if (wanted("xlsx")) {
        // The workbook job streams the class as the CSV does; before, it held the whole
        // table. The same workbook either way.
        const double oneDecoded = double(kTags) * kRowsPerTag * 16;
        const fs::path held = outDir / "held";
        fs::create_directories(held);
        malloc_trim(0);
        HeapPeak before;
        const Cost whole = Measure([&] { WorkbookOfTheWholeTable(held); });
        const double wholePeak = before.Stop();
        malloc_trim(0);
        HeapPeak after;
        const Cost streamed =
            Measure([&] { ExportJobTo(outDir / "job.xlsx", ExportFormat::Xlsx, true); });
        const double streamedPeak = after.Stop();
        std::printf(
            "\nWorkbook, whole table held: %.2f s wall, peak heap %.1f MB\n"
            "Workbook, streamed (--format xlsx): %.2f s wall, peak heap %.1f MB = %.2f x two "
            "decoded databases (%.1f MB), target <= 1.0\n",
            whole.wall, wholePeak / 1e6, streamed.wall, streamedPeak / 1e6,
            streamedPeak / (2 * oneDecoded), 2 * oneDecoded / 1e6);
        fs::remove_all(held);
    }
    // The station stays for the next run; the files written from it do not.
    fs::remove_all(outDir);
    return 0;
}
