#include "aggregate/Aggregate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/Lanes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(VERLANTO_WIDE_LANES)
#include <immintrin.h>
#endif

namespace verlanto {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;

struct Named {
    Aggregate aggregate;
    const char* name;
};
constexpr Named kNames[] = {
    {Aggregate::First, "first"},
    {Aggregate::Last, "last"},
    {Aggregate::Min, "min"},
    {Aggregate::Max, "max"},
    {Aggregate::Avg, "avg"},
    {Aggregate::Sum, "sum"},
    {Aggregate::Count, "count"},
    {Aggregate::FirstInterpolated, "first-interpolated"},
    {Aggregate::LastInterpolated, "last-interpolated"},
    {Aggregate::MinInterpolated, "min-interpolated"},
    {Aggregate::MaxInterpolated, "max-interpolated"},
    {Aggregate::AvgInterpolated, "avg-interpolated"},
    {Aggregate::SumInterpolated, "sum-interpolated"},
    {Aggregate::CountInterpolated, "count-interpolated"},
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// A decimal number of at most 18 digits, no sign.
std::optional<std::int64_t> Decimal(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

double MsOf(double oleTime) { return MillisecondsOf(oleTime); }

// The least (kMin) or the greatest of values, nulls skipped, in four lanes so that the
// comparisons need not wait for one another; +inf or -inf where every value is null.
template <bool kMin>
double Lanes(const double* values, std::size_t count) {
    constexpr double kStart =
        kMin ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    double l0 = kStart, l1 = kStart, l2 = kStart, l3 = kStart;
    const auto pick = [](double v, double best) {
        if constexpr (kMin) return v < best ? v : best;
        return v > best ? v : best;
    };
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        l0 = pick(values[i], l0);
        l1 = pick(values[i + 1], l1);
        l2 = pick(values[i + 2], l2);
        l3 = pick(values[i + 3], l3);
    }
    for (; i < count; ++i) l0 = pick(values[i], l0);
    return pick(pick(l1, l0), pick(l3, l2));
}

// The first of times[from, stop) (ascending) not below `bound`. Values logged at a steady
// rate give every interval as many: `guess`, the length of the span before, is tried
// first, then bisection.
std::size_t SpanEnd(const double* times, std::size_t from, std::size_t stop, double bound,
                    std::size_t guess) {
    if (from == stop || times[from] >= bound) return from;
    const std::size_t at = from + guess;
    if (guess > 0 && at <= stop && times[at - 1] < bound && (at == stop || times[at] >= bound)) {
        return at;
    }
    return std::size_t(std::lower_bound(times + from, times + stop, bound) - times);
}

#if defined(__SSE2__)
// The area of stamps one value each, none null, from `k` on, eight or four at a time in
// pairs of lanes. The stamps before `k` and before that (k >= 2) are the pending one and
// the one before it, each of one value, so that every piece (width times the sum of its
// ends, halved) is read from the columns: taking stamp i ends the piece from i - 2 to
// i - 1. Each piece and each addition is the one the loop one by one makes, the pieces
// in turn to the two sums (one lane each). Stops before the first four with a stamp not
// later than the one before it in whole milliseconds or a null value; returns where it
// stopped.
std::size_t AreaInPairs(const double* stamps, const double* values, std::size_t k, std::size_t end,
                        double& area, double& areaNext) {
    const __m128d half = _mm_set1_pd(0.5), zero = _mm_setzero_pd();
    __m128d sums = _mm_set_pd(areaNext, area);
    // Eight at a time while the eight are plain, then four.
    for (; k + 8 <= end; k += 8) {
        const double* m = stamps + k;
        const double* v = values + k;
        const __m128d m0 = _mm_loadu_pd(m - 2), m1 = _mm_loadu_pd(m - 1), m2 = _mm_loadu_pd(m),
                      m3 = _mm_loadu_pd(m + 1), m4 = _mm_loadu_pd(m + 2), m5 = _mm_loadu_pd(m + 3),
                      m6 = _mm_loadu_pd(m + 4), m7 = _mm_loadu_pd(m + 5), m8 = _mm_loadu_pd(m + 6);
        const __m128d v2 = _mm_loadu_pd(v), v4 = _mm_loadu_pd(v + 2), v6 = _mm_loadu_pd(v + 4),
                      v8 = _mm_loadu_pd(v + 6);
        const __m128d least = _mm_min_pd(_mm_min_pd(_mm_sub_pd(m2, m1), _mm_sub_pd(m4, m3)),
                                         _mm_min_pd(_mm_sub_pd(m6, m5), _mm_sub_pd(m8, m7)));
        const __m128d nulls = _mm_or_pd(_mm_cmpunord_pd(v2, v4), _mm_cmpunord_pd(v6, v8));
        if ((_mm_movemask_pd(_mm_cmpgt_pd(least, zero)) ^ 3) | _mm_movemask_pd(nulls)) break;
        const __m128d v0 = _mm_loadu_pd(v - 2), v1 = _mm_loadu_pd(v - 1), v3 = _mm_loadu_pd(v + 1),
                      v5 = _mm_loadu_pd(v + 3), v7 = _mm_loadu_pd(v + 5);
        const __m128d p01 = _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(m1, m0), _mm_add_pd(v0, v1)), half);
        const __m128d p23 = _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(m3, m2), _mm_add_pd(v2, v3)), half);
        const __m128d p45 = _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(m5, m4), _mm_add_pd(v4, v5)), half);
        const __m128d p67 = _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(m7, m6), _mm_add_pd(v6, v7)), half);
        sums = _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_add_pd(sums, p01), p23), p45), p67);
    }
    for (; k + 4 <= end; k += 4) {
        const double* m = stamps + k;
        const double* v = values + k;
        const __m128d m0 = _mm_loadu_pd(m - 2), m1 = _mm_loadu_pd(m - 1), m2 = _mm_loadu_pd(m),
                      m3 = _mm_loadu_pd(m + 1), m4 = _mm_loadu_pd(m + 2);
        const __m128d v2 = _mm_loadu_pd(v), v4 = _mm_loadu_pd(v + 2);
        // The stamps k to k + 3 later than the ones before them, their values not null.
        const __m128d later =
            _mm_cmpgt_pd(_mm_min_pd(_mm_sub_pd(m2, m1), _mm_sub_pd(m4, m3)), zero);
        if ((_mm_movemask_pd(later) ^ 3) | _mm_movemask_pd(_mm_cmpunord_pd(v2, v4))) break;
        const __m128d v0 = _mm_loadu_pd(v - 2), v1 = _mm_loadu_pd(v - 1), v3 = _mm_loadu_pd(v + 1);
        // The pieces ending at k - 1 and k to the one sum and the other, then those ending
        // at k + 1 and k + 2.
        const __m128d p01 = _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(m1, m0), _mm_add_pd(v0, v1)), half);
        const __m128d p23 = _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(m3, m2), _mm_add_pd(v2, v3)), half);
        sums = _mm_add_pd(_mm_add_pd(sums, p01), p23);
    }
    area = _mm_cvtsd_f64(sums);
    areaNext = _mm_cvtsd_f64(_mm_unpackhi_pd(sums, sums));
    return k;
}
#endif

