// Per-value costs of the texts the CSV export writes: the 23-character value text and
// the time text, against the printf conversion they replace.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/GoogleBenchmarkMain.h"
#include "datasource/OleDateTime.h"
#include "platform/Regional.h"
#include "viewer/DisplayFormatter.h"

namespace {

// Each benchmark here repeats one conversion, with its inputs built before the timed loop, and
// reports items per second, one item per iteration. The two number benchmarks draw the same 65,536
// values, since the fixed seed gives each its own identical copy, so their rates can be compared.
// The time benchmark needs no table, as it steps a date forward instead. The appending benchmarks
// reuse one large string, so the loop measures formatting rather than allocation.
std::vector<double> SampleValues() {
    std::mt19937_64 random(42);
    std::normal_distribution<double> spread(50.0, 400.0);
    std::vector<double> values(1 << 16);
    for (double& value : values) value = spread(random);
    return values;
}

void CsvValueText(benchmark::State& state) {
    const auto values = SampleValues();
    std::string line;
    line.reserve(1 << 20);
    std::size_t i = 0;
    for (auto _ : state) {
        // Clearing 32 bytes before the reserved 1,048,576 leaves room for one more 23-character
        // text, so the string does not grow inside the loop.
        if (line.size() > (1 << 20) - 32) line.clear();
        // The mask works as a remainder only because the size is a power of two: index 65,536
        // wraps to 0.
        verlanto::AppendCsvValueText(line, values[i++ & (values.size() - 1)]);
    }
    benchmark::DoNotOptimize(line.data());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CsvValueText);

void PrintfScientific(benchmark::State& state) {
    const auto values = SampleValues();
    char buffer[64];
    std::size_t i = 0;
    for (auto _ : state) {
        // The space in the format keeps a column for the sign: 50 becomes " 5.00000000000000E+01",
        // 21 characters.
        benchmark::DoNotOptimize(
            std::snprintf(buffer, sizeof buffer, "% .14E", values[i++ & (values.size() - 1)]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PrintfScientific);

void TimeText(benchmark::State& state) {
    const verlanto::DisplayFormatter formatter(
        verlanto::RegionalSettings{"dd.MM.yyyy", "HH:mm:ss", ":", ".", ","});
    const double start = verlanto::EncodeOleDate({2004, 10, 12, 0, 0, 0, 0});
    std::string line;
    line.reserve(1 << 20);
    double t = start;
    for (auto _ : state) {
        if (line.size() > (1 << 20) - 32) line.clear();
        formatter.AppendDateTime(line, t);
        // OLE dates count days, so this is a step of ten seconds; 8,640 iterations cross one day.
        t += 10.0 / 86400.0;
    }
    benchmark::DoNotOptimize(line.data());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TimeText);

}  // namespace

namespace {

const char* const kUsage = R"usage(Usage: bench_display_texts [options]

Per-value costs of the texts the CSV export writes: the 23-character value text
(CsvValueText) and the time text in a regional format (TimeText), against the printf
conversion they replace (PrintfScientific). Writes no files.

Options:
  -h, --help                  this text, and nothing is run
  --benchmark_filter=REGEX    only the benchmarks whose names match
  --benchmark_repetitions=N   each benchmark N times, with mean, median and spread
  --benchmark_list_tests      list the benchmarks, run none
  and Google Benchmark's other --benchmark_... options (--benchmark_format=json, ...)
)usage";

}  // namespace

int main(int argc, char** argv) { return verlanto::bench::RunGoogleBenchmarks(argc, argv, kUsage); }
