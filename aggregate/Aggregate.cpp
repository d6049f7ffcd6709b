#include "aggregate/Aggregate.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

// A stored time in milliseconds, as a number to weigh the line's pieces by.
double MsOf(double oleTime) {
    const double ms = oleTime * double(kMsPerDay);
    return double(std::int64_t(ms < 0 ? ms - 0.5 : ms + 0.5));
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

double OleFromMilliseconds(std::int64_t milliseconds) {
    const std::int64_t days = FloorDiv(milliseconds, kMsPerDay);
    const std::int64_t ofDay = milliseconds - days * kMsPerDay;
    return double(days) + double(ofDay) / double(kMsPerDay);
}

IntervalAggregator::IntervalAggregator(const TimeStep& step, std::int64_t beginMs,
                                       std::int64_t endMs)
    : aggregate_(step.aggregate),
      interpolated_(IsInterpolated(step.aggregate)),
      beginMs_(beginMs),
      endMs_(endMs),
      stepMs_(std::max<std::int64_t>(1, step.seconds) * 1000),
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
    if (k_ >= 0) EmitPlain();
    k_ = IntervalOf(time);
    current_ = Inside{};
    nextStart_ = k_ + 1 < intervals_ ? StartOf(k_ + 1) : std::numeric_limits<double>::infinity();
}

void IntervalAggregator::EmitPlain() {
    const Inside& in = current_;
    if (in.count == 0) return;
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
            value = in.sum;
            break;
        default:
            value = double(in.count);
            break;
    }
    rows_.push_back({StartOf(k_), value, in.quality, in.flags});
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

// The latest stamp is final (a later one arrived, or the values ended): the line runs on
// to it, through the last of its values, and every interval that ends on the way is done.
void IntervalAggregator::TakeStamp() {
    const double t = pendingTime_;
    const double tMs = MsOf(t);
    const double v = pendingValues_.last;
    if (!linePoint_) {
        // The line begins here; the intervals before give no row.
        linePoint_ = true;
        k_ = IntervalOf(t);
        nextStart_ =
            k_ + 1 < intervals_ ? StartOf(k_ + 1) : std::numeric_limits<double>::infinity();
        lo_ = tMs;
        lineLo_ = v;
        area_ = 0;
        current_ = Inside{};
    } else {
        const double ta = pointTime_, va = pointValue_;
        const auto lineAt = [&](double ms) {
            return tMs == ta ? v : va + (v - va) * ((ms - ta) / (tMs - ta));
        };
        while (nextStart_ <= t) {
            const double e = double(beginMs_ + (k_ + 1) * stepMs_);
            const double lineE = lineAt(e);
            const double from = std::max(ta, lo_);
            area_ += (e - from) * ((from == lo_ ? lineLo_ : va) + lineE) / 2;
            EmitLine(e, lineE);
            ++k_;
            nextStart_ =
                k_ + 1 < intervals_ ? StartOf(k_ + 1) : std::numeric_limits<double>::infinity();
            lo_ = e;
            lineLo_ = lineE;
            area_ = 0;
            current_ = Inside{};
        }
        const double from = std::max(ta, lo_);
        area_ += (tMs - from) * ((from == lo_ ? lineLo_ : va) + v) / 2;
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
        case Aggregate::AvgInterpolated:
            value = hi > lo_ ? area_ / (hi - lo_) : lineLo_;
            break;
        case Aggregate::SumInterpolated:
            value = in.count ? in.sum : 0;
            break;
        default:
            value = double(in.count);
            break;
    }
    rows_.push_back({StartOf(k_), value, in.count ? in.quality : 0, in.count ? in.flags : 0});
}

void IntervalAggregator::AddRun(const double* times, const double* values, std::size_t count,
                                std::int64_t quality, std::int64_t flags) {
    const double lowest = first_, highest = last_;
    if (!interpolated_) {
        // The interval's state in locals, so that it stays in registers over the run.
        Inside in = current_;
        double next = nextStart_;
        for (std::size_t i = 0; i < count; ++i) {
            const double time = times[i], value = values[i];
            if (value != value || time < lowest || time > highest) continue;
            if (time >= next) {
                current_ = in;
                Enter(time);
                in = current_;
                next = nextStart_;
            }
            Accumulate(in, value, quality, flags);
        }
        current_ = in;
        return;
    }
    // With interpolation the common case is a stamp of its own inside the current
    // interval, after the line began: the stamp before it joins the line without an
    // interval ending. Everything else goes the general way.
    std::size_t i = 0;
    while (i < count) {
        if (!(pending_ && linePoint_)) {
            Add(times[i], values[i], quality, flags);
            ++i;
            continue;
        }
        double pendingTime = pendingTime_, next = nextStart_;
        Inside pendingIn = pendingValues_, in = current_;
        double pointMs = pointTime_, pointValue = pointValue_, area = area_;
        const double lo = lo_, lineLo = lineLo_;
        for (; i < count; ++i) {
            const double time = times[i], value = values[i];
            if (value != value || time < lowest || time > highest) continue;
            if (time == pendingTime || time >= next) break;
            // The pending stamp lies before `time`, so inside this interval: it joins.
            const double stampMs = MsOf(pendingTime), stampValue = pendingIn.last;
            const double from = pointMs > lo ? pointMs : lo;
            area += (stampMs - from) * ((from == lo ? lineLo : pointValue) + stampValue) / 2;
            Merge(in, pendingIn);
            pointMs = stampMs;
            pointValue = stampValue;
            pendingTime = time;
            pendingIn = Inside{};
            Accumulate(pendingIn, value, quality, flags);
        }
        pendingTime_ = pendingTime;
        pendingValues_ = pendingIn;
        current_ = in;
        pointTime_ = pointMs;
        pointValue_ = pointValue;
        area_ = area;
        if (i < count) {
            Add(times[i], values[i], quality, flags);
            ++i;
        }
    }
}

void IntervalAggregator::Finish() {
    if (!interpolated_) {
        if (k_ >= 0) EmitPlain();
        k_ = -1;
        current_ = Inside{};
        nextStart_ = -std::numeric_limits<double>::infinity();
        return;
    }
    if (pending_) TakeStamp();
    if (linePoint_) EmitLine(pointTime_, pointValue_);
    linePoint_ = false;
}

}  // namespace verlanto
