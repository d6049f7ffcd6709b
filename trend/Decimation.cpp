#include "trend/Decimation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

#include "platform/Lanes.h"
#include "trend/NullBits.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(VERLANTO_WIDE_LANES)
#include <immintrin.h>
#endif

namespace verlanto {

namespace {

// The column of a row that breaks the line.
constexpr int kBreak = std::numeric_limits<int>::min();

// The first row whose time is at or after `time` (after it, when `after`), for
// ascending times.
std::size_t Bisect(const ColumnBlocks<double>& times, double time, bool after) {
    std::size_t low = 0, high = times.rows;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const double t = times.At(middle);
        if (after ? t <= time : t < time) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

bool KeyMatches(const SeriesColumns& series, std::size_t row) {
    return series.keys == nullptr ||
           (!series.keys->IsNull(row) && series.keys->At(row) == series.key);
}

// Calls point(row, time, value) for every row of the series in [from, to) that can be
// drawn, and broken() for every other row of the series. Block by block: the columns of
// one table share their block size.
template <class Point, class Broken>
void VisitRows(const ColumnBlocks<double>& times, const SeriesColumns& series, std::size_t from,
               std::size_t to, Point&& point, Broken&& broken) {
    for (std::size_t row = from; row < to;) {
        const std::size_t block = row / times.blockRows;
        const std::size_t base = block * times.blockRows;
        const std::size_t end = std::min(to, base + times.blockRows);
        const auto& time = times.blocks[block];
        const auto& value = series.values->blocks[block];
        const auto* key = series.keys != nullptr ? &series.keys->blocks[block] : nullptr;
        for (; row < end; ++row) {
            const std::size_t i = row - base;
            if (key != nullptr && (NullBit(key->nulls, i) || key->values[i] != series.key)) {
                continue;
            }
            if (NullBit(time.nulls, i) || !std::isfinite(time.values[i]) ||
                NullBit(value.nulls, i) || std::isnan(value.values[i])) {
                broken();
            } else {
                point(row, time.values[i], value.values[i]);
            }
        }
    }
}

struct Extremes {
    double low;
    double high;
    bool nan;  // some value is NaN
};

// Kept out of line, so that its loop has the registers to itself. Four values at a time
// where the processor has SSE2 (every x86-64 does): minpd and maxpd are exactly
// "v < low ? v : low" and "v > high ? v : high"; a NaN is caught on the side.
[[gnu::noinline]] Extremes ExtremesOf(const double* value, std::size_t first, std::size_t last) {
    double low = value[first], high = value[first];
    bool nan = value[first] != value[first];
    std::size_t i = first + 1;
#if defined(__SSE2__)
    if (last - i >= 4) {
        __m128d lows = _mm_set1_pd(low), highs = lows, unordered = _mm_setzero_pd();
        // Two pairs of extremes side by side, four values a step: each minpd and maxpd
        // waits for the one before it in its own pair only.
        __m128d lows2 = lows, highs2 = lows;
        for (; i + 4 <= last; i += 4) {
            const __m128d v = _mm_loadu_pd(value + i);
            const __m128d w = _mm_loadu_pd(value + i + 2);
            lows = _mm_min_pd(v, lows);
            highs = _mm_max_pd(v, highs);
            lows2 = _mm_min_pd(w, lows2);
            highs2 = _mm_max_pd(w, highs2);
            unordered = _mm_or_pd(unordered, _mm_cmpunord_pd(v, w));
        }
        lows = _mm_min_pd(lows2, lows);
        highs = _mm_max_pd(highs2, highs);
        for (; i + 2 <= last; i += 2) {
            const __m128d v = _mm_loadu_pd(value + i);
            lows = _mm_min_pd(v, lows);
            highs = _mm_max_pd(v, highs);
            unordered = _mm_or_pd(unordered, _mm_cmpunord_pd(v, v));
        }
        double lane[2];
        _mm_storeu_pd(lane, lows);
        low = lane[0] < lane[1] ? lane[0] : lane[1];
        _mm_storeu_pd(lane, highs);
        high = lane[0] > lane[1] ? lane[0] : lane[1];
        nan |= _mm_movemask_pd(unordered) != 0;
    }
#endif
    for (; i < last; ++i) {
        const double v = value[i];
        low = v < low ? v : low;
        high = v > high ? v : high;
        nan |= v != v;
    }
    return {low, high, nan};
}

// The first rows of [first, last) that hold `low` and `high`, in one pass, as
// "value[i] == low" finds them; some row holds each. Four values at a time where the
// processor has SSE2: cmpeqpd is that same comparison.
struct ExtremeRows {
    std::size_t low;
    std::size_t high;
};
[[gnu::noinline]] ExtremeRows FirstRowsOf(const double* value, std::size_t first, std::size_t last,
                                          double low, double high) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t lowRow = kNone, highRow = kNone;
    std::size_t i = first;
#if defined(__SSE2__)
    const __m128d lows = _mm_set1_pd(low), highs = _mm_set1_pd(high);
    for (; i + 4 <= last; i += 4) {
        const __m128d a = _mm_loadu_pd(value + i);
        const __m128d b = _mm_loadu_pd(value + i + 2);
        const int any =
            _mm_movemask_pd(_mm_or_pd(_mm_or_pd(_mm_cmpeq_pd(a, lows), _mm_cmpeq_pd(a, highs)),
                                      _mm_or_pd(_mm_cmpeq_pd(b, lows), _mm_cmpeq_pd(b, highs))));
        if (any == 0) continue;
        // One of these four rows holds an extreme: row by row from here.
        break;
    }
#endif
    for (; i < last; ++i) {
        const double v = value[i];
        if (lowRow == kNone && v == low) lowRow = i;
        if (highRow == kNone && v == high) highRow = i;
        if (lowRow != kNone && highRow != kNone) break;
#if defined(__SSE2__)
        // Both found, or one of them: on at the speed of the other's search.
        if (lowRow != kNone || highRow != kNone) {
            const double target = lowRow == kNone ? low : high;
            std::size_t& row = lowRow == kNone ? lowRow : highRow;
            std::size_t j = i + 1;
            const __m128d targets = _mm_set1_pd(target);
            for (; j + 4 <= last; j += 4) {
                const int hit =
                    _mm_movemask_pd(_mm_or_pd(_mm_cmpeq_pd(_mm_loadu_pd(value + j), targets),
                                              _mm_cmpeq_pd(_mm_loadu_pd(value + j + 2), targets)));
                if (hit != 0) break;
            }
            while (value[j] != target) ++j;
            row = j;
            break;
        }
#endif
    }
    return {lowRow, highRow};
}

#if defined(VERLANTO_WIDE_LANES)
// The same two searches eight values at a time in two sets of four lanes, for
// processors that have them: vminpd, vmaxpd and vcmppd compare as their two-lane
// forms do, so that they find the same extremes and rows.
__attribute__((target("avx2"))) Extremes WideExtremesOf(const double* value, std::size_t first,
                                                        std::size_t last) {
    double low = value[first], high = value[first];
    bool nan = value[first] != value[first];
    std::size_t i = first + 1;
    if (last - i >= 8) {
        __m256d lows = _mm256_set1_pd(low), highs = lows, lows2 = lows, highs2 = lows;
        __m256d unordered = _mm256_setzero_pd();
        for (; i + 8 <= last; i += 8) {
            const __m256d v = _mm256_loadu_pd(value + i);
            const __m256d w = _mm256_loadu_pd(value + i + 4);
            lows = _mm256_min_pd(v, lows);
            highs = _mm256_max_pd(v, highs);
            lows2 = _mm256_min_pd(w, lows2);
            highs2 = _mm256_max_pd(w, highs2);
            unordered = _mm256_or_pd(unordered, _mm256_cmp_pd(v, w, _CMP_UNORD_Q));
        }
        double lane[2][4];
        _mm256_storeu_pd(lane[0], _mm256_min_pd(lows2, lows));
        _mm256_storeu_pd(lane[1], _mm256_max_pd(highs2, highs));
        for (int k = 0; k < 4; ++k) {
            low = lane[0][k] < low ? lane[0][k] : low;
            high = lane[1][k] > high ? lane[1][k] : high;
        }
        nan |= _mm256_movemask_pd(unordered) != 0;
    }
    // The rest as two lanes take it, from the last value taken on (once more makes no
    // difference to extremes).
    const Extremes rest = ExtremesOf(value, i - 1, last);
    return {rest.low < low ? rest.low : low, rest.high > high ? rest.high : high, nan || rest.nan};
}

// The first row of [from, last) that holds `target`; some row does.
__attribute__((target("avx2"))) std::size_t WideFirstRowOf(const double* value, std::size_t from,
                                                           std::size_t last, double target) {
    const __m256d targets = _mm256_set1_pd(target);
    std::size_t j = from;
    for (; j + 8 <= last; j += 8) {
        const __m256d hits =
            _mm256_or_pd(_mm256_cmp_pd(_mm256_loadu_pd(value + j), targets, _CMP_EQ_OQ),
                         _mm256_cmp_pd(_mm256_loadu_pd(value + j + 4), targets, _CMP_EQ_OQ));
        if (_mm256_movemask_pd(hits) != 0) break;
    }
    while (value[j] != target) ++j;
    return j;
}

__attribute__((target("avx2"))) ExtremeRows WideFirstRowsOf(const double* value, std::size_t first,
                                                            std::size_t last, double low,
                                                            double high) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t lowRow = kNone, highRow = kNone;
    std::size_t i = first;
    const __m256d lows = _mm256_set1_pd(low), highs = _mm256_set1_pd(high);
    for (; i + 8 <= last; i += 8) {
        const __m256d a = _mm256_loadu_pd(value + i);
        const __m256d b = _mm256_loadu_pd(value + i + 4);
        const __m256d hits = _mm256_or_pd(
            _mm256_or_pd(_mm256_cmp_pd(a, lows, _CMP_EQ_OQ), _mm256_cmp_pd(a, highs, _CMP_EQ_OQ)),
            _mm256_or_pd(_mm256_cmp_pd(b, lows, _CMP_EQ_OQ), _mm256_cmp_pd(b, highs, _CMP_EQ_OQ)));
        // One of these eight rows holds an extreme: row by row from here.
        if (_mm256_movemask_pd(hits) != 0) break;
    }
    for (; i < last; ++i) {
        const double v = value[i];
        if (v == low) lowRow = i;
        if (v == high) highRow = i;
        if (lowRow != kNone && highRow != kNone) break;
        // One of them found: on at the speed of the other's search.
        if (lowRow != kNone) {
            highRow = WideFirstRowOf(value, i + 1, last, high);
            break;
        }
        if (highRow != kNone) {
            lowRow = WideFirstRowOf(value, i + 1, last, low);
            break;
        }
    }
    return {lowRow, highRow};
}
#endif

// The extremes and their first rows with the widest lanes the processor has.
Extremes ExtremesIn(const double* value, std::size_t first, std::size_t last) {
#if defined(VERLANTO_WIDE_LANES)
    if (WideLanes()) return WideExtremesOf(value, first, last);
#endif
    return ExtremesOf(value, first, last);
}

ExtremeRows FirstRowsIn(const double* value, std::size_t first, std::size_t last, double low,
                        double high) {
#if defined(VERLANTO_WIDE_LANES)
    if (WideLanes()) return WideFirstRowsOf(value, first, last, low, high);
#endif
    return FirstRowsOf(value, first, last, low, high);
}

// Builds one line's points, pixel column by pixel column.
class LineBuilder {
  public:
    LineBuilder(std::vector<PlotPoint>& out, int right) : out_(&out), right_(right) {}

