#include "trend/Statistics.h"

#include <algorithm>
#include <cmath>

#include "trend/NullBits.h"
#include "viewer/DisplayFormatter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace verlanto {

namespace {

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
    // ascending order.
    void Run(const double* time, const double* value, std::size_t a, std::size_t b) {
        if (b - a < 8) {
            for (std::size_t i = a; i < b; ++i) Value(time[i], value[i]);
            return;
        }
        // Sums of the values less one of them: by Samuelson's inequality no value lies
        // further than sqrt(n - 1) deviations from the mean, so that the deviation
        // computed from these sums loses no more than a few n ulps, whatever the level.
        const double shift = value[a];
        double s1 = 0, s2 = 0, area2 = 0, low = value[a], high = value[a];
        std::size_t i = a + 1;
#if defined(__SSE2__)
        {
            const __m128d k = _mm_set1_pd(shift);
            __m128d sum = _mm_setzero_pd(), squares = _mm_setzero_pd(), area = _mm_setzero_pd(),
                    lows = _mm_set1_pd(low), highs = lows;
            for (; i + 2 <= b; i += 2) {
                const __m128d v = _mm_loadu_pd(value + i);
                const __m128d before = _mm_loadu_pd(value + i - 1);
                const __m128d dt = _mm_sub_pd(_mm_loadu_pd(time + i), _mm_loadu_pd(time + i - 1));
                const __m128d d = _mm_sub_pd(v, k);
                sum = _mm_add_pd(sum, d);
                squares = _mm_add_pd(squares, _mm_mul_pd(d, d));
                area = _mm_add_pd(area, _mm_mul_pd(dt, _mm_add_pd(v, before)));
                lows = _mm_min_pd(v, lows);
                highs = _mm_max_pd(v, highs);
            }
            double lane[2];
            _mm_storeu_pd(lane, sum);
            s1 = lane[0] + lane[1];
            _mm_storeu_pd(lane, squares);
            s2 = lane[0] + lane[1];
            _mm_storeu_pd(lane, area);
            area2 = lane[0] + lane[1];
            _mm_storeu_pd(lane, lows);
            low = std::min(lane[0], lane[1]);
            _mm_storeu_pd(lane, highs);
            high = std::max(lane[0], lane[1]);
        }
#endif
        for (; i < b; ++i) {
            const double d = value[i] - shift;
            s1 += d;
            s2 += d * d;
            area2 += (time[i] - time[i - 1]) * (value[i] + value[i - 1]);
            low = std::min(low, value[i]);
            high = std::max(high, value[i]);
        }
        if (!std::isfinite(s1) || !std::isfinite(s2) || !std::isfinite(area2)) {
            // A NaN or an infinite value among them: row by row.
            for (std::size_t j = a; j < b; ++j) Value(time[j], value[j]);
            return;
        }
        low_ = std::min(low_, low);
        high_ = std::max(high_, high);
        Ends(time[a], value[a], time[b - 1], value[b - 1]);
        // Chan's combination of the run with what came before.
        const double n = static_cast<double>(b - a);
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
        for (std::size_t block = rows.first / std::max<std::size_t>(1, times.blockRows);
             !shared.empty() && block * times.blockRows < rows.last; ++block) {
            const std::size_t base = block * times.blockRows;
            const std::size_t first = std::max(rows.first, base) - base;
            const std::size_t last = std::min(rows.last, base + times.blockRows) - base;
            const double* time = times.blocks[block].values;
            for (const std::size_t j : shared) {
                const auto& cells = jobs[j].series.values->blocks[block];
                for (std::size_t piece = first; piece < last;) {
                    const std::size_t empty = NextNull(cells.nulls, piece, last);
                    if (empty > piece) lines[j].Run(time, cells.values, piece, empty);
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