#if defined(VERLANTO_WIDE_LANES)
// The same loop with four lanes for the pieces: the same pieces, stops and additions in
// the same order, so that its sums equal the two-lane loop's to the bit. No fused
// multiply-add, which would round a piece differently.
__attribute__((target("avx2"))) std::size_t WideAreaInLanes(const double* stamps,
                                                            const double* values, std::size_t k,
                                                            std::size_t end, double& area,
                                                            double& areaNext) {
    const __m256d half = _mm256_set1_pd(0.5), zero = _mm256_setzero_pd();
    __m128d sums = _mm_set_pd(areaNext, area);
    for (; k + 8 <= end; k += 8) {
        const double* m = stamps + k;
        const double* v = values + k;
        // Each vector holds four stamps or values from the offset its name gives on.
        // Stamps k to k + 7 later than the ones before them, their values not null.
        const __m256d m_2 = _mm256_loadu_pd(m - 2), m_1 = _mm256_loadu_pd(m - 1),
                      m0 = _mm256_loadu_pd(m), m2 = _mm256_loadu_pd(m + 2),
                      m3 = _mm256_loadu_pd(m + 3), m4 = _mm256_loadu_pd(m + 4);
        const __m256d v0 = _mm256_loadu_pd(v), v4 = _mm256_loadu_pd(v + 4);
        const __m256d least = _mm256_min_pd(_mm256_sub_pd(m0, m_1), _mm256_sub_pd(m4, m3));
        const __m256d nulls = _mm256_cmp_pd(v0, v4, _CMP_UNORD_Q);
        if ((_mm256_movemask_pd(_mm256_cmp_pd(least, zero, _CMP_GT_OQ)) ^ 15) |
            _mm256_movemask_pd(nulls)) {
            break;
        }
        // The pieces ending at k - 1 to k + 2, then those ending at k + 3 to k + 6.
        const __m256d v_2 = _mm256_loadu_pd(v - 2), v_1 = _mm256_loadu_pd(v - 1),
                      v2 = _mm256_loadu_pd(v + 2), v3 = _mm256_loadu_pd(v + 3);
        const __m256d p0 =
            _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(m_1, m_2), _mm256_add_pd(v_2, v_1)), half);
        const __m256d p4 =
            _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(m3, m2), _mm256_add_pd(v2, v3)), half);
        sums = _mm_add_pd(sums, _mm256_castpd256_pd128(p0));
        sums = _mm_add_pd(sums, _mm256_extractf128_pd(p0, 1));
        sums = _mm_add_pd(sums, _mm256_castpd256_pd128(p4));
        sums = _mm_add_pd(sums, _mm256_extractf128_pd(p4, 1));
    }
    area = _mm_cvtsd_f64(sums);
    areaNext = _mm_cvtsd_f64(_mm_unpackhi_pd(sums, sums));
    // The rest as the two-lane loop takes it: from the eight this loop stopped before,
    // four at a time, or the last seven or fewer.
    return AreaInPairs(stamps, values, k, end, area, areaNext);
}
#endif