    void Add(int column, double time, double value, std::size_t row) {
        if (open_ && column == column_) {
            last_ = {time, value};
            ++count_;
            if (value < low_.value) {
                low_ = last_;
                lowRow_ = row;
            }
            if (value > high_.value) {
                high_ = last_;
                highRow_ = row;
            }
            return;
        }
        Flush();
        open_ = true;
        column_ = column;
        first_ = last_ = low_ = high_ = {time, value};
        lowRow_ = highRow_ = row;
        count_ = 1;
    }

    // Rows [first, last) of a block (table row base + i), all in `column`, none empty.
    // False, and nothing taken, when a value is NaN.
    bool AddRun(int column, const double* time, const double* value, std::size_t first,
                std::size_t last, std::size_t base) {
        const Extremes extremes = ExtremesIn(value, first, last);
        if (extremes.nan) return false;
        const double lowValue = extremes.low, highValue = extremes.high;
        // The first row of each extreme, as a row-by-row pass would keep it.
        const ExtremeRows rows = FirstRowsIn(value, first, last, lowValue, highValue);
        const std::size_t low = rows.low, high = rows.high;
        const PlotPoint lastPoint{time[last - 1], value[last - 1]};
        if (open_ && column == column_) {
            last_ = lastPoint;
            count_ += last - first;
            if (lowValue < low_.value) {
                low_ = {time[low], lowValue};
                lowRow_ = base + low;
            }
            if (highValue > high_.value) {
                high_ = {time[high], highValue};
                highRow_ = base + high;
            }
            return true;
        }
        Flush();
        open_ = true;
        column_ = column;
        first_ = {time[first], value[first]};
        last_ = lastPoint;
        low_ = {time[low], lowValue};
        high_ = {time[high], highValue};
        lowRow_ = base + low;
        highRow_ = base + high;
        count_ = last - first;
        return true;
    }

