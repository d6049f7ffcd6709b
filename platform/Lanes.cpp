/*
 * Lets four-lane loops run only when the build, the processor and the test switch all allow it.
 */
#include "platform/Lanes.h"

#include <atomic>

namespace verlanto {

namespace {

std::atomic<bool> narrow{false};

bool ProcessorHasWideLanes() {
#if defined(VERLANTO_WIDE_LANES)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace

bool WideLanes() {
    // The processor is asked once, on the first call; the switch is read at each later one.
    static const bool has = ProcessorHasWideLanes();
    return has && !narrow.load(std::memory_order_relaxed);
}

void KeepToNarrowLanes(bool keep) { narrow.store(keep, std::memory_order_relaxed); }

}  // namespace verlanto