#if defined(__SSE2__)
// The area in the widest lanes the processor has.
std::size_t AreaInLanes(const double* stamps, const double* values, std::size_t k, std::size_t end,
                        double& area, double& areaNext) {
#if defined(VERLANTO_WIDE_LANES)
    if (WideLanes()) return WideAreaInLanes(stamps, values, k, end, area, areaNext);
#endif
    return AreaInPairs(stamps, values, k, end, area, areaNext);
}
#endif

// The lesser of two numbers, by value so that it compiles to one instruction.
double Least(double a, double b) { return b < a ? b : a; }

// How many of the values are not null.
std::size_t NotNull(const double* values, std::size_t count) {
    std::size_t c0 = 0, c1 = 0;
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        c0 += values[i] == values[i];
        c1 += values[i + 1] == values[i + 1];
    }
    if (i < count) c0 += values[i] == values[i];
    return c0 + c1;
}

}  // namespace

bool IsInterpolated(Aggregate aggregate) { return int(aggregate) >= 257; }

std::optional<Aggregate> AggregateFromNumber(std::int64_t number) {
    if ((number >= 1 && number <= 7) || (number >= 257 && number <= 263)) {
        return Aggregate(int(number));
    }
    return std::nullopt;
}

std::optional<Aggregate> AggregateFromName(std::string_view name) {
    for (const Named& n : kNames) {
        if (SameIgnoringCase(name, n.name)) return n.aggregate;
    }
    return std::nullopt;
}

std::string AggregateName(Aggregate aggregate) {
    for (const Named& n : kNames) {
        if (n.aggregate == aggregate) return n.name;
    }
    return std::to_string(int(aggregate));
}

bool LooksLikeTimeStep(std::string_view field) {
    field = Trim(field);
    return field.size() >= 8 && SameIgnoringCase(field.substr(0, 8), "TIMESTEP");
}

TimeStepParse ParseTimeStep(std::string_view field) {
    TimeStepParse result;
    field = Trim(field);
    if (!LooksLikeTimeStep(field)) {
        result.error = "the time step must read TIMESTEP=x,y";
        return result;
    }
    std::string_view rest = Trim(field.substr(8));
    if (rest.empty() || rest.front() != '=') {
        result.error = "the time step must read TIMESTEP=x,y: '=' is missing after TIMESTEP";
        return result;
    }
    rest.remove_prefix(1);
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) {
        result.error =
            "the time step must read TIMESTEP=x,y: the aggregate y after the comma is missing";
        return result;
    }
    const std::string_view seconds = Trim(rest.substr(0, comma));
    const std::string_view aggregate = Trim(rest.substr(comma + 1));
    const auto x = Decimal(seconds);
    if (!x || *x == 0 || *x > kLongestTimeStepSeconds) {
        result.error = "the time step's interval x must be a whole number of seconds from 1 to " +
                       std::to_string(kLongestTimeStepSeconds) + " (100 years)";
        return result;
    }
    const auto y = Decimal(aggregate);
    const auto named = y ? AggregateFromNumber(*y) : std::nullopt;
    if (!named) {
        result.error =
            "the time step's aggregate y must be 1 to 7 (FIRST, LAST, MIN, MAX, AVG, SUM, COUNT) "
            "or 257 to 263 (the same, interpolated)";
        return result;
    }
    result.step = TimeStep{*x, *named};
    return result;
}

std::string TimeStepField(const TimeStep& step) {
    return "'TIMESTEP=" + std::to_string(step.seconds) + "," + std::to_string(int(step.aggregate)) +
           "'";
}

double MillisecondsOf(double oleTime) {
    const double ms = oleTime * double(kMsPerDay);
    return double(std::int64_t(ms < 0 ? ms - 0.5 : ms + 0.5));
}

double OleFromMilliseconds(std::int64_t milliseconds) {
    const std::int64_t days = FloorDiv(milliseconds, kMsPerDay);
    const std::int64_t ofDay = milliseconds - days * kMsPerDay;
    return double(days) + double(ofDay) / double(kMsPerDay);
}

IntervalAggregator::IntervalAggregator(const TimeStep& step, std::int64_t beginMs,
                                       std::int64_t endMs, std::int64_t mostRows)
    : aggregate_(step.aggregate),
      // SUM and COUNT with interpolation are those of the values inside, as without it,
      // and 0 for the intervals between the first value and the last that hold none.
      interpolated_(IsInterpolated(step.aggregate) &&
                    step.aggregate != Aggregate::SumInterpolated &&
                    step.aggregate != Aggregate::CountInterpolated),
      gapRows_(step.aggregate == Aggregate::SumInterpolated ||
               step.aggregate == Aggregate::CountInterpolated),
      beginMs_(beginMs),
      stepMs_(std::max<std::int64_t>(1, step.seconds) * 1000),
      mostRows_(mostRows),
      first_(OleFromMilliseconds(beginMs)),
      last_(OleFromMilliseconds(endMs)),
      nextStart_(-std::numeric_limits<double>::infinity()) {
    if (endMs >= beginMs) {
        intervals_ = std::max<std::int64_t>(1, (endMs - beginMs + stepMs_ - 1) / stepMs_);
    } else {
        // An empty range: no value passes the bounds check.
        first_ = std::numeric_limits<double>::infinity();
        last_ = -std::numeric_limits<double>::infinity();
    }
    // Room for the rows of a report's usual few dozen intervals, grown as usual beyond.
    rows_.reserve(std::size_t(std::min<std::int64_t>(intervals_, 64)));
}

