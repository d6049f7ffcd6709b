#include "trend/Statistics.h"

#include <algorithm>
#include <cmath>

#include "platform/Lanes.h"
#include "trend/NullBits.h"
#include "viewer/DisplayFormatter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(VERLANTO_WIDE_LANES)
#include <immintrin.h>
#endif

namespace verlanto {

namespace {

// Sums over values [from, to) of a run: of the values less `shift`, of their squares,
// of the values times their weights, and the values' lowest and highest.
struct RunSums {
    double s1 = 0, s2 = 0, area2 = 0;
    double low = INFINITY, high = -INFINITY;
};

// Adds values [from, to) to the sums one by one: what the lanes leave.
void AddOneByOne(RunSums& sums, const double* value, const double* weight, std::size_t from,
                 std::size_t to, double shift) {
    for (std::size_t i = from; i < to; ++i) {
        const double d = value[i] - shift;
        sums.s1 += d;
        sums.s2 += d * d;
        sums.area2 += value[i] * weight[i];
        sums.low = std::min(sums.low, value[i]);
        sums.high = std::max(sums.high, value[i]);
    }
}

#if defined(VERLANTO_WIDE_LANES)
// The same sums four values at a time in four lanes, for processors that have them. The
// two-lane loop below keeps four sums of each kind too (one for every fourth value), and
// both add them up in the same order, without fused multiply-add: so that the statistics
// are the same to the bit on every processor.
__attribute__((target("avx2"))) RunSums WideSumsOf(const double* value, const double* weight,
                                                   std::size_t from, std::size_t to, double shift) {
    RunSums sums;
    std::size_t i = from;
    const __m256d k = _mm256_set1_pd(shift);
    __m256d sum = _mm256_setzero_pd(), squares = sum, area = sum;
    __m256d lows = _mm256_set1_pd(INFINITY), highs = _mm256_set1_pd(-INFINITY);
    for (; i + 4 <= to; i += 4) {
        const __m256d v = _mm256_loadu_pd(value + i);
        const __m256d d = _mm256_sub_pd(v, k);
        sum = _mm256_add_pd(sum, d);
        squares = _mm256_add_pd(squares, _mm256_mul_pd(d, d));
        area = _mm256_add_pd(area, _mm256_mul_pd(v, _mm256_loadu_pd(weight + i)));
        lows = _mm256_min_pd(v, lows);
        highs = _mm256_max_pd(v, highs);
    }
    // Each kind's four sums in the order the two pairs of lanes add them: the values
    // i and i + 2 (mod 4) together, and i + 1 and i + 3, then the two.
    double lane[5][2];
    _mm_storeu_pd(lane[0], _mm_add_pd(_mm256_castpd256_pd128(sum), _mm256_extractf128_pd(sum, 1)));
    _mm_storeu_pd(lane[1],
                  _mm_add_pd(_mm256_castpd256_pd128(squares), _mm256_extractf128_pd(squares, 1)));
    _mm_storeu_pd(lane[2],
                  _mm_add_pd(_mm256_castpd256_pd128(area), _mm256_extractf128_pd(area, 1)));
    _mm_storeu_pd(lane[3],
                  _mm_min_pd(_mm256_castpd256_pd128(lows), _mm256_extractf128_pd(lows, 1)));
    _mm_storeu_pd(lane[4],
                  _mm_max_pd(_mm256_castpd256_pd128(highs), _mm256_extractf128_pd(highs, 1)));
    sums.s1 = lane[0][0] + lane[0][1];
    sums.s2 = lane[1][0] + lane[1][1];
    sums.area2 = lane[2][0] + lane[2][1];
    sums.low = std::min(lane[3][0], lane[3][1]);
    sums.high = std::max(lane[4][0], lane[4][1]);
    AddOneByOne(sums, value, weight, i, to, shift);
    return sums;
}
#endif

RunSums SumsOf(const double* value, const double* weight, std::size_t from, std::size_t to,
               double shift) {
    RunSums sums;
    std::size_t i = from;
#if defined(__SSE2__)
    {
        // Four values at a time in two pairs of lanes, each pair with sums of its own, so
        // that no addition waits for the one before it.
        const __m128d k = _mm_set1_pd(shift);
        __m128d sum0 = _mm_setzero_pd(), squares0 = sum0, area0 = sum0;
        __m128d sum1 = sum0, squares1 = sum0, area1 = sum0;
        __m128d lows0 = _mm_set1_pd(INFINITY), lows1 = lows0;
        __m128d highs0 = _mm_set1_pd(-INFINITY), highs1 = highs0;
        for (; i + 4 <= to; i += 4) {
            const __m128d v0 = _mm_loadu_pd(value + i), v1 = _mm_loadu_pd(value + i + 2);
            const __m128d d0 = _mm_sub_pd(v0, k), d1 = _mm_sub_pd(v1, k);
            sum0 = _mm_add_pd(sum0, d0);
            sum1 = _mm_add_pd(sum1, d1);
            squares0 = _mm_add_pd(squares0, _mm_mul_pd(d0, d0));
            squares1 = _mm_add_pd(squares1, _mm_mul_pd(d1, d1));
            area0 = _mm_add_pd(area0, _mm_mul_pd(v0, _mm_loadu_pd(weight + i)));
            area1 = _mm_add_pd(area1, _mm_mul_pd(v1, _mm_loadu_pd(weight + i + 2)));
            lows0 = _mm_min_pd(v0, lows0);
            lows1 = _mm_min_pd(v1, lows1);
            highs0 = _mm_max_pd(v0, highs0);
            highs1 = _mm_max_pd(v1, highs1);
        }
        double lane[2];
        const auto total = [&](__m128d a, __m128d b) {
            _mm_storeu_pd(lane, _mm_add_pd(a, b));
            return lane[0] + lane[1];
        };
        sums.s1 = total(sum0, sum1);
        sums.s2 = total(squares0, squares1);
        sums.area2 = total(area0, area1);
        _mm_storeu_pd(lane, _mm_min_pd(lows0, lows1));
        sums.low = std::min(lane[0], lane[1]);
        _mm_storeu_pd(lane, _mm_max_pd(highs0, highs1));
        sums.high = std::max(lane[0], lane[1]);
    }
#endif
    AddOneByOne(sums, value, weight, i, to, shift);
    return sums;
}

// A line's statistics as its rows come, in row order.
class Accumulator {
  public:
    // A row of the line in the range that holds no value.
    void Null() {
        ++nulls_;
        joined_ = false;
    }
    // A row of the line that belongs to no range: it breaks the line, as in the plot.
    void Break() { joined_ = false; }

