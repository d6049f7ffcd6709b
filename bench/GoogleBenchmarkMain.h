#pragma once
// The main() of a benchmark program built on Google Benchmark: --help first, then
// Google Benchmark's own options; anything left over is refused with the usage.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/Usage.h"

namespace verlanto::bench {

inline int RunGoogleBenchmarks(int argc, char** argv, const char* usage) {
    if (AskedForHelp(argc, argv, usage)) return 0;
    benchmark::Initialize(&argc, argv);
    if (argc > 1) UsageError(std::string("unknown argument: ") + argv[1], usage);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace verlanto::bench