    void Break() {
        Flush();
        if (!out_->empty() && !out_->back().IsGap()) out_->push_back(PlotPoint::Gap());
    }

    void Finish() {
        Flush();
        if (!out_->empty() && out_->back().IsGap()) out_->pop_back();
    }

  private:
    void Flush() {
        if (!open_) return;
        open_ = false;
        out_->push_back(first_);
        if (count_ == 1) return;
        // Inside the plot every segment of the run lies in one pixel column, so the run
        // covers exactly the pixels from its smallest to its largest value; an extreme
        // equal to the first or last value adds nothing to that.
        if (column_ != PixelColumns::kLeft && column_ != right_) {
            const bool low = low_.value != first_.value && low_.value != last_.value;
            const bool high = high_.value != first_.value && high_.value != last_.value;
            if (low && high && highRow_ < lowRow_) {
                out_->push_back(high_);
                out_->push_back(low_);
            } else {
                if (low) out_->push_back(low_);
                if (high) out_->push_back(high_);
            }
        }
        out_->push_back(last_);
    }

    std::vector<PlotPoint>* out_;
    int right_;
    bool open_ = false;
    int column_ = 0;
    std::size_t count_ = 0;
    PlotPoint first_, last_, low_, high_;
    std::size_t lowRow_ = 0, highRow_ = 0;
};

// Rows [first, last) of a block, none empty, one by one: a NaN breaks the line.
void AddRows(LineBuilder& line, int column, const double* time,
             const ColumnBlocks<double>::Block& values, std::size_t first, std::size_t last,
             std::size_t base) {
    for (std::size_t i = first; i < last; ++i) {
        const double value = values.values[i];
        if (std::isnan(value)) {
            line.Break();
        } else {
            line.Add(column, time[i], value, base + i);
        }
    }
}

// The empty cells of rows [from, to) of a column, counted a word of null bits at a time.
template <class T>
std::size_t NullsIn(const ColumnBlocks<T>& column, std::size_t from, std::size_t to) {
    std::size_t count = 0;
    for (std::size_t row = from; row < to;) {
        const std::size_t block = row / column.blockRows;
        const std::size_t offset = row - block * column.blockRows;
        const std::size_t end = std::min(to - block * column.blockRows, column.blockRows);
        const std::uint64_t* nulls = column.blocks[block].nulls;
        for (std::size_t i = offset; i < end;) {
            std::uint64_t bits = nulls[i / 64] >> (i % 64);
            const std::size_t take = std::min<std::size_t>(64 - i % 64, end - i);
            if (take < 64) bits &= (std::uint64_t{1} << take) - 1;
            count += static_cast<std::size_t>(std::popcount(bits));
            i += take;
        }
        row = block * column.blockRows + end;
    }
    return count;
}

// Rows of one block that fall into one pixel column, or that break the line.
struct Run {
    std::size_t first;
    std::size_t last;  // one past
    int column;
};

// The lines without a key, in one pass: each row's pixel column is found once for all,
// and each line takes a run of rows in one pixel column at once.
void SharedPass(const ColumnBlocks<double>& times, const PixelColumns& columns,
                const std::vector<const DecimationJob*>& jobs, std::size_t from, std::size_t to) {
    std::vector<LineBuilder> lines;
    lines.reserve(jobs.size());
    const std::size_t timeGaps = NullsIn(times, from, to);
    for (const DecimationJob* job : jobs) {
        // Room enough from the start: all lines grow at once, and doubling would hold
        // up to twice their points.
        job->out->reserve(std::min(4 * (static_cast<std::size_t>(columns.Pixels()) + 2) +
                                       5 * (timeGaps + NullsIn(*job->series.values, from, to)),
                                   2 * (to - from) + 4));
        lines.emplace_back(*job->out, columns.Right());
    }
    std::vector<Run> runs;

    for (std::size_t block = from / times.blockRows; block * times.blockRows < to; ++block) {
        const std::size_t base = block * times.blockRows;
        const std::size_t first = std::max(from, base) - base;
        const std::size_t last = std::min(to, base + times.blockRows) - base;
        const double* time = times.blocks[block].values;
        const std::uint64_t* timeNulls = times.blocks[block].nulls;
        runs.clear();
        for (std::size_t i = first; i < last; ++i) {
            const bool drawable = !NullBit(timeNulls, i) && std::isfinite(time[i]);
            const int column = drawable ? columns.Of(time[i]) : kBreak;
            if (runs.empty() || runs.back().column != column) {
                runs.push_back({i, i + 1, column});
            } else {
                runs.back().last = i + 1;
            }
        }
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            const auto& values = jobs[j]->series.values->blocks[block];
            LineBuilder& line = lines[j];
            for (const Run& run : runs) {
                if (run.column == kBreak) {
                    line.Break();
                    continue;
                }
                // Between empty cells, whole pieces of the run at once.
                std::size_t piece = run.first;
                while (piece < run.last) {
                    const std::size_t empty = NextNull(values.nulls, piece, run.last);
                    if (empty > piece &&
                        !line.AddRun(run.column, time, values.values, piece, empty, base)) {
                        AddRows(line, run.column, time, values, piece, empty, base);
                    }
                    if (empty < run.last) line.Break();
                    piece = empty + 1;
                }
            }
        }
    }
    for (LineBuilder& line : lines) line.Finish();
}

}  // namespace