double IntervalAggregator::StartOf(std::int64_t k) const {
    return OleFromMilliseconds(beginMs_ + k * stepMs_);
}

double IntervalAggregator::EndOf(std::int64_t k) const {
    return k + 1 < intervals_ ? StartOf(k + 1) : last_;
}

std::int64_t IntervalAggregator::IntervalOf(double time) const {
    // A guess from the rounded time, then set right by the bounds as stored.
    std::int64_t k = FloorDiv(std::int64_t(MsOf(time)) - beginMs_, stepMs_);
    k = std::clamp<std::int64_t>(k, 0, intervals_ - 1);
    while (k + 1 < intervals_ && StartOf(k + 1) <= time) ++k;
    while (k > 0 && StartOf(k) > time) --k;
    return k;
}

// Where the current interval begins and where the next one does are kept, so that moving
// on to the next interval works out one bound, not two.
void IntervalAggregator::MoveTo(std::int64_t k) {
    start_ = k_ >= 0 && k == k_ + 1 ? nextStart_ : StartOf(k);
    k_ = k;
    nextStart_ = k + 1 < intervals_ ? StartOf(k + 1) : std::numeric_limits<double>::infinity();
}

void IntervalAggregator::Merge(Inside& into, const Inside& from) {
    if (from.count == 0) return;
    if (into.count == 0) {
        into = from;
        return;
    }
    into.min = std::min(into.min, from.min);
    into.max = std::max(into.max, from.max);
    into.last = from.last;
    into.sum += from.sum;
    into.count += from.count;
}

void IntervalAggregator::Enter(double time) {
    std::int64_t k = -1;
    if (k_ >= 0) {
        EmitPlain();
        // Values logged at a steady rate mostly go on in the next interval.
        if (k_ + 1 < intervals_ && (k_ + 2 >= intervals_ || time < StartOf(k_ + 2))) k = k_ + 1;
    }
    MoveTo(k >= 0 ? k : IntervalOf(time));
    current_ = Inside{};
}

void IntervalAggregator::TooManyRows() const {
    throw TooManyIntervals(
        "with interpolation every interval between the first and the last value gives a "
        "row, and intervals of " +
        std::to_string(stepMs_ / 1000) + " s give more than " + std::to_string(mostRows_) +
        " rows here; ask for longer intervals or a shorter range");
}

void IntervalAggregator::EmitPlain() {
    const Inside& in = current_;
    if (in.count == 0) return;
    if (gapRows_) {
        // The intervals since the last one with values give 0, without Quality and Flags.
        const std::int64_t gap = lastRow_ >= 0 ? k_ - lastRow_ - 1 : 0;
        if (std::int64_t(rows_.size()) + gap + 1 > mostRows_) TooManyRows();
        for (std::int64_t k = lastRow_ + 1; gap > 0 && k < k_; ++k) {
            rows_.push_back({StartOf(k), 0, 0, 0});
        }
        lastRow_ = k_;
    }
    double value = 0;
    switch (aggregate_) {
        case Aggregate::First:
            value = in.first;
            break;
        case Aggregate::Last:
            value = in.last;
            break;
        case Aggregate::Min:
            value = in.min;
            break;
        case Aggregate::Max:
            value = in.max;
            break;
        case Aggregate::Avg:
            value = in.sum / double(in.count);
            break;
        case Aggregate::Sum:
        case Aggregate::SumInterpolated:
            value = in.sum;
            break;
        default:
            value = double(in.count);
            break;
    }
    rows_.push_back({start_, value, in.quality, in.flags});
}

void IntervalAggregator::AddToLine(double time, double value, std::int64_t quality,
                                   std::int64_t flags) {
    if (pending_ && time == pendingTime_) {
        Accumulate(pendingValues_, value, quality, flags);
        return;
    }
    if (pending_) TakeStamp();
    pending_ = true;
    pendingTime_ = time;
    pendingValues_ = Inside{};
    Accumulate(pendingValues_, value, quality, flags);
}

