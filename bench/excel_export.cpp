// The spreadsheet export of a wide table, 100,000 records of Timestamp and 20 floats
// (2,100,000 cells), against writing the same cells straight with libxlsxwriter in
// streaming mode: date-times and numbers with their formats, saved to a file.
//
// The export formats each cell to its grid text and the stand-in reads the text back
// as a sheet would, so it does more per cell than the direct writer; time_ratio says
// how much more (best of three runs, wall clock and process CPU time, the latter being
// steadier on a busy machine). Memory: the rise of the peak resident set (VmHWM, reset
// through /proc/self/clear_refs before each run) over the resident set before it; the
// table exists before both. memory_ratio is the export's rise over the raw size of the
// table's values (21 x 8 bytes x 100,000): streaming keeps it far below 1.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include "bench/ProcessStatus.h"
#include "bench/TemporaryFiles.h"
#include "bench/Usage.h"
#include "export/ExcelExport.h"
#include "sheet/DocumentOpener.h"
#include "sheet/ExcelApplication.h"
#include "sheet/SheetEntry.h"
#include "viewer/ResultTable.h"

namespace verlanto {
namespace {

using bench::ResetPeakResidentSet;
using bench::StatusBytes;

constexpr int kRows = 100'000;
constexpr int kTags = 20;

ClientDataSet& WideTable() {
    static ClientDataSet* table = [] {
        auto* t = new ClientDataSet;
        t->AddDefinition("Timestamp", FieldType::DateTime);
        for (int n = 1; n <= kTags; ++n)
            t->AddDefinition("Tag_" + std::to_string(n), FieldType::Float);
        t->CreateDataSet();
        t->Reserve(kRows);
        for (int k = 0; k < kRows; ++k) {
            t->Append();
            t->SetDateTime(0, 38272.0 + k / 86400.0);
            for (int n = 1; n <= kTags; ++n) t->SetFloat(n, (k % 1000) * 0.25 + n * 1.0e-3);
        }
        return t;
    }();
    return *table;
}

class NoOpener : public DocumentOpener {
  public:
    void Open(const std::string&) override {}
};

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

struct Measure {
    double seconds = std::numeric_limits<double>::max();  // best run, wall clock
    double cpuSeconds = std::numeric_limits<double>::max();
    double peakRise = 0.0;  // of the first run
};
Measure exportMeasure, directMeasure;

template <class Work>
void Run(benchmark::State& state, Measure& measure, Work work) {
    ClientDataSet& table = WideTable();
    // One folder for both measures, emptied after each run and removed at the end.
    static const std::filesystem::path folder =
        bench::TemporaryFiles::MakeFolder("verlanto-bench-");
    if (folder.empty()) {
        state.SkipWithError("no temporary folder could be made");
        return;
    }
    bool first = true;
    for (auto _ : state) {
        const bool reset = ResetPeakResidentSet();
        const double before = StatusBytes("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = CpuSeconds();
        work(table, folder.string());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        measure.seconds = std::min(measure.seconds, elapsed.count());
        measure.cpuSeconds = std::min(measure.cpuSeconds, CpuSeconds() - cpuStart);
        if (first) {
            measure.peakRise = StatusBytes("VmHWM") - before;
            state.counters["peak_rise_MB"] = measure.peakRise / 1e6;
            if (!reset) state.SetLabel("VmHWM not resettable: peak of the whole process");
        }
        first = false;
        state.PauseTiming();
        for (const auto& entry : std::filesystem::directory_iterator(folder.string())) {
            std::filesystem::remove_all(entry.path());
        }
        state.ResumeTiming();
    }
    state.counters["cells_per_s"] = benchmark::Counter(
        static_cast<double>(kRows) * (kTags + 1), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SendToExcel(benchmark::State& state) {
    Run(state, exportMeasure, [](ClientDataSet& table, const std::string& folder) {
        ExcelApplication excel(std::make_shared<NoOpener>());
        excel.SetOutputFolder(folder);
        excel.SetWorkbookName("CC_Bench");
        SendToExcel(table, excel, nullptr);
    });
}

void BM_DirectLibxlsxwriter(benchmark::State& state) {
    Run(state, directMeasure, [](ClientDataSet& table, const std::string& folder) {
        const std::string path = folder + "/direct.xlsx";
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.use_zip64 = LXW_TRUE;
        lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
        lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
        lxw_format* date = workbook_add_format(book);
        format_set_num_format(date, "yyyy-mm-dd hh:mm:ss");
        lxw_format* number = workbook_add_format(book);
        format_set_num_format(number, "0.000");
        worksheet_write_string(sheet, 0, 0, "Timestamp", nullptr);
        for (int n = 1; n <= kTags; ++n) {
            worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(n),
                                   table.Column(n).name.c_str(), nullptr);
        }
        for (int k = 0; k < kRows; ++k) {
            const auto row = static_cast<lxw_row_t>(k + 1);
            worksheet_write_number(sheet, row, 0, table.DateTime(k, 0), date);
            for (int n = 1; n <= kTags; ++n) {
                worksheet_write_number(sheet, row, static_cast<lxw_col_t>(n), table.Float(k, n),
                                       number);
            }
        }
        if (workbook_close(book) != LXW_NO_ERROR) std::fprintf(stderr, "direct: not saved\n");
    });
}

// The export first: without a resettable peak its rise would otherwise include the
// direct writer's.
BENCHMARK(BM_SendToExcel)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectLibxlsxwriter)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace verlanto

namespace {

const char* const kUsage = R"usage(Usage: bench_excel_export [options]

"Export to Excel" of a wide table of 100,000 records of Timestamp and 20 floats
(2,100,000 cells) through the spreadsheet stand-in (BM_SendToExcel), against writing
the same cells straight with libxlsxwriter in streaming mode (BM_DirectLibxlsxwriter),
each three times. Prints the best wall and processor times, their ratio, and the rise
of the peak resident set over the raw size of the table's values (memory_ratio).
The workbooks go to a temporary folder, removed at the end and when the program is
stopped.

Options:
  -h, --help                  this text, and nothing is run
  --benchmark_filter=REGEX    only the benchmarks whose names match
  and Google Benchmark's other --benchmark_... options
)usage";

}  // namespace

int main(int argc, char** argv) {
    using namespace verlanto;
    if (bench::AskedForHelp(argc, argv, kUsage)) return 0;
    benchmark::Initialize(&argc, argv);
    if (argc > 1) bench::UsageError(std::string("unknown argument: ") + argv[1], kUsage);
    const bench::TemporaryFiles temporary;
    WideTable();  // built before any measure
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (exportMeasure.seconds < std::numeric_limits<double>::max() &&
        directMeasure.seconds < std::numeric_limits<double>::max()) {
        std::printf("wall: export %.3f s, direct %.3f s: time_ratio %.2f\n", exportMeasure.seconds,
                    directMeasure.seconds, exportMeasure.seconds / directMeasure.seconds);
        std::printf("cpu:  export %.3f s, direct %.3f s: time_ratio %.2f\n",
                    exportMeasure.cpuSeconds, directMeasure.cpuSeconds,
                    exportMeasure.cpuSeconds / directMeasure.cpuSeconds);
        const double raw = static_cast<double>(kRows) * (kTags + 1) * 8.0;
        std::printf(
            "peak rise: export %.2f MB, direct %.2f MB; table values %.1f MB: memory_ratio %.3f\n",
            exportMeasure.peakRise / 1e6, directMeasure.peakRise / 1e6, raw / 1e6,
            exportMeasure.peakRise / raw);
    }
    return 0;
}