PixelColumns::PixelColumns(double begin, double end, int pixels)
    : begin_(begin), end_(end), pixels_(pixels), scale_(0) {
    if (std::isfinite(begin) && std::isfinite(end) && begin < end && pixels > 0) {
        scale_ = pixels / (end - begin);
    }
    if (!std::isfinite(scale_) || scale_ <= 0) {
        throw std::invalid_argument("A time axis needs a finite range and at least one pixel");
    }
}

TimeOrder InspectTimes(const ColumnBlocks<double>& times) {
    TimeOrder order;
    order.ascending = true;
    double previous = -std::numeric_limits<double>::infinity();
    double first = std::numeric_limits<double>::infinity();
    double last = -first;
    for (std::size_t block = 0; block * times.blockRows < times.rows; ++block) {
        const std::size_t base = block * times.blockRows;
        const std::size_t count = std::min(times.blockRows, times.rows - base);
        const double* time = times.blocks[block].values;
        const std::uint64_t* nulls = times.blocks[block].nulls;
        for (std::size_t i = 0; i < count; ++i) {
            if (NullBit(nulls, i) || !std::isfinite(time[i])) {
                order.ascending = false;
                continue;
            }
            if (time[i] < previous) order.ascending = false;
            previous = time[i];
            first = std::min(first, time[i]);
            last = std::max(last, time[i]);
        }
    }
    if (first <= last) {
        order.first = first;
        order.last = last;
    }
    return order;
}