// The line from the stamp before (`ta`, in milliseconds, its value `va`) on to a final
// stamp (`t`, in milliseconds `tb`, its value `vb`): each interval that ends on the way
// gets its last piece, then `emit(end, line at the end)` gives its row, and the next one
// begins on the line; the piece up to the stamp goes to the interval it lies in. `lo`,
// `lineLo` and the two sums are those of the interval being filled.
template <typename Emit>
void IntervalAggregator::LineTo(double t, double ta, double va, double tb, double vb, double& lo,
                                double& lineLo, double& area, double& areaNext, Emit&& emit) {
    const auto lineAt = [&](double ms) {
        return tb == ta ? vb : va + (vb - va) * ((ms - ta) / (tb - ta));
    };
    // (IntervalOf only where the intervals left could hold too many.)
    const std::int64_t rows = std::int64_t(rows_.size());
    if (nextStart_ <= t && rows + (intervals_ - k_) > mostRows_ &&
        rows + (IntervalOf(t) - k_) + 1 > mostRows_) {
        TooManyRows();
    }
    while (nextStart_ <= t) {
        const double e = double(beginMs_ + (k_ + 1) * stepMs_);
        const double lineE = lineAt(e);
        const double from = std::max(ta, lo);
        area += (e - from) * ((from == lo ? lineLo : va) + lineE) / 2;
        std::swap(area, areaNext);
        emit(e, lineE);
        MoveTo(k_ + 1);
        lo = e;
        lineLo = lineE;
        area = areaNext = 0;
    }
    const double from = std::max(ta, lo);
    area += (tb - from) * ((from == lo ? lineLo : va) + vb) / 2;
    std::swap(area, areaNext);
}

// The latest stamp is final (a later one arrived, or the values ended): the line runs on
// to it, through the last of its values, and every interval that ends on the way is done.
void IntervalAggregator::TakeStamp() {
    const double t = pendingTime_;
    const double tMs = MsOf(t);
    const double v = pendingValues_.last;
    if (!linePoint_) {
        // The line begins here; the intervals before give no row.
        linePoint_ = true;
        MoveTo(IntervalOf(t));
        lo_ = tMs;
        lineLo_ = v;
        area_ = areaNext_ = 0;
        current_ = Inside{};
    } else {
        LineTo(t, pointTime_, pointValue_, tMs, v, lo_, lineLo_, area_, areaNext_,
               [&](double e, double lineE) {
                   EmitLine(e, lineE);
                   current_ = Inside{};
               });
    }
    Merge(current_, pendingValues_);
    pointTime_ = tMs;
    pointValue_ = v;
    pending_ = false;
}

void IntervalAggregator::EmitLine(double hi, double lineHi) {
    const Inside& in = current_;
    double value = 0;
    switch (aggregate_) {
        case Aggregate::FirstInterpolated:
            value = lineLo_;
            break;
        case Aggregate::LastInterpolated:
            value = lineHi;
            break;
        case Aggregate::MinInterpolated:
            value = std::min(lineLo_, lineHi);
            if (in.count) value = std::min(value, in.min);
            break;
        case Aggregate::MaxInterpolated:
            value = std::max(lineLo_, lineHi);
            if (in.count) value = std::max(value, in.max);
            break;
        default:  // AVG (SUM and COUNT take the plain way)
            value = hi > lo_ ? (area_ + areaNext_) / (hi - lo_) : lineLo_;
            break;
    }
    rows_.push_back({start_, value, in.count ? in.quality : 0, in.count ? in.flags : 0});
}

// The non-null values of a span that lies in the current interval, taken as Accumulate
// takes them one by one. AVG and SUM add them in their order; the others take the span
// as one Inside with what they read.
void IntervalAggregator::AccumulateSpan(const double* values, std::size_t count,
                                        std::int64_t quality, std::int64_t flags) {
    if (aggregate_ != Aggregate::Avg && aggregate_ != Aggregate::Sum &&
        aggregate_ != Aggregate::SumInterpolated) {
        Merge(current_, SpanInside(values, count, quality, flags));
        return;
    }
    std::size_t a = 0;
    while (a < count && values[a] != values[a]) ++a;
    if (a == count) return;
    Inside& in = current_;
    if (in.count == 0) {
        in.min = in.max = in.first = values[a];
        in.quality = quality;
        in.flags = flags;
    }
    double sum = in.sum;
    std::int64_t found = 0;
    for (std::size_t i = a; i < count; ++i) {
        const double v = values[i];
        if (v == v) {
            sum += v;
            ++found;
        }
    }
    in.sum = sum;
    in.count += found;
}

void IntervalAggregator::AddPlainRun(const double* times, const double* values, std::size_t count,
                                     std::int64_t quality, std::int64_t flags) {
    std::size_t i = std::size_t(std::lower_bound(times, times + count, first_) - times);
    const std::size_t stop = std::size_t(std::upper_bound(times + i, times + count, last_) - times);
    while (i < stop) {
        // An interval entered on a null value holds nothing and gives no row, as though it
        // had not been entered.
        if (times[i] >= nextStart_) Enter(times[i]);
        const std::size_t end = SpanEnd(times, i, stop, nextStart_, span_);
        AccumulateSpan(values + i, end - i, quality, flags);
        span_ = end - i;
        i = end;
    }
}

