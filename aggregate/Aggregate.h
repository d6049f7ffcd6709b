#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace verlanto {

// How the values of one interval become one row. The numbers are those a time step
// names ('TIMESTEP=x,y'); 257 and on join the values by a line first.
enum class Aggregate : int {
    First = 1,
    Last = 2,
    Min = 3,
    Max = 4,
    Avg = 5,
    Sum = 6,
    Count = 7,
    FirstInterpolated = 257,
    LastInterpolated = 258,
    MinInterpolated = 259,
    MaxInterpolated = 260,
    AvgInterpolated = 261,
    SumInterpolated = 262,
    CountInterpolated = 263,
};

// All 14, in the order of their numbers.
inline constexpr Aggregate kEveryAggregate[] = {
    Aggregate::First,
    Aggregate::Last,
    Aggregate::Min,
    Aggregate::Max,
    Aggregate::Avg,
    Aggregate::Sum,
    Aggregate::Count,
    Aggregate::FirstInterpolated,
    Aggregate::LastInterpolated,
    Aggregate::MinInterpolated,
    Aggregate::MaxInterpolated,
    Aggregate::AvgInterpolated,
    Aggregate::SumInterpolated,
    Aggregate::CountInterpolated,
};

bool IsInterpolated(Aggregate aggregate);
std::optional<Aggregate> AggregateFromNumber(std::int64_t number);
// "first", "last", "min", "max", "avg", "sum", "count", each also with "-interpolated";
// letter case ignored.
std::optional<Aggregate> AggregateFromName(std::string_view name);
std::string AggregateName(Aggregate aggregate);

// 'TIMESTEP=x,y': intervals of x seconds, each giving one row by aggregate y.
struct TimeStep {
    std::int64_t seconds = 0;
    Aggregate aggregate = Aggregate::First;
    bool operator==(const TimeStep&) const = default;
};

// The longest interval a time step may name: a hundred years.
constexpr std::int64_t kLongestTimeStepSeconds = std::int64_t(100) * 366 * 86400;

// Either the time step or why it was refused (which part, what was expected).
struct TimeStepParse {
    std::optional<TimeStep> step;
    std::string error;
};

// Reads "TIMESTEP=x,y" (the field without its quotes; blanks around the parts and the
// keyword's letter case do not matter).
TimeStepParse ParseTimeStep(std::string_view field);

// The field as a request carries it: 'TIMESTEP=x,y', quotes included.
std::string TimeStepField(const TimeStep& step);

// True where `field` (without quotes and blanks around it) begins with the keyword
// TIMESTEP, so that it is meant as a time step, right or wrong.
bool LooksLikeTimeStep(std::string_view field);

// The OLE date (days since 1899-12-30) of a time in milliseconds since 1899-12-30, by
// the formula every writer of a station uses: a stored time stamp written for the same
// millisecond equals it.
double OleFromMilliseconds(std::int64_t milliseconds);

// A stored time (an OLE date) in whole milliseconds since 1899-12-30, rounded half away
// from zero, as a double: what the time-weighted mean weighs the line's pieces by.
double MillisecondsOf(double oleTime);

// One row of an aggregated answer: the interval's start, the aggregate, and the Quality
// and Flags of the interval's first value (0 where it holds none).
struct AggregateRow {
    double time = 0;
    double value = 0;
    std::int64_t quality = 0;
    std::int64_t flags = 0;
    bool operator==(const AggregateRow&) const = default;
};

// The most rows one aggregator gives with interpolation, where every interval between
// the first and the last value has a row (32 bytes each): a second's step over years of
// values is refused instead of exhausting the memory.
constexpr std::int64_t kMostLineRows = 10'000'000;

// Thrown where the line would give more rows than the aggregator may hold.
class TooManyIntervals : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Groups the values of one tag into the intervals [begin + k·x, begin + (k+1)·x), the
// last one ending at `end` and holding it, and gives one row per interval. Times are
// OLE dates, compared as stored with the intervals' bounds (each bound by the writers'
// formula, so a value stamped on a bound starts the interval that bound begins).
//
// Values come in ascending time order (ties in the order written), in one pass; a NaN
// value is null and skipped. Values outside [begin, end] are ignored. Without
// interpolation an interval without values gives no row. With interpolation the values
// are joined by a line (through the last of several values of one stamp): FIRST and
// LAST are the line at the interval's start and end, MIN and MAX take the values inside
// and those two, AVG is the line's time-weighted mean, SUM and COUNT those of the values
// inside (0 where there are none). The line is not extended: an interval before the
// first value or after the last gives no row, and one the line only partly covers is
// taken over the part it covers.
class IntervalAggregator {
  public:
    // With interpolation, Add, AddRun and Finish throw TooManyIntervals rather than give
    // more than `mostRows` rows.
    IntervalAggregator(const TimeStep& step, std::int64_t beginMs, std::int64_t endMs,
                       std::int64_t mostRows = kMostLineRows);