RowSpan RowsWithin(const ColumnBlocks<double>& times, double begin, double end) {
    const std::size_t first = Bisect(times, begin, false);
    return {first, std::max(first, Bisect(times, end, true))};
}

void Decimate(const ColumnBlocks<double>& times, const TimeOrder& order,
              const PixelColumns& columns, std::span<const DecimationJob> jobs) {
    const std::size_t rows = times.rows;
    // The rows of the columns' range; with times in no order, all of them.
    std::size_t low = 0, high = rows;
    if (order.ascending) {
        low = Bisect(times, columns.Begin(), false);
        high = Bisect(times, columns.End(), true);
    }
    std::vector<const DecimationJob*> shared;
    for (const DecimationJob& job : jobs) {
        job.out->clear();
        if (job.series.keys == nullptr) {
            shared.push_back(&job);
            continue;
        }
        // The line's nearest row on either side joins it to the plot's edges.
        std::size_t from = low;
        while (from > 0) {
            if (KeyMatches(job.series, --from)) break;
        }
        std::size_t to = high;
        while (to < rows) {
            if (KeyMatches(job.series, to++)) break;
        }
        LineBuilder line(*job.out, columns.Right());
        VisitRows(
            times, job.series, from, to,
            [&](std::size_t row, double time, double value) {
                line.Add(columns.Of(time), time, value, row);
            },
            [&] { line.Break(); });
        line.Finish();
    }
    if (!shared.empty() && rows > 0) {
        SharedPass(times, columns, shared, low > 0 ? low - 1 : 0, high < rows ? high + 1 : rows);
    }
}