// A span whose stamps but the last lie in the current interval, after the line began and
// with a stamp pending there, for the time-weighted mean: each stamp but the last joins
// the line as TakeStamp would join it, the area under the line growing by the piece up
// to it, and the last is left pending. `stampsMs`, where given, are the span's times in
// milliseconds.
void IntervalAggregator::LineSpan(const double* times, const double* stampsMs, const double* values,
                                  std::size_t count, std::int64_t quality, std::int64_t flags) {
    // The pending stamp's time, its last value and how many values it holds; the area.
    double stampTime = pendingTime_, stampLast = pendingValues_.last;
    std::int64_t stampCount = pendingValues_.count;
    double area = area_, areaNext = areaNext_;
    bool any = current_.count > 0;
    std::int64_t taken = 0;
    double pointMs = pointTime_, pointValue = pointValue_;
    const double lo = lo_, lineLo = lineLo_;
    // Once the line has a point past the interval's start, the loop goes on without the
    // cases of the start (kPast). There, while every value is a stamp of its own and none
    // is null (the common case), the stamps join the line in a loop of their own; it
    // stops at the first value that is null or shares the pending stamp.
    const auto plainStamps = [&]<bool kStamps>(std::size_t k) {
        // In locals, so that the loop keeps them in registers.
        double stampAt = stampTime, last = stampLast, point = pointValue;
        double ms = MsOf(stampAt), from = pointMs, a = area, aNext = areaNext;
        const std::int64_t n = taken + stampCount;
        const double *const ts = times, *const vs = values, *const stamps = stampsMs;
        const std::size_t begin = k, end = count;
        const auto msAt = [&](std::size_t i) {
            if constexpr (kStamps) {
                return stamps[i];
            } else {
                return MsOf(ts[i]);
            }
        };
        // One stamp taken as TakeStamp takes it; false where it is null or shares the
        // pending stamp's time.
        const auto one = [&](std::size_t i) {
            const double v = vs[i];
            const double t = ts[i];
            if (v != v || t == stampAt) return false;
            a += (ms - from) * (point + last) / 2;
            std::swap(a, aNext);
            from = ms;
            ms = msAt(i);
            point = last;
            stampAt = t;
            last = v;
            return true;
        };
#if defined(__SSE2__)
        if constexpr (kStamps) {
            // Once two stamps are taken, the pending one and the one before it are the
            // columns' own.
            while (k < end && k < begin + 2 && one(k)) ++k;
            if (k == begin + 2) {
                const std::size_t at = AreaInLanes(stamps, vs, k, end, a, aNext);
                if (at > k) {
                    k = at;
                    from = stamps[k - 2];
                    ms = stamps[k - 1];
                    point = vs[k - 2];
                    last = vs[k - 1];
                    stampAt = ts[k - 1];
                }
            }
        }
#endif
        // Four at a time, with one test of each kind for the four: the stamps all differ
        // (ascending, so every gap in milliseconds is positive; stamps less than one apart
        // are left to the loop below), and no value is null (a null one makes the area a
        // NaN, or is the last of the four). Where a test fails the four are left to the
        // loop below; an area that is a NaN for other reasons is left to it too, which
        // gives the same.
        for (; k + 4 <= end; k += 4) {
            const double v0 = vs[k], v1 = vs[k + 1], v2 = vs[k + 2], v3 = vs[k + 3];
            const double m0 = msAt(k), m1 = msAt(k + 1), m2 = msAt(k + 2), m3 = msAt(k + 3);
            const double d0 = m0 - ms, d1 = m1 - m0, d2 = m2 - m1;
            if (!(Least(Least(d0, d1), Least(d2, m3 - m2)) > 0)) break;
            double b = a, c = aNext;
            b += (ms - from) * (point + last) / 2;
            c += d0 * (last + v0) / 2;
            b += d1 * (v0 + v1) / 2;
            c += d2 * (v1 + v2) / 2;
            if (b != b || c != c || v3 != v3) break;
            a = b;
            aNext = c;
            from = m2;
            ms = m3;
            point = v2;
            stampAt = ts[k + 3];
            last = v3;
        }
        while (k < end && one(k)) ++k;
        if (k == begin) return k;
        // Every stamp taken but the first held one value.
        taken = n + std::int64_t(k - begin) - 1;
        stampCount = 1;
        stampTime = stampAt;
        stampLast = last;
        pointValue = point;
        area = a;
        areaNext = aNext;
        pointMs = from;
        return k;
    };
    const auto walk = [&]<bool kPast>(std::size_t k) {
        for (; k < count; ++k) {
            if constexpr (kPast) {
                if (any) {
                    k = stampsMs ? plainStamps.template operator()<true>(k)
                                 : plainStamps.template operator()<false>(k);
                    if (k == count) break;
                }
            }
            const double v = values[k];
            if (v != v) continue;
            const double t = times[k];
            if (t == stampTime) {
                stampLast = v;
                ++stampCount;
                continue;
            }
            // The stamp before is final and inside this interval.
            const double stampMs = MsOf(stampTime);
            if constexpr (kPast) {
                area += (stampMs - pointMs) * (pointValue + stampLast) / 2;
            } else {
                const double from = pointMs > lo ? pointMs : lo;
                area += (stampMs - from) * ((from == lo ? lineLo : pointValue) + stampLast) / 2;
            }
            std::swap(area, areaNext);
            pointMs = stampMs;
            if (!any && taken == 0) {
                // The interval's first value is the pending stamp's.
                current_.quality = pendingValues_.quality;
                current_.flags = pendingValues_.flags;
            }
            any = true;
            taken += stampCount;
            pointValue = stampLast;
            stampTime = t;
            stampLast = v;
            stampCount = 1;
            if (!kPast && pointMs > lo) return k + 1;
        }
        return count;
    };
    if (pointMs <= lo) {
        const std::size_t k = walk.template operator()<false>(0);
        if (k < count) walk.template operator()<true>(k);
    } else {
        walk.template operator()<true>(0);
    }
    if (taken == 0) {
        // Every value joined the pending stamp.
        pendingValues_.last = stampLast;
        pendingValues_.count = stampCount;
        return;
    }
    current_.count += taken;
    area_ = area;
    areaNext_ = areaNext;
    pointTime_ = pointMs;
    pointValue_ = pointValue;
    pendingTime_ = stampTime;
    Inside pending;
    pending.count = stampCount;
    pending.first = pending.min = pending.max = pending.last = stampLast;
    pending.quality = quality;
    pending.flags = flags;
    pendingValues_ = pending;
}

