/*
 * Places the ticks of a time axis on round wall-clock times and writes times as text. Times come
 * in as OLE days in UTC and are worked on as whole milliseconds since the OLE epoch, either in UTC
 * or shifted to the chosen clock. Ticks are stepped on the wall clock and turned back into UTC
 * moments, so that they stay on round local times across a clock change. TimeAxisTicks first picks
 * a step, then collects moments from a little before the range, and last drops the early ones and
 * labels the rest.
 */
#include "trend/TimeTicks.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <iterator>

#include "datasource/OleDateTime.h"
#include "platform/LocalClock.h"
#include "viewer/DisplayFormatter.h"

namespace verlanto {

namespace {

constexpr long long kSecond = 1000;
constexpr long long kMinute = 60 * kSecond;
constexpr long long kHour = 60 * kMinute;
constexpr long long kDay = 24 * kHour;
// 1899-12-30, the OLE epoch, is day 25,569 before the C library's.
constexpr long long kOleEpochInUnixDays = 25569;

// The axis never reaches past the years a calendar date can be written for.
const long long kFirstMs = DaysFromCivil(100, 1, 1) * kDay;
const long long kLastMs = DaysFromCivil(9999, 12, 31) * kDay;

// Rounds down, where C++ division rounds towards zero. Times before the epoch need this: -1 ms
// belongs to day -1, not to day 0. The divisor must not be zero.
long long FloorDiv(long long a, long long b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Rounds to the nearest millisecond, as a fraction of a day is seldom exact in a double. The clamp
// comes before the cast because casting a double too large for the integer is undefined. It does
// not stop a NaN, so the time must be a number.
long long MillisecondsOf(double oleDays) {
    const double ms = std::round(oleDays * static_cast<double>(kDay));
    return static_cast<long long>(
        std::clamp(ms, static_cast<double>(kFirstMs), static_cast<double>(kLastMs)));
}

double OleDaysOf(long long ms) { return static_cast<double>(ms) / static_cast<double>(kDay); }

// What to add to a UTC time to get the clock's time. The C library counts from 1970, so the OLE
// epoch itself becomes -25569 * 86400 = -2,209,161,600 seconds.
long long OffsetMs(long long utcMs, AxisClock clock) {
    if (clock == AxisClock::Utc) return 0;
    const std::time_t seconds =
        static_cast<std::time_t>(FloorDiv(utcMs, kSecond) - kOleEpochInUnixDays * 86400);
    return static_cast<long long>(LocalUtcOffset(seconds)) * kSecond;
}

long long WallOf(long long utcMs, AxisClock clock) { return utcMs + OffsetMs(utcMs, clock); }

// The moment a wall-clock time names; in the hour a clock skips, an hour off.
long long UtcOf(long long wallMs, AxisClock clock) {
    // The first lookup reads the wall time as if it were UTC and can land on the wrong side of a
    // clock change; the second uses the offset at the guessed moment. Say the offset goes from +1
    // to +2 hours at 01:00 UTC: wall time 01:30 first gets +2, which gives 23:30 the day before,
    // where +1 holds, so the result is 00:30 UTC.
    const long long guess = wallMs - OffsetMs(wallMs, clock);
    return wallMs - OffsetMs(guess, clock);
}

// The day is rounded down, so the rest lies in [0, kDay) and no part is negative, even before the
// epoch: -1 ms is 23:59:59.999 of day -1.
DateTimeParts PartsOf(long long wallMs) {
    DateTimeParts parts;
    const long long day = FloorDiv(wallMs, kDay);
    CivilFromDays(day, parts.year, parts.month, parts.day);
    long long rest = wallMs - day * kDay;
    parts.hour = static_cast<int>(rest / kHour);
    rest %= kHour;
    parts.minute = static_cast<int>(rest / kMinute);
    rest %= kMinute;
    parts.second = static_cast<int>(rest / kSecond);
    parts.millisecond = static_cast<int>(rest % kSecond);
    return parts;
}

// Decides how ticks are stepped and how they are labelled. Steps of whole hours count as Minute,
// since they too add a fixed number of milliseconds and take the same label.
enum class Unit { Millisecond, Second, Minute, Day, Week, Month, Year };

struct Step {
    Unit unit;
    long long count;   // of the unit (milliseconds for the three fixed units)
    double typicalMs;  // for choosing the step
};

// Average lengths in the Gregorian calendar, used for choosing a step; the ticks themselves fall
// on real month starts.
constexpr double kMonthMs = 30.436875 * kDay;
constexpr double kYearMs = 365.2425 * kDay;

// Must stay in ascending order of typicalMs, as ChooseStep takes the first that fits. The steps
// shorter than a day all divide a day evenly, so midnight is among their ticks.
constexpr Step kSteps[] = {
    {Unit::Millisecond, 1, 1},
    {Unit::Millisecond, 2, 2},
    {Unit::Millisecond, 5, 5},
    {Unit::Millisecond, 10, 10},
    {Unit::Millisecond, 20, 20},
    {Unit::Millisecond, 50, 50},
    {Unit::Millisecond, 100, 100},
    {Unit::Millisecond, 200, 200},
    {Unit::Millisecond, 500, 500},
    {Unit::Second, kSecond, kSecond},
    {Unit::Second, 2 * kSecond, 2 * kSecond},
    {Unit::Second, 5 * kSecond, 5 * kSecond},
    {Unit::Second, 10 * kSecond, 10 * kSecond},
    {Unit::Second, 15 * kSecond, 15 * kSecond},
    {Unit::Second, 30 * kSecond, 30 * kSecond},
    {Unit::Minute, kMinute, kMinute},
    {Unit::Minute, 2 * kMinute, 2 * kMinute},
    {Unit::Minute, 5 * kMinute, 5 * kMinute},
    {Unit::Minute, 10 * kMinute, 10 * kMinute},
    {Unit::Minute, 15 * kMinute, 15 * kMinute},
    {Unit::Minute, 30 * kMinute, 30 * kMinute},
    {Unit::Minute, kHour, kHour},
    {Unit::Minute, 2 * kHour, 2 * kHour},
    {Unit::Minute, 3 * kHour, 3 * kHour},
    {Unit::Minute, 6 * kHour, 6 * kHour},
    {Unit::Minute, 12 * kHour, 12 * kHour},
    {Unit::Day, 1, kDay},
    {Unit::Day, 2, 2 * kDay},
    {Unit::Week, 1, 7 * kDay},
    {Unit::Month, 1, kMonthMs},
    {Unit::Month, 2, 2 * kMonthMs},
    {Unit::Month, 3, 3 * kMonthMs},
    {Unit::Month, 6, 6 * kMonthMs},
    {Unit::Year, 1, kYearMs},
    {Unit::Year, 2, 2 * kYearMs},
    {Unit::Year, 5, 5 * kYearMs},
    {Unit::Year, 10, 10 * kYearMs},
    {Unit::Year, 20, 20 * kYearMs},
    {Unit::Year, 50, 50 * kYearMs},
    {Unit::Year, 100, 100 * kYearMs},
    {Unit::Year, 200, 200 * kYearMs},
    {Unit::Year, 500, 500 * kYearMs},
    {Unit::Year, 1000, 1000 * kYearMs},
    {Unit::Year, 2000, 2000 * kYearMs},
    {Unit::Year, 5000, 5000 * kYearMs},
};

// The finest step that keeps the span within maxTicks steps. For 24 hours and 10 ticks, 2 hours
// would make 12 steps, so 3 hours with 8 is taken. When none fits, the coarsest is used.
const Step& ChooseStep(long long spanMs, int maxTicks) {
    for (const Step& step : kSteps) {
        if (static_cast<double>(spanMs) / step.typicalMs <= maxTicks) return step;
    }
    return kSteps[std::size(kSteps) - 1];
}

// The moments of the ticks, ascending, from the wall-clock time `first` on; `next`
// gives the tick after a wall-clock time that is a tick.
template <class Next>
void Walk(long long first, long long endMs, AxisClock clock, int limit, std::vector<long long>& utc,
          Next&& next) {
    for (long long wall = first; static_cast<int>(utc.size()) < limit; wall = next(wall)) {
        const long long moment = UtcOf(wall, clock);
        if (moment > endMs) break;
        // Wall times around a skipped hour can name the same moment twice or go back: with 02:00
        // to 03:00 skipped, both of these name the same one. Dropping such repeats keeps the
        // moments strictly ascending.
        if (utc.empty() || moment > utc.back()) utc.push_back(moment);
    }
}

std::string FractionText(int millisecond, long long stepMs, const DisplayFormatter& formatter) {
    // The step sets the number of digits, so that labels of one axis are equally long. With a step
    // of 20 ms there are two: 40 ms is scaled to 4 and padded to "04".
    const int digits = stepMs % 100 == 0 ? 1 : stepMs % 10 == 0 ? 2 : 3;
    std::string text = formatter.DecimalSeparator();
    const int scaled = millisecond / (digits == 1 ? 100 : digits == 2 ? 10 : 1);
    std::string number = std::to_string(scaled);
    text.append(static_cast<std::size_t>(digits) - number.size(), '0');
    return text + number;
}

}  // namespace

long long ClockOffsetSeconds(double time, AxisClock clock) {
    return OffsetMs(MillisecondsOf(time), clock) / kSecond;
}

std::vector<TimeTick> TimeAxisTicks(double begin, double end, int maxTicks, AxisClock clock,
                                    const DisplayFormatter& formatter) {
    std::vector<TimeTick> ticks;
    // NaN and infinite ends must be turned away before the conversion to integers. Equal ends are
    // allowed: the span is zero and the finest step is chosen.
    if (!(std::isfinite(begin) && std::isfinite(end)) || begin > end) return ticks;
    maxTicks = std::max(maxTicks, 1);
    const long long beginMs = MillisecondsOf(begin);
    const long long endMs = MillisecondsOf(end);
    const Step& step = ChooseStep(endMs - beginMs, maxTicks);
    // A clock change inside the range can add a tick or two beyond the count chosen.
    const int limit = maxTicks + 4;

    std::vector<long long> utc;
    const long long beginWall = WallOf(beginMs, clock);
    // Starting a step early catches a tick that a clock change moves into the range.
    switch (step.unit) {
        case Unit::Millisecond:
        case Unit::Second:
        case Unit::Minute: {
            // From 10:07 with a step of 5 minutes this gives 10:00. Both 10:00 and 10:05 then lie
            // before the range, which is why Walk may collect two more than the limit.
            const long long first = (FloorDiv(beginWall, step.count) - 1) * step.count;
            Walk(first, endMs, clock, limit + 2, utc,
                 [&](long long wall) { return wall + step.count; });
            break;
        }
        case Unit::Day:
        case Unit::Week: {
            const long long days = step.unit == Unit::Week ? 7 : step.count;
            // Day 2 of the OLE calendar, 1 January 1900, was a Monday.
            const long long origin = step.unit == Unit::Week ? 2 : 0;
            const long long day = FloorDiv(beginWall, kDay) - 1;
            // Counting from a fixed origin keeps the ticks on the same dates wherever the range
            // begins. For weeks, day 10 gives 2 + 1 * 7 = 9, a Monday.
            const long long first = origin + FloorDiv(day - origin, days) * days;
            Walk(first * kDay, endMs, clock, limit + 2, utc,
                 [&](long long wall) { return wall + days * kDay; });
            break;
        }
        case Unit::Month:
        case Unit::Year: {
            const DateTimeParts start = PartsOf(beginWall);
            const long long months = step.unit == Unit::Year ? 12 * step.count : step.count;
            long long index = static_cast<long long>(start.year) * 12 + (start.month - 1);
            // Months are counted from year 0, so steps start at round years or at January. With 5
            // years, 1987 is index 23844, rounded down to a multiple of 60: 23820, January 1985.
            index = FloorDiv(index, months) * months;
            const auto wallOfIndex = [](long long i) {
                return DaysFromCivil(static_cast<int>(FloorDiv(i, 12)),
                                     static_cast<int>(i - FloorDiv(i, 12) * 12) + 1, 1) *
                       kDay;
            };
            for (; static_cast<int>(utc.size()) < limit + 2; index += months) {
                // Ends the walk before a year past 9999 is handed to DaysFromCivil.
                if (FloorDiv(index, 12) > 9999) break;
                const long long moment = UtcOf(wallOfIndex(index), clock);
                if (moment > endMs) break;
                if (utc.empty() || moment > utc.back()) utc.push_back(moment);
            }
            break;
        }
    }

    long long previousDay = 0;
    for (const long long moment : utc) {
        if (moment < beginMs) continue;
        // Read back from the moment rather than kept from the stepping, so that a tick stepped
        // into a skipped hour is labelled with what the clock really shows.
        const long long wall = WallOf(moment, clock);
        const DateTimeParts parts = PartsOf(wall);
        TimeTick tick{OleDaysOf(moment), {}};
        switch (step.unit) {
            case Unit::Millisecond:
            case Unit::Second:
            case Unit::Minute: {
                tick.label = formatter.Time(parts, step.unit != Unit::Minute);
                if (step.unit == Unit::Millisecond) {
                    tick.label += FractionText(parts.millisecond, step.count, formatter);
                }
                const long long day = FloorDiv(wall, kDay);
                // The date goes under the first tick kept and under the first of each new day on
                // the chosen clock.
                if (ticks.empty() || day != previousDay) tick.label += "\n" + formatter.Date(parts);
                previousDay = day;
                break;
            }
            case Unit::Day:
            case Unit::Week:
            case Unit::Month:
                tick.label = formatter.Date(parts);
                break;
            case Unit::Year:
                tick.label = std::to_string(parts.year);
                break;
        }
        ticks.push_back(std::move(tick));
        if (static_cast<int>(ticks.size()) >= limit) break;
    }
    return ticks;
}

std::string ClockText(double time, AxisClock clock, const DisplayFormatter& formatter) {
    const long long utcMs = MillisecondsOf(time);
    const DateTimeParts parts = PartsOf(WallOf(utcMs, clock));
    std::string text = formatter.Date(parts) + " " + formatter.Time(parts, true);
    // Whole seconds get no fraction. A step of 1 asks for three digits, so 5 ms is written as
    // "005".
    if (parts.millisecond != 0) text += FractionText(parts.millisecond, 1, formatter);
    return text;
}

}  // namespace verlanto