    // A row of the line in the range with a value, which may be NaN.
    void Value(double time, double value) {
        if (std::isnan(value)) {
            Null();
            return;
        }
        if (std::isinf(value)) infinite_ = true;
        low_ = std::min(low_, value);
        high_ = std::max(high_, value);
        Ends(time, value, time, value);
        // Welford: one value is a run of its own.
        ++count_;
        const double delta = value - mean_;
        mean_ += delta / static_cast<double>(count_);
        m2_ += delta * (value - mean_);
        if (joined_) {
            area2_ += (time - lastJoined_) * (value + lastValue_);
            span_ += time - lastJoined_;
        }
        joined_ = true;
        lastJoined_ = time;
        lastValue_ = value;
    }

    // Rows [a, b) of a block, every one a value of the line in the range, with times in
    // ascending order; `weight[i]` is time[i + 1] - time[i - 1] for the rows inside.
    void Run(const double* time, const double* weight, const double* value, std::size_t a,
             std::size_t b) {
        if (b - a < 8) {
            for (std::size_t i = a; i < b; ++i) Value(time[i], value[i]);
            return;
        }
        // Sums of the values less one of them: by Samuelson's inequality no value lies
        // further than sqrt(n - 1) deviations from the mean, so that the deviation
        // computed from these sums loses no more than a few n ulps, whatever the level.
        // Twice the area under the line is the sum of the pieces (t[i] - t[i-1]) *
        // (v[i] + v[i-1]): each value inside counts with the time from the one before it
        // to the one after it, the two ends with the time to their neighbour.
        const double shift = value[a];
#if defined(VERLANTO_WIDE_LANES)
        RunSums sums = WideLanes() ? WideSumsOf(value, weight, a + 1, b - 1, shift)
                                   : SumsOf(value, weight, a + 1, b - 1, shift);
#else
        RunSums sums = SumsOf(value, weight, a + 1, b - 1, shift);
#endif
        const double d = value[b - 1] - shift;
        sums.s1 += d;
        sums.s2 += d * d;
        sums.area2 +=
            value[a] * (time[a + 1] - time[a]) + value[b - 1] * (time[b - 1] - time[b - 2]);
        const double low = std::min({sums.low, value[a], value[b - 1]});
        const double high = std::max({sums.high, value[a], value[b - 1]});
        if (!std::isfinite(sums.s1) || !std::isfinite(sums.s2) || !std::isfinite(sums.area2)) {
            // A NaN or an infinite value among them: row by row.
            for (std::size_t j = a; j < b; ++j) Value(time[j], value[j]);
            return;
        }
        low_ = std::min(low_, low);
        high_ = std::max(high_, high);
        Ends(time[a], value[a], time[b - 1], value[b - 1]);
        // Chan's combination of the run with what came before.
        const double n = static_cast<double>(b - a);
        const double s1 = sums.s1, s2 = sums.s2;
        double area2 = sums.area2;
        const double runMean = shift + s1 / n;
        const double runM2 = std::max(0.0, s2 - s1 * (s1 / n));
        const double before = static_cast<double>(count_);
        const double delta = runMean - mean_;
        count_ += b - a;
        const double total = static_cast<double>(count_);
        mean_ += delta * (n / total);
        m2_ += runM2 + delta * delta * (before * n / total);
        if (joined_) {
            area2 += (time[a] - lastJoined_) * (value[a] + lastValue_);
            span_ += time[a] - lastJoined_;
        }
        area2_ += area2;
        span_ += time[b - 1] - time[a];
        joined_ = true;
        lastJoined_ = time[b - 1];
        lastValue_ = value[b - 1];
    }

