#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "viewer/ColumnBlocks.h"

namespace verlanto {

// A point of a trend line: a time stamp (OLE days, as the table holds it) and a value.
// A gap point, whose time is NaN, breaks the line: nothing joins the points on its
// two sides.
struct PlotPoint {
    double time = 0;
    double value = 0;
    bool IsGap() const { return time != time; }
    static PlotPoint Gap() {
        constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
        return {kNaN, kNaN};
    }
};

// A plot's time axis as pixel columns: [begin, end] spread evenly over `pixels`
// columns, one pixel wide each. The plot puts every point into the column that this
// gives, so that a line drawn from the decimated points covers the same pixels as one
// drawn from every point.
class PixelColumns {
  public:
    static constexpr int kLeft = -1;  // the column of every time before begin

    // Throws std::invalid_argument unless begin < end, both finite, and pixels > 0.
    PixelColumns(double begin, double end, int pixels);

    double Begin() const { return begin_; }
    double End() const { return end_; }
    int Pixels() const { return pixels_; }
    int Right() const { return pixels_; }  // the column of every time after end

    // The column of a finite time; end itself falls into the last column.
    int Of(double time) const {
        if (time < begin_) return kLeft;
        if (time > end_) return pixels_;
        const int column = static_cast<int>((time - begin_) * scale_);
        return column < pixels_ ? column : pixels_ - 1;
    }

  private:
    double begin_;
    double end_;
    int pixels_;
    double scale_;
};

// What the trend needs to know of a time column, found in one pass.
struct TimeOrder {
    // Every row has a finite time stamp and none is earlier than the one above it: the
    // rows of a time range can then be found by bisection.
    bool ascending = false;
    // The earliest and the latest finite time stamp; NaN when there is none.
    double first = std::numeric_limits<double>::quiet_NaN();
    double last = std::numeric_limits<double>::quiet_NaN();
};
TimeOrder InspectTimes(const ColumnBlocks<double>& times);

// The rows [first, last) whose time stamps lie in [begin, end], of ascending times.
struct RowSpan {
    std::size_t first = 0;
    std::size_t last = 0;
};
RowSpan RowsWithin(const ColumnBlocks<double>& times, double begin, double end);

// One line of the trend: a float column against the table's time column. Of a plain
// table (every tag's rows in one table) only the rows whose key column holds `key`.
struct SeriesColumns {
    const ColumnBlocks<double>* values = nullptr;
    const ColumnBlocks<std::int64_t>* keys = nullptr;  // nullptr: every row
    std::int64_t key = 0;
};

// A line to decimate and where its points go (the vector is replaced).
struct DecimationJob {
    SeriesColumns series;
    std::vector<PlotPoint>* out = nullptr;
};

// The points that draw each line at the resolution of `columns` exactly as joining
// every one of its points in row order would: of each unbroken run of rows that fall
// into one pixel column, the first point, the smallest and the largest value, and the
// last point, in row order; of a run before or after the columns only its first and
// last point, since nothing between them is visible. Empty cells, NaN values and rows
// without a finite time stamp break the line (one gap point however many rows).
// Infinite values stay: the plot draws them at its edge. With ascending times only the
// rows of the columns' range and each line's nearest row on either side are read; the
// lines without a key share one pass over the time column.
void Decimate(const ColumnBlocks<double>& times, const TimeOrder& order,
              const PixelColumns& columns, std::span<const DecimationJob> jobs);

// The smallest and the largest finite value of a line; empty when it has none.
struct ValueRange {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    bool Empty() const { return !(low <= high); }
    void Add(double value) {
        if (value < low) low = value;
        if (value > high) high = value;
    }
    void Add(const ValueRange& other) {
        if (!other.Empty()) {
            Add(other.low);
            Add(other.high);
        }
    }
};
ValueRange FiniteRange(const ColumnBlocks<double>& times, const SeriesColumns& series);

// What a line holds at a moment: its row with the latest time stamp at or before it.
struct LineSample {
    double time = 0;
    std::optional<double> value;  // empty for an empty cell
};
std::optional<LineSample> SampleAt(const ColumnBlocks<double>& times, const TimeOrder& order,
                                   const SeriesColumns& series, double time);

// The keys present in a key column, ascending; empty cells are no key (and counted
// into `emptyCells` when it is given).
std::vector<std::int64_t> DistinctKeys(const ColumnBlocks<std::int64_t>& keys,
                                       std::size_t* emptyCells = nullptr);

}  // namespace verlanto
