// The archive provider's time step over the large class (4 databases x 200 tags x 8,640
// rows, 6.9 M values), against one pass over the same loaded columns: every tag's answer
// is read once through the provider and kept, then, in one run and alternating, the pass
// (each answer's times and values read and summed, its Quality and Flags taken) and each
// of the 14 aggregates (each answer grouped into hours, as a request with
// 'TIMESTEP=3600,y' is answered). Best of several runs, in processor time of the one
// thread that works (the machines this runs on are shared; wall time counts the others).
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "aggregate/Aggregate.h"
#include "bench/LargeClass.h"
#include "bench/PassSupport.h"
#include "bench/TemporaryFiles.h"
#include "bench/Usage.h"
#include "datasource/Provider.h"
#include "station/StationArchive.h"
#include "station/StationRequest.h"
#include "station/StationShapedAnswer.h"

namespace {

using namespace verlanto;
using namespace verlanto::bench;

const char* const kRange = ",2024-03-10 00:00:00,2024-03-14 00:00:00";

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double Pass(const std::vector<std::shared_ptr<const ResultSet>>& answers, double& sink) {
    const double start = ThreadSeconds();
    for (const auto& answer : answers) {
        const double* times = answer->DoubleCells(1);
        const double* values = answer->DoubleCells(2);
        std::int64_t quality = 0, flags = 0;
        answer->UniformInteger(3, quality);
        answer->UniformInteger(4, flags);
        const std::int64_t rows = answer->RowCount();
        double sum = double(quality + flags);
        for (std::int64_t i = 0; i < rows; ++i) {
            if (!std::isnan(values[i])) sum += times[i] + values[i];
        }
        sink += sum;
    }
    return ThreadSeconds() - start;
}

double Aggregated(const std::vector<std::shared_ptr<const ResultSet>>& answers,
                  const StationRequest& request, std::int64_t beginMs, std::int64_t endMs,
                  double& sink) {
    const double start = ThreadSeconds();
    for (const auto& answer : answers) {
        sink += double(ShapeArchiveAnswer(answer, request, beginMs, endMs)->RowCount());
    }
    return ThreadSeconds() - start;
}

}  // namespace

const char* const kUsage = R"usage(Usage: bench_station_aggregates
Times each of the 14 aggregates of a request's time step ('TIMESTEP=3600,y') over the
large class (4 databases x 200 tags x 8,640 rows, 6.9 M values), against one pass over
the same loaded columns, best of 9 runs in processor time. The large class is written
once under $TMPDIR/verlanto-bench/ and kept for later runs.
Options:
  -h, --help  this text
)usage";

int main(int argc, char** argv) {
    if (AskedForHelp(argc, argv, kUsage)) return 0;
    if (argc > 1) UsageError(std::string("unknown argument: ") + argv[1], kUsage);
    const TemporaryFiles temporary;
    const auto root = CachedStation("large-4x200x8640",
                                    [](const std::filesystem::path& at) { WriteLargeClass(at); });
    setenv("VERLANTO_STATIONS", root.c_str(), 1);
    std::vector<std::string> names;
    for (int d = 0; d < kLargeDatabases; ++d) names.push_back(LargeClassDatabase(d));

    StationArchiveProvider provider;
    std::vector<std::shared_ptr<const ResultSet>> answers;
    std::int64_t values = 0;
    for (const auto& name : names) {
        auto session =
            provider.Open(ConnectionClauses("Data Source=.\\WinCC;Catalog=" + name + ";"));
        for (int tag = 1; tag <= kLargeTags; ++tag) {
            answers.push_back(session->Execute("TAG:R," + std::to_string(tag) + kRange));
            values += answers.back()->RowCount();
        }
    }
    std::printf("%lld values in %zu answers\n", static_cast<long long>(values), answers.size());

    constexpr int kRuns = 9;
    double sink = 0;
    std::printf("  %-22s %9s %9s %7s\n", "aggregate", "pass s", "step s", "ratio");
    for (const std::int64_t y : {1, 2, 3, 4, 5, 6, 7, 257, 258, 259, 260, 261, 262, 263}) {
        const auto parsed = ParseStationRequest("TAG:R,1" + std::string(kRange) +
                                                ",'TIMESTEP=3600," + std::to_string(y) + "'");
        std::int64_t beginMs = 0, endMs = 0;
        StationRequestRangeMs(*parsed.request, 0, beginMs, endMs);
        double pass = 1e9, step = 1e9;
        for (int run = 0; run < kRuns; ++run) {
            pass = std::min(pass, Pass(answers, sink));
            step = std::min(step, Aggregated(answers, *parsed.request, beginMs, endMs, sink));
        }
        std::printf("  %-22s %9.4f %9.4f %7.2f\n", AggregateName(*AggregateFromNumber(y)).c_str(),
                    pass, step, step / pass);
    }
    std::printf("(%g)\n", sink);
    return 0;
}
