/*
 * Derives value axis limits, and the choice between a shared axis and separate bands, from the
 * ranges of the lines' values.
 */
#include "trend/ValueScale.h"

#include <cmath>

namespace verlanto {

AxisRange Padded(const ValueRange& range) {
    if (range.Empty()) return {0, 1};
    if (range.low == range.high) {
        // The magnitude keeps the room positive: -20 gives -22 to -18.
        const double room = range.low == 0 ? 1 : std::abs(range.low) * 0.1;
        return {range.low - room, range.high + room};
    }
    const double room = (range.high - range.low) * 0.05;
    return {range.low - room, range.high + room};
}

bool WantsBandPerLine(const std::vector<ValueRange>& ranges) {
    ValueRange shared;
    double narrowest = INFINITY;
    for (const ValueRange& range : ranges) {
        if (range.Empty() || range.low == range.high) continue;
        shared.Add(range);
        narrowest = std::fmin(narrowest, range.high - range.low);
    }
    if (shared.Empty() || !std::isfinite(narrowest)) return false;
    // Ranges 0 to 100 and 0 to 5 want separate bands, since 100 exceeds 10 times 5.
    return shared.high - shared.low > kSharedAxisSpread * narrowest;
}

}  // namespace verlanto