// The non-null values of a span as one Inside, with what the aggregate (with or without
// interpolation) reads: the first and the last value; the exact count for COUNT (else 1,
// for "any value"); the least or the greatest for MIN or MAX, in four lanes (on a zero,
// whose sign the order of the comparisons decides, again one by one). Not the sum.
IntervalAggregator::Inside IntervalAggregator::SpanInside(const double* values, std::size_t count,
                                                          std::int64_t quality,
                                                          std::int64_t flags) const {
    Inside out;
    std::size_t a = 0;
    while (a < count && values[a] != values[a]) ++a;
    if (a == count) return out;
    std::size_t b = count - 1;
    while (values[b] != values[b]) --b;
    out.first = out.min = out.max = values[a];
    out.last = values[b];
    out.quality = quality;
    out.flags = flags;
    out.count = 1;
    const double* from = values + a;
    const std::size_t n = b - a + 1;
    // The aggregate without the line: 1 FIRST to 7 COUNT.
    const int kind = int(aggregate_) & 0xff;
    if (kind == int(Aggregate::Count)) {
        out.count = std::int64_t(NotNull(from, n));
    } else if (kind == int(Aggregate::Min) || kind == int(Aggregate::Max)) {
        const bool min = kind == int(Aggregate::Min);
        const double best = min ? Lanes<true>(from, n) : Lanes<false>(from, n);
        if (best == 0) {
            // Which zero comes first decides between -0 and +0.
            for (std::size_t k = 0; k < n; ++k) {
                if (from[k] == from[k]) Accumulate(out, from[k], quality, flags);
            }
            out.count = 1;
        } else {
            out.min = out.max = best;
        }
    }
    return out;
}

// FIRST, LAST, MIN and MAX with interpolation over a span as LineSpan takes it:
// only the span's last stamp, the stamp before it and what the values between add up to
// matter, so the stamps are not walked one by one.
void IntervalAggregator::LineSpanEnds(const double* times, const double* values, std::size_t count,
                                      std::int64_t quality, std::int64_t flags) {
    std::size_t last = count;
    while (last > 0 && values[last - 1] != values[last - 1]) --last;
    if (last == 0) return;
    const double stampTime = times[last - 1];
    if (stampTime == pendingTime_) {
        Merge(pendingValues_, SpanInside(values, last, quality, flags));
        return;
    }
    std::size_t start = last - 1;
    while (start > 0 && times[start - 1] == stampTime) --start;
    // The pending stamp and every stamp before `start` join the line.
    Merge(current_, pendingValues_);
    std::size_t taken = start;
    while (taken > 0 && values[taken - 1] != values[taken - 1]) --taken;
    if (taken > 0) {
        Merge(current_, SpanInside(values, taken, quality, flags));
        pointTime_ = MsOf(times[taken - 1]);
        pointValue_ = values[taken - 1];
    } else {
        pointTime_ = MsOf(pendingTime_);
        pointValue_ = pendingValues_.last;
    }
    pendingTime_ = stampTime;
    pendingValues_ = SpanInside(values + start, last - start, quality, flags);
}

