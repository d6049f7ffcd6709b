#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "trend/Statistics.h"
#include "trend/TimeTicks.h"

namespace verlanto {

class DisplayFormatter;
class TrendSource;

// Where the two rulers stand, if they do (OLE days, UTC).
struct Rulers {
    std::optional<double> first;
    std::optional<double> second;
};

// The statistics pane's table of the given lines of a trend over [begin, end]: the
// caption names the range (and the rulers) on the axis's clock; each line's row holds
// its statistics and, for each ruler that stands, its value at or before the ruler,
// and with both the second's less the first's.
TextTable StatisticsTable(const TrendSource& source, const std::vector<std::size_t>& lines,
                          double begin, double end, const Rulers& rulers, AxisClock clock,
                          const DisplayFormatter& formatter);

}  // namespace verlanto