ValueRange FiniteRange(const ColumnBlocks<double>& times, const SeriesColumns& series) {
    ValueRange range;
    VisitRows(
        times, series, 0, times.rows,
        [&](std::size_t, double, double value) {
            if (std::isfinite(value)) range.Add(value);
        },
        [] {});
    return range;
}

std::optional<LineSample> SampleAt(const ColumnBlocks<double>& times, const TimeOrder& order,
                                   const SeriesColumns& series, double time) {
    const auto sampleOf = [&](std::size_t row) {
        LineSample sample{times.At(row), std::nullopt};
        const double value = series.values->At(row);
        if (!series.values->IsNull(row) && !std::isnan(value)) sample.value = value;
        return sample;
    };
    if (order.ascending) {
        for (std::size_t row = Bisect(times, time, true); row > 0;) {
            if (KeyMatches(series, --row)) return sampleOf(row);
        }
        return std::nullopt;
    }
    std::optional<std::size_t> best;
    for (std::size_t row = 0; row < times.rows; ++row) {
        if (!KeyMatches(series, row) || times.IsNull(row)) continue;
        const double t = times.At(row);
        if (std::isfinite(t) && t <= time && (!best || t >= times.At(*best))) best = row;
    }
    if (!best) return std::nullopt;
    return sampleOf(*best);
}

std::vector<std::int64_t> DistinctKeys(const ColumnBlocks<std::int64_t>& keys,
                                       std::size_t* emptyCells) {
    std::vector<std::int64_t> found;
    std::optional<std::int64_t> previous;
    std::size_t empty = 0;
    for (std::size_t block = 0; block * keys.blockRows < keys.rows; ++block) {
        const std::size_t count = std::min(keys.blockRows, keys.rows - block * keys.blockRows);
        const auto& cells = keys.blocks[block];
        for (std::size_t i = 0; i < count; ++i) {
            if (NullBit(cells.nulls, i)) {
                ++empty;
                continue;
            }
            const std::int64_t key = cells.values[i];
            // A plain table holds long runs of one key.
            if (previous == key) continue;
            previous = key;
            const auto at = std::lower_bound(found.begin(), found.end(), key);
            if (at == found.end() || *at != key) found.insert(at, key);
        }
    }
    if (emptyCells != nullptr) *emptyCells = empty;
    return found;
}

}  // namespace verlanto