// The time-weighted mean over values logged at a steady rate, from `i` on, after the line
// began and with a stamp pending: while each value is not null and is a stamp of its own,
// later than the pending one in whole milliseconds, it joins the line as TakeStamp would
// join it, the intervals it ends giving their rows on the way, the same arithmetic in the
// same order. Once the stamp pending and the one before it are the run's own, the stamps
// up to the interval's end are taken four at a time. Stops at the first value that is
// not so (left to the general way) or at `stop`; returns where it stopped.
std::size_t IntervalAggregator::SteadyLine(const double* times, const double* stampsMs,
                                           const double* values, std::size_t i, std::size_t stop,
                                           std::int64_t quality, std::int64_t flags) {
    const std::size_t begin = i;
    // The pending stamp: its time, in milliseconds, its last value, how many values it
    // holds and the Quality and Flags of its first.
    double pt = pendingTime_, pm = MsOf(pt), pl = pendingValues_.last;
    std::int64_t pcount = pendingValues_.count, pq = pendingValues_.quality,
                 pf = pendingValues_.flags;
    // The stamp before it, the interval's start on the line, the area's two sums and
    // what the interval holds.
    double from = pointTime_, fv = pointValue_, lo = lo_, lineLo = lineLo_, a = area_,
           aNext = areaNext_;
    std::int64_t count = current_.count, q = current_.quality, f = current_.flags;
    // How many stamps in a row this call has taken (the pending one the last of them).
    std::size_t own = 0;
    while (i < stop) {
#if defined(__SSE2__)
        if (own >= 2 && pt < nextStart_ && from > lo) {
            // The stamps whose pieces end inside the interval: up to the first past it.
            const std::size_t past = SpanEnd(times, i, stop, nextStart_, span_);
            if (past > i) span_ = past - i;
            const std::size_t at =
                AreaInLanes(stampsMs, values, i, std::min(past + 1, stop), a, aNext);
            if (at > i) {
                if (count == 0) {
                    q = pq;
                    f = pf;
                }
                count += std::int64_t(at - i);
                i = at;
                from = stampsMs[i - 2];
                fv = values[i - 2];
                pt = times[i - 1];
                pm = stampsMs[i - 1];
                pl = values[i - 1];
                if (i == stop) break;
            }
        }
#endif
        const double v = values[i], m = stampsMs[i];
        if (v != v || !(m > pm)) break;
        // The pending stamp is final: the line runs on to it.
        LineTo(pt, from, fv, pm, pl, lo, lineLo, a, aNext, [&](double e, double) {
            rows_.push_back(
                {start_, e > lo ? (a + aNext) / (e - lo) : lineLo, count ? q : 0, count ? f : 0});
            count = 0;
        });
        if (count == 0) {
            q = pq;
            f = pf;
        }
        count += pcount;
        from = pm;
        fv = pl;
        pt = times[i];
        pm = m;
        pl = v;
        pcount = 1;
        pq = quality;
        pf = flags;
        ++own;
        ++i;
    }
    if (i == begin) return i;
    pendingTime_ = pt;
    Inside pending;
    pending.count = 1;
    pending.first = pending.min = pending.max = pending.last = pending.sum = pl;
    pending.quality = quality;
    pending.flags = flags;
    pendingValues_ = pending;
    pointTime_ = from;
    pointValue_ = fv;
    lo_ = lo;
    lineLo_ = lineLo;
    area_ = a;
    areaNext_ = aNext;
    current_.count = count;
    current_.quality = q;
    current_.flags = f;
    return i;
}

void IntervalAggregator::AddLineRun(const double* times, const double* stampsMs,
                                    const double* values, std::size_t count, std::int64_t quality,
                                    std::int64_t flags) {
    std::size_t i = std::size_t(std::lower_bound(times, times + count, first_) - times);
    const std::size_t stop = std::size_t(std::upper_bound(times + i, times + count, last_) - times);
    const bool steady = aggregate_ == Aggregate::AvgInterpolated && stampsMs != nullptr;
    while (i < stop) {
        if (steady && pending_ && linePoint_) {
            i = SteadyLine(times, stampsMs, values, i, stop, quality, flags);
            if (i == stop) break;
        }
        // The values up to the next interval's start, once a stamp is pending in this
        // one, and the first value past it, which ends the stamp before (inside) and is
        // left pending; the rest (the line's first stamp, a stamp that ends intervals) one
        // by one.
        std::size_t end = i;
        if (pending_ && linePoint_ && pendingTime_ < nextStart_) {
            end = SpanEnd(times, i, stop, nextStart_, span_);
            if (end > i) span_ = end - i;
            if (end < stop) ++end;
        }
        if (end == i) {
            Add(times[i], values[i], quality, flags);
            ++i;
            continue;
        }
        const double* t = times + i;
        const double* v = values + i;
        const std::size_t n = end - i;
        if (aggregate_ == Aggregate::AvgInterpolated) {
            LineSpan(t, stampsMs ? stampsMs + i : nullptr, v, n, quality, flags);
        } else {
            LineSpanEnds(t, v, n, quality, flags);
        }
        i = end;
    }
}

void IntervalAggregator::AddRun(const double* times, const double* values, std::size_t count,
                                std::int64_t quality, std::int64_t flags, const double* stampsMs) {
    if (interpolated_) {
        AddLineRun(times, stampsMs, values, count, quality, flags);
    } else {
        AddPlainRun(times, values, count, quality, flags);
    }
}

void IntervalAggregator::Finish() {
    if (!interpolated_) {
        if (k_ >= 0) EmitPlain();
        k_ = -1;
        lastRow_ = -1;
        current_ = Inside{};
        nextStart_ = -std::numeric_limits<double>::infinity();
        return;
    }
    if (pending_) TakeStamp();
    if (linePoint_) EmitLine(pointTime_, pointValue_);
    linePoint_ = false;
}

}  // namespace verlanto
