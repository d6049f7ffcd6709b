#pragma once

#include <string>
#include <vector>

namespace verlanto {

class DisplayFormatter;

// The clock a time axis reads: the archive's own, UTC, or the computer's local time
// zone (the C library's, as TZ sets it).
enum class AxisClock { Utc, Local };

struct TimeTick {
    double time = 0;  // OLE days, UTC
    std::string label;
};

// Ticks of a time axis from begin to end (OLE days, UTC), at most `maxTicks` of them,
// at a step that reads naturally on the chosen clock: milliseconds, seconds, minutes
// and hours at round values, midnights, Mondays, the first of a month, New Year. Labels
// are in the user's regional formats: times of day, with the date beneath the first
// tick and each tick on a new day; dates; years.
std::vector<TimeTick> TimeAxisTicks(double begin, double end, int maxTicks, AxisClock clock,
                                    const DisplayFormatter& formatter);

// A moment as the clock shows it: the short date and the long time, milliseconds
// after the regional decimal separator when there are any.
std::string ClockText(double time, AxisClock clock, const DisplayFormatter& formatter);

// How far the clock is ahead of UTC at a moment (OLE days, UTC), in seconds.
long long ClockOffsetSeconds(double time, AxisClock clock);

}  // namespace verlanto
