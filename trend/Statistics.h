#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "trend/Decimation.h"

namespace verlanto {

class DisplayFormatter;

// What the statistics tell of a line over a time range [begin, end], both ends
// included, from the table's own values:
//   - a row of the line whose time stamp lies in the range is a value when its cell
//     holds a number, a null when it is empty or NaN; rows without a finite time stamp
//     belong to no range;
//   - first and last: the values with the earliest and the latest time stamp (the
//     earlier row on equal time stamps, the later row for last);
//   - mean: the arithmetic mean of the values; deviation: their sample standard
//     deviation (n - 1), none for a single value;
//   - time-weighted mean: the area under the line joining the values, by trapezoids,
//     divided by the time that line spans. The line joins each value to the line's next
//     row in the range when that row holds a value; a null breaks it, so the time
//     across a gap counts neither way. Nothing is joined beyond the range's ends. None
//     when no two values are joined over a time longer than zero (a single value,
//     values each alone between nulls);
//   - with an infinite value the minimum or maximum is infinite, and the means and the
//     deviation are none.
// "None" is NaN.
struct LineStatistics {
    static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    std::size_t values = 0;
    std::size_t nulls = 0;
    double firstTime = kNone, first = kNone;
    double lastTime = kNone, last = kNone;
    double minimum = kNone, maximum = kNone;
    double mean = kNone;
    double timeWeightedMean = kNone;
    double deviation = kNone;
};

// A line whose statistics are wanted, and where they go.
struct StatisticsJob {
    SeriesColumns series;
    LineStatistics* out = nullptr;
};

// The statistics of every job's line over [begin, end]. With ascending times only the
// rows of the range are read, block by block for all lines, so that the time column is
// read once from memory.
void ComputeStatistics(const ColumnBlocks<double>& times, const TimeOrder& order, double begin,
                       double end, std::span<const StatisticsJob> jobs);

// The statistics as the pane shows them and "Copy" writes them: one row per line, its
// name first, values in the user's regional number format, "\u2013" for none.
inline constexpr const char* kStatisticsColumns[] = {"Line",
                                                     "First",
                                                     "Last",
                                                     "Minimum",
                                                     "Maximum",
                                                     "Mean",
                                                     "Time-weighted mean",
                                                     "Standard deviation",
                                                     "Values",
                                                     "Nulls"};
std::vector<std::string> StatisticsCells(const std::string& name, const LineStatistics& s,
                                         const DisplayFormatter& formatter);

// A table of texts as the statistics pane shows it: a caption line, the column names and
// the rows.
struct TextTable {
    std::string caption;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};
// The table as text to paste: the caption, then the column names and each row, their
// cells separated by tabs, every line ended by a line feed.
std::string TabSeparated(const TextTable& table);

}  // namespace verlanto