    LineStatistics Result() const {
        LineStatistics s;
        s.values = count_;
        s.nulls = nulls_;
        if (count_ == 0) return s;
        s.firstTime = firstTime_;
        s.first = first_;
        s.lastTime = lastTime_;
        s.last = last_;
        s.minimum = low_;
        s.maximum = high_;
        if (infinite_) return s;
        s.mean = mean_;
        if (count_ > 1) s.deviation = std::sqrt(m2_ / static_cast<double>(count_ - 1));
        if (span_ > 0) s.timeWeightedMean = area2_ / 2 / span_;
        return s;
    }

  private:
    // The earliest value stays first on equal times, the latest becomes last.
    void Ends(double firstTime, double first, double lastTime, double last) {
        if (count_ == 0 || firstTime < firstTime_) {
            firstTime_ = firstTime;
            first_ = first;
        }
        if (count_ == 0 || lastTime >= lastTime_) {
            lastTime_ = lastTime;
            last_ = last;
        }
    }

    std::size_t count_ = 0, nulls_ = 0;
    double mean_ = 0, m2_ = 0;
    bool infinite_ = false;
    double low_ = INFINITY, high_ = -INFINITY;
    double firstTime_ = 0, first_ = 0, lastTime_ = 0, last_ = 0;
    bool joined_ = false;  // the line's last row was a value: the next one joins it
    double lastJoined_ = 0, lastValue_ = 0;
    double area2_ = 0;  // twice the area under the joined line
    double span_ = 0;   // the time the joined line spans
};

bool IsKey(const SeriesColumns& series, std::size_t row) {
    return series.keys == nullptr ||
           (!series.keys->IsNull(row) && series.keys->At(row) == series.key);
}

// Every row of [from, to) of one line, one by one; with `inRange` deciding for rows of
// any order.
template <class InRange>
void RowByRow(const ColumnBlocks<double>& times, const SeriesColumns& series, std::size_t from,
              std::size_t to, Accumulator& line, InRange&& inRange) {
    for (std::size_t row = from; row < to; ++row) {
        if (!IsKey(series, row)) continue;
        const double time = times.At(row);
        if (times.IsNull(row) || !std::isfinite(time)) {
            line.Break();
        } else if (!inRange(time)) {
            line.Break();
        } else if (series.values->IsNull(row)) {
            line.Null();
        } else {
            line.Value(time, series.values->At(row));
        }
    }
}

}  // namespace

void ComputeStatistics(const ColumnBlocks<double>& times, const TimeOrder& order, double begin,
                       double end, std::span<const StatisticsJob> jobs) {
    std::vector<Accumulator> lines(jobs.size());
    const auto inRange = [&](double time) { return time >= begin && time <= end; };
    if (!order.ascending) {
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            RowByRow(times, jobs[j].series, 0, times.rows, lines[j], inRange);
        }
    } else {
        const RowSpan rows = RowsWithin(times, begin, end);
        std::vector<std::size_t> shared;
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            if (jobs[j].series.keys != nullptr) {
                RowByRow(times, jobs[j].series, rows.first, rows.last, lines[j], inRange);
            } else {
                shared.push_back(j);
            }
        }
        // Block by block for all lines without a key: the block of times stays in the cache.
        std::vector<double> weight(shared.empty() ? 0 : times.blockRows);
        for (std::size_t block = rows.first / std::max<std::size_t>(1, times.blockRows);
             !shared.empty() && block * times.blockRows < rows.last; ++block) {
            const std::size_t base = block * times.blockRows;
            const std::size_t first = std::max(rows.first, base) - base;
            const std::size_t last = std::min(rows.last, base + times.blockRows) - base;
            const double* time = times.blocks[block].values;
            // Each row's time from the row before it to the row after it, for all lines.
            for (std::size_t i = first + 1; i + 1 < last; ++i)
                weight[i] = time[i + 1] - time[i - 1];
            for (const std::size_t j : shared) {
                const auto& cells = jobs[j].series.values->blocks[block];
                for (std::size_t piece = first; piece < last;) {
                    const std::size_t empty = NextNull(cells.nulls, piece, last);
                    if (empty > piece)
                        lines[j].Run(time, weight.data(), cells.values, piece, empty);
                    if (empty < last) lines[j].Null();
                    piece = empty + 1;
                }
            }
        }
    }
    for (std::size_t j = 0; j < jobs.size(); ++j) *jobs[j].out = lines[j].Result();
}

std::vector<std::string> StatisticsCells(const std::string& name, const LineStatistics& s,
                                         const DisplayFormatter& formatter) {
    const auto number = [&](double value) {
        return std::isnan(value) ? std::string("\u2013") : formatter.Float(value);
    };
    return {name,
            number(s.first),
            number(s.last),
            number(s.minimum),
            number(s.maximum),
            number(s.mean),
            number(s.timeWeightedMean),
            number(s.deviation),
            formatter.Integer(static_cast<std::int64_t>(s.values)),
            formatter.Integer(static_cast<std::int64_t>(s.nulls))};
}

std::string TabSeparated(const TextTable& table) {
    std::string text = table.caption + "\n";
    const auto line = [&](const std::vector<std::string>& cells) {
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c > 0) text += '\t';
            // A tab or a line end inside a cell (a tag's name may hold one) would
            // start another cell or row.
            for (const char ch : cells[c])
                text += ch == '\t' || ch == '\n' || ch == '\r' ? ' ' : ch;
        }
        text += '\n';
    };
    line(table.columns);
    for (const auto& row : table.rows) line(row);
    return text;
}

}  // namespace verlanto
