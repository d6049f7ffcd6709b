// "View" over a class of 4 databases that answers 1,000,000 rows (250,000 rows of one
// tag per database, 4 tags written interleaved as a logger writes them), against the
// floor of the same requests read through the embedded station's provider alone:
// Connection, Command, Recordset, every field of every row.
//
// Targets: the view within 1.5 x that floor; the peak heap of the view above the idle
// program within 1.3 x the raw size of the values (5 columns x 8 bytes a row).
//
// Arguments: --runs N (default 5). The class is written once into
// $TMPDIR/verlanto-bench/ and reused.
#include <malloc.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ConnectionStrings.h"
#include "bench/PassSupport.h"
#include "bench/Usage.h"
#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/DataSet.h"
#include "datasource/OleDateTime.h"
#include "datasource/Recordset.h"
#include "station/Station.h"
#include "station/StationRequest.h"
#include "station/StationWriter.h"
#include "viewer/ArchiveViews.h"
#include "viewer/ResultTable.h"

namespace {

using namespace verlanto;
using namespace verlanto::bench;
namespace fs = std::filesystem;

constexpr int kDatabases = 4;
constexpr int kTags = 4;
constexpr int kRowsPerTag = 250000;
const char* const kClass = "AC_PLAIN_TLG";
const char* const kRequest = "TAG:R,2,1980-01-01 00:00:00,2100-01-01 00:00:00";

std::string ClassDatabase(int d) {
    return std::string(kClass) + "_20240" + std::to_string(3 + d) + "010000_20240" +
           std::to_string(4 + d) + "010000";
}

// One row per tag every 10 s; every 101st value missing, as a logger's gaps.
void WriteClass(const fs::path& root) {
    StationWriter station(root);
    for (int d = 0; d < kDatabases; ++d) {
        auto archive = station.CreateArchiveDatabase(ClassDatabase(d));
        for (int tag = 1; tag <= kTags; ++tag) archive->AddTag(tag, "Tag_" + std::to_string(tag));
        const std::int64_t first = DaysFromCivil(2024, 3 + d, 1) * 86400000;
        for (int row = 0; row < kRowsPerTag; ++row) {
            const double time = OleDateFromMilliseconds(first + std::int64_t(row) * 10000);
            for (int tag = 1; tag <= kTags; ++tag) {
                std::optional<double> value;
                if ((row + tag) % 101 != 0) value = tag * 100.0 + row * 0.001;
                archive->AddRow(tag, time, value);
            }
        }
        archive->Finish();
    }
}

ViewInputs Inputs() {
    return {kDefaultMainConnectionString, kDefaultProviderConnectionString, kClass, kRequest,
            nullptr};
}

// The same requests through the provider alone: every field of every row as a Value.
std::int64_t ThroughProvider() {
    RegisterEmbeddedStation();
    std::int64_t rows = 0;
    double sum = 0;
    for (int d = 0; d < kDatabases; ++d) {
        Connection connection;
        connection.SetConnectionString(
            ProviderConnectionStringFor(kDefaultProviderConnectionString, ClassDatabase(d)));
        Command command(connection);
        command.SetCommandText(kRequest);
        auto records = command.Execute();
        const int fields = records->FieldCount();
        for (; !records->Eof(); records->MoveNext()) {
            for (int c = 0; c < fields; ++c) {
                const Value value = records->Fields(c);
                if (!value.IsNull()) sum += value.AsFloat();
            }
            ++rows;
        }
    }
    if (sum == 0) std::fprintf(stderr, "no values read\n");
    return rows;
}

std::int64_t View(ClientDataSet& table) {
    Viewer viewer;
    PlainView(Inputs(), viewer.archive, table);
    return table.RecordCount();
}

const char* const kUsage = R"usage(Usage: bench_plain_view [--runs N]

"View" (PlainView) over a class of 4 databases that answers 1,000,000 rows (250,000 of
one tag in each, 4 tags written interleaved), against the floor of the same requests
read through the embedded station's provider alone: Connection, Command, Recordset,
every field of every row. Prints wall and processor time (medians) and their ratios
(target: within 1.5 x), and the peak heap of the view over the raw size of the values
(target: within 1.3 x).

Options:
  --runs N     runs of each pass (default 5)
  -h, --help   this text, and nothing is run

The class is written once into $TMPDIR/verlanto-bench/plain-4x4x250000 and kept for
later runs; a writing that is stopped is removed.
)usage";

}  // namespace

int main(int argc, char** argv) {
    if (AskedForHelp(argc, argv, kUsage)) return 0;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--runs") {
            runs = PositiveNumber(argc, argv, i, kUsage);
        } else {
            UsageError(std::string("unknown argument: ") + argv[i], kUsage);
        }
    }
    const TemporaryFiles temporary;
    const fs::path root = CachedStation("plain-4x4x250000", WriteClass);
    setenv("VERLANTO_STATIONS", root.c_str(), 1);
    const std::int64_t expected = std::int64_t(kDatabases) * kRowsPerTag;

    ThroughProvider();  // warms the file cache
    std::vector<Cost> provider, view;
    for (int run = 0; run < runs; ++run) {
        provider.push_back(Measure([&] {
            if (ThroughProvider() != expected) std::fprintf(stderr, "provider: wrong row count\n");
        }));
        view.push_back(Measure([&] {
            ClientDataSet table;
            if (View(table) != expected) std::fprintf(stderr, "view: wrong row count\n");
        }));
    }

    malloc_trim(0);
    HeapPeak heap;
    double held = 0;
    {
        ClientDataSet table;
        View(table);
        held = HeapPeak::Live();
    }
    const double peak = heap.Stop();
    const double raw = double(expected) * 5 * 8;

    const Cost floor = Median(provider), ours = Median(view);
    std::printf("plain class: %d databases, %lld rows answered, %d runs each, medians\n\n",
                kDatabases, static_cast<long long>(expected), runs);
    std::printf("| pass | wall s | cpu s | x wall | x cpu | target |\n");
    std::printf("| --- | ---: | ---: | ---: | ---: | ---: |\n");
    std::printf("| provider alone (floor) | %.3f | %.3f | | | |\n", floor.wall, floor.cpu);
    std::printf("| View (PlainView) | %.3f | %.3f | %.2f | %.2f | <= 1.5 |\n", ours.wall, ours.cpu,
                ours.wall / floor.wall, ours.cpu / floor.cpu);
    std::printf(
        "\nraw size of the values %.1f MB; peak heap of View above the idle program "
        "%.1f MB = %.2f x raw (target <= 1.3); held by the filled table %.1f MB = %.2f x\n",
        raw / 1e6, peak / 1e6, peak / raw, held / 1e6, held / raw);
    return 0;
}