    void Add(double time, double value, std::int64_t quality, std::int64_t flags) {
        if (value != value || time < first_ || time > last_) return;
        if (interpolated_) {
            AddToLine(time, value, quality, flags);
            return;
        }
        if (time >= nextStart_) Enter(time);
        Accumulate(current_, value, quality, flags);
    }

    // The same for a run of values that share one Quality and Flags, side by side, their
    // times ascending (ties allowed), as an archive answer holds them. The run's rows of
    // one interval are found by bisection and taken together, so that each aggregate
    // reads only what it needs; the result is that of Add for every value in turn.
    // `stampsMs`, where the caller keeps them, are the same times as MillisecondsOf gives
    // them, side by side: the time-weighted mean reads them instead of working each out.
    void AddRun(const double* times, const double* values, std::size_t count, std::int64_t quality,
                std::int64_t flags, const double* stampsMs = nullptr);

    // Ends the last interval; the rows are complete after it.
    void Finish();

    const std::vector<AggregateRow>& Rows() const { return rows_; }
    std::vector<AggregateRow> TakeRows() { return std::move(rows_); }

  private:
    struct Inside {
        std::int64_t count = 0;
        double sum = 0, min = 0, max = 0, first = 0, last = 0;
        std::int64_t quality = 0, flags = 0;
    };
    static void Accumulate(Inside& in, double value, std::int64_t quality, std::int64_t flags) {
        if (in.count == 0) {
            in.min = in.max = in.first = value;
            in.quality = quality;
            in.flags = flags;
        } else {
            if (value < in.min) in.min = value;
            if (value > in.max) in.max = value;
        }
        in.last = value;
        in.sum += value;
        ++in.count;
    }
    static void Merge(Inside& into, const Inside& from);
    void AccumulateSpan(const double* values, std::size_t count, std::int64_t quality,
                        std::int64_t flags);
    void LineSpan(const double* times, const double* stampsMs, const double* values,
                  std::size_t count, std::int64_t quality, std::int64_t flags);
    Inside SpanInside(const double* values, std::size_t count, std::int64_t quality,
                      std::int64_t flags) const;
    void LineSpanEnds(const double* times, const double* values, std::size_t count,
                      std::int64_t quality, std::int64_t flags);
    void AddPlainRun(const double* times, const double* values, std::size_t count,
                     std::int64_t quality, std::int64_t flags);
    void AddLineRun(const double* times, const double* stampsMs, const double* values,
                    std::size_t count, std::int64_t quality, std::int64_t flags);
    std::size_t SteadyLine(const double* times, const double* stampsMs, const double* values,
                           std::size_t i, std::size_t stop, std::int64_t quality,
                           std::int64_t flags);

    std::int64_t IntervalOf(double time) const;
    double StartOf(std::int64_t k) const;
    double EndOf(std::int64_t k) const;  // the next one's start, or `end` for the last
    void MoveTo(std::int64_t k);
    void Enter(double time);
    [[noreturn]] void TooManyRows() const;
    void EmitPlain();
    void AddToLine(double time, double value, std::int64_t quality, std::int64_t flags);
    void TakeStamp();
    template <typename Emit>
    void LineTo(double t, double ta, double va, double tb, double vb, double& lo, double& lineLo,
                double& area, double& areaNext, Emit&& emit);
    void EmitLine(double hi, double lineHi);

    Aggregate aggregate_;
    bool interpolated_;  // joined by a line
    bool gapRows_;       // the intervals without values between give rows too
    std::int64_t beginMs_, stepMs_;
    std::int64_t mostRows_;
    std::int64_t intervals_ = 0;  // how many intervals the range holds
    double first_, last_;         // the range as OLE dates

    // The interval being filled.
    std::int64_t k_ = -1;
    std::int64_t lastRow_ = -1;  // the last interval that gave a row of its values
    double start_ = 0;           // where it begins
    // Where the next interval begins (+inf after the last); without interpolation, -inf
    // before the first value.
    double nextStart_ = 0;
    Inside current_;
    std::size_t span_ = 0;  // how many values the last span of one interval held

    // With interpolation: the values of the latest stamp, taken into the line once a
    // later stamp arrives, and the line so far over the current interval.
    bool pending_ = false;
    double pendingTime_ = 0;
    Inside pendingValues_;
    bool linePoint_ = false;  // the line has begun
    double pointTime_ = 0, pointValue_ = 0;
    double lo_ = 0, lineLo_ = 0;
    // The area under the line over the interval, as two sums: the pieces (trapezoids) in
    // turn, the first of the interval to `area_`, the next to `areaNext_`, and so on
    // (after each piece the two change places). Their sum is the area. Two sums, so that
    // the additions of one need not wait for those of the other; every way of feeding
    // the values hands each piece to the same sum, so the mean does not depend on it.
    double area_ = 0, areaNext_ = 0;

    std::vector<AggregateRow> rows_;
};

}  // namespace verlanto
