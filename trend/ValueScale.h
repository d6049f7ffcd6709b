#pragma once

#include <vector>

#include "trend/Decimation.h"

namespace verlanto {

// A value axis's range: the values with a twentieth of their span as room on either
// side; a single value with a tenth of itself (1 when it is 0); no value 0 to 1.
struct AxisRange {
    double low = 0;
    double high = 1;
};
AxisRange Padded(const ValueRange& range);

// How much larger a shared value axis may span than a line needs before that line,
// squeezed into a strip of the plot, is better given a band of its own.
inline constexpr double kSharedAxisSpread = 10;

// Whether lines with these ranges open with one band per line: when the axis they would
// share spans more than kSharedAxisSpread times the range some line spans by itself.
// Lines that hold no value, or one value throughout, look the same either way and take
// no part.
bool WantsBandPerLine(const std::vector<ValueRange>& ranges);

}  // namespace verlanto
