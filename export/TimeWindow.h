#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace verlanto {

// A begin or an end of an export's time window, as the command line gives it: a UTC time
// "yyyy-MM-dd HH:mm:ss" or a date alone (its midnight), "now", "today" (this UTC day's
// midnight), "yesterday", or a span back from now such as "-24h", "-7d", "-30m", "-90s".
struct TimePoint {
    enum class Kind { At, Now, Today, Yesterday, Ago };
    Kind kind = Kind::At;
    std::int64_t milliseconds = 0;  // At: since 1899-12-30 00:00:00; Ago: how far back
};

// The time point, or nullopt with the reason in `error`. Dates that do not exist
// (2024-02-30, 24:00:00) are refused.
std::optional<TimePoint> ParseTimePoint(std::string_view text, std::string& error);

// Milliseconds since 1899-12-30 00:00:00 UTC; `now` in the same count. Relative forms
// count from `now` taken to the whole second, since requests name whole seconds.
std::int64_t ResolveTimePoint(const TimePoint& point, std::int64_t now);

// A time in milliseconds as a request names it: "yyyy-MM-dd HH:mm:ss".
std::string RequestTimeText(std::int64_t milliseconds);

// Whether the time lies within the years 1 to 9999, which a request can name.
bool IsRequestTime(std::int64_t milliseconds);

// The request text the viewer sends for a window, as the selection dialog composes its
// "Interval": "TAG:R,1,<begin>,<end>". A missing begin is the viewer's earliest,
// 1980-01-01 00:00:00; a missing end its "tomorrow" (`tomorrow`, an OLE date).
std::string WindowRequest(const std::optional<std::int64_t>& begin,
                          const std::optional<std::int64_t>& end, double tomorrow);

// The viewer's earliest begin, in milliseconds.
std::int64_t EarliestRequestTime();

}  // namespace verlanto
