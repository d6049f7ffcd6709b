// Memory and fill time of the result table for 10,000,000 rows of the plain view's
// five numeric columns (ValueID integer, TimeStamp date-time, RealValue float,
// Quality and Flags integer).
//
// Memory is reported two ways:
//  - peak_ratio: the rise of the process's peak resident set (VmHWM in
//    /proc/self/status) over the resident set before the fill, divided by the raw
//    size of the values, 5 x 8 bytes x rows. This counts everything the fill touched,
//    including any transient copy during growth. Target: <= 1.3. It is meaningful
//    only for the first fill in the process, so that case runs first.
//  - heap_ratio: the rise of the heap in use (mallinfo2: arena bytes in use plus
//    mmapped bytes) after the fill, over the same raw size.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "bench/GoogleBenchmarkMain.h"
#include "bench/ProcessStatus.h"
#include "viewer/ResultTable.h"

namespace verlanto {
namespace {

using bench::StatusBytes;

constexpr std::int64_t kRows = 10'000'000;
constexpr int kColumns = 5;

double HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

std::unique_ptr<ClientDataSet> PlainViewTable() {
    auto table = std::make_unique<ClientDataSet>();
    table->AddDefinition("ValueID", FieldType::Integer);
    table->AddDefinition("TimeStamp", FieldType::DateTime);
    table->AddDefinition("RealValue", FieldType::Float);
    table->AddDefinition("Quality", FieldType::Integer);
    table->AddDefinition("Flags", FieldType::Integer);
    table->CreateDataSet();
    return table;
}

enum class Setter { ByValue, Typed };

void Fill(ClientDataSet& table, Setter setter) {
    const double start = 45000.0;
    for (std::int64_t k = 0; k < kRows; ++k) {
        table.Append();
        const double time = start + static_cast<double>(k) / 86400.0;
        const double value = static_cast<double>(k % 1000) * 0.25;
        if (setter == Setter::ByValue) {
            // As the plain view does: every cell set from the provider's value.
            table.SetValue(0, Value::Integer(k % 200 + 1));
            table.SetValue(1, Value::DateTime(time));
            table.SetValue(2, Value::Float(value));
            table.SetValue(3, Value::Integer(0));
            table.SetValue(4, Value::Integer(k & 7));
        } else {
            table.SetValue(0, Value::Integer(k % 200 + 1));
            table.SetDateTime(1, time);
            table.SetFloat(2, value);
            table.SetValue(3, Value::Integer(0));
            table.SetValue(4, Value::Integer(k & 7));
        }
    }
}

void BM_Fill(benchmark::State& state, Setter setter, bool reserve) {
    const double raw = static_cast<double>(kRows) * kColumns * 8.0;
    for (auto _ : state) {
        const double rssBefore = StatusBytes("VmRSS");
        const double heapBefore = HeapInUse();
        auto table = PlainViewTable();
        if (reserve) table->Reserve(kRows);
        Fill(*table, setter);
        benchmark::DoNotOptimize(table->RecordCount());
        state.PauseTiming();
        state.counters["peak_ratio"] = (StatusBytes("VmHWM") - rssBefore) / raw;
        state.counters["heap_ratio"] = (HeapInUse() - heapBefore) / raw;
        state.counters["raw_MB"] = raw / 1e6;
        table.reset();
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.counters["rows_per_s"] = benchmark::Counter(
        static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
}

// The first registration is the one whose peak_ratio counts (see above).
BENCHMARK_CAPTURE(BM_Fill, by_value, Setter::ByValue, false)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Fill, typed_setters, Setter::Typed, false)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Fill, by_value_reserved, Setter::ByValue, true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace verlanto

namespace {

const char* const kUsage = R"usage(Usage: bench_result_table [options]

Memory and fill time of the result table for 10,000,000 rows of the plain view's five
numeric columns: every cell set from a provider value (by_value), through the typed
setters (typed_setters), and by value into a table reserved first (by_value_reserved).
peak_ratio is the rise of the peak resident set over the raw size of the values (5 x 8
bytes a row; target <= 1.3; meaningful for the first benchmark of the run only),
heap_ratio the rise of the heap in use. Needs about 1 GB of memory; writes no files.

Options:
  -h, --help                  this text, and nothing is run
  --benchmark_filter=REGEX    only the benchmarks whose names match
  --benchmark_repetitions=N   each benchmark N times, with mean, median and spread
  --benchmark_list_tests      list the benchmarks, run none
  and Google Benchmark's other --benchmark_... options (--benchmark_format=json, ...)
)usage";

}  // namespace

int main(int argc, char** argv) { return verlanto::bench::RunGoogleBenchmarks(argc, argv, kUsage); }
