/*
 * Turns the begin and end of a time window from command-line text into the request text for the
 * provider. Parsing keeps relative forms symbolic; they become milliseconds only when resolved
 * against a given `now`, so that begin and end can share one clock reading. Times are whole
 * milliseconds since 1899-12-30 until a text is built, where they become OLE dates. Resolving does
 * not check the range, which is a separate test.
 */
#include "export/TimeWindow.h"

#include <cctype>

#include "datasource/OleDateTime.h"
#include "export/MessageText.h"
#include "selection/RequestBuilder.h"
#include "station/StationRequest.h"
#include "viewer/DisplayFormatter.h"

namespace verlanto {

namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kDay = 86400000;
constexpr const char* kForms =
    "use yyyy-MM-dd HH:mm:ss (UTC), yyyy-MM-dd, now, today, yesterday, or a span back from now "
    "such as -24h, -7d, -30m, -90s";

// Rounds towards minus infinity, where / rounds towards zero, so that times before 1899-12-30 fall
// into the right second or day: -1500 by 1000 gives -2, not -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// `word` must be in lower case, as only `text` is folded.
bool SameWord(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
    }
    return true;
}

// Digits where the form has digits and the separators where it has them.
bool HasShape(std::string_view text, std::string_view shape) {
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == '9' ? !digit : text[i] != shape[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<TimePoint> ParseTimePoint(std::string_view text, std::string& error) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    const std::string shown = "'" + QuotedForMessage(text, 60) + "'";
    if (SameWord(text, "now")) return TimePoint{TimePoint::Kind::Now, 0};
    if (SameWord(text, "today")) return TimePoint{TimePoint::Kind::Today, 0};
    if (SameWord(text, "yesterday")) return TimePoint{TimePoint::Kind::Yesterday, 0};
    if (!text.empty() && text.front() == '-') {
        // What lies between the sign and the unit: "-24h" gives "24". A lone "-" gives an empty
        // number and no unit, and ends in the error below.
        const std::string_view number = text.substr(1, text.size() >= 2 ? text.size() - 2 : 0);
        const char unit = text.size() >= 2 ? text.back() : '\0';
        std::int64_t scale = 0;
        switch (unit) {
            case 's':
                scale = kSecond;
                break;
            case 'm':
                scale = 60 * kSecond;
                break;
            case 'h':
                scale = 3600 * kSecond;
                break;
            case 'd':
                scale = kDay;
                break;
        }
        // Nine digits of days reach far past the year 1; more would only overflow.
        bool digits = !number.empty() && number.size() <= 9 && scale != 0;
        std::int64_t count = 0;
        for (const char c : number) {
            digits = digits && c >= '0' && c <= '9';
            // Stops adding at the first bad character. With nine digits at most, even 999999999
            // days in milliseconds, about 8.6e16, fit 64 bits.
            if (digits) count = count * 10 + (c - '0');
        }
        if (!digits) {
            error = shown + " is no span back from now: use -N followed by s, m, h or d";
            return std::nullopt;
        }
        return TimePoint{TimePoint::Kind::Ago, count * scale};
    }
    std::string full(text);
    if (HasShape(text, "9999-99-99")) {
        full += " 00:00:00";
    } else if (!HasShape(text, "9999-99-99 99:99:99")) {
        error = shown + " is no time: " + kForms;
        return std::nullopt;
    }
    // The shape test looks at digits and separators only and lets 2024-02-30 through; the calendar
    // is checked here.
    const auto parts = ParseIsoDateTime(full);
    if (!parts || parts->year < 1) {
        error = shown + " names no real date and time";
        return std::nullopt;
    }
    // 1900-01-01 00:00:01 is two days and one second: 172801000.
    const std::int64_t ms = DaysFromCivil(parts->year, parts->month, parts->day) * kDay +
                            ((parts->hour * 60 + parts->minute) * 60 + parts->second) * kSecond;
    return TimePoint{TimePoint::Kind::At, ms};
}

// With `now` at 90061500 (one day and 1:01:01.5), Now gives 90061000, Today 86400000, Yesterday 0
// and a span of 24 hours 3661000.
std::int64_t ResolveTimePoint(const TimePoint& point, std::int64_t now) {
    const std::int64_t second = FloorDiv(now, kSecond) * kSecond;
    const std::int64_t today = FloorDiv(now, kDay) * kDay;
    switch (point.kind) {
        case TimePoint::Kind::At:
            return point.milliseconds;
        case TimePoint::Kind::Now:
            return second;
        case TimePoint::Kind::Today:
            return today;
        case TimePoint::Kind::Yesterday:
            return today - kDay;
        case TimePoint::Kind::Ago:
            return second - point.milliseconds;
    }
    return second;
}

// The upper bound is exclusive, so the last millisecond of 9999 still passes. Long spans need this
// test: -9999999d parses, but resolves to a time far before the year 1.
bool IsRequestTime(std::int64_t milliseconds) {
    return milliseconds >= DaysFromCivil(1, 1, 1) * kDay &&
           milliseconds < DaysFromCivil(10000, 1, 1) * kDay;
}

std::string RequestTimeText(std::int64_t milliseconds) {
    // The milliseconds are dropped downwards before the conversion, so that the text names the
    // second the time lies in.
    return FormatDatePattern("yyyy-MM-dd HH:mm:ss",
                             OleDateFromMilliseconds(FloorDiv(milliseconds, kSecond) * kSecond),
                             RegionalSettings{});
}

std::int64_t EarliestRequestTime() { return DaysFromCivil(1980, 1, 1) * kDay; }

std::string WindowRequest(const std::optional<std::int64_t>& begin,
                          const std::optional<std::int64_t>& end, double tomorrow) {
    RequestSelection selection;
    selection.tag = RequestSelection::Tag::ById;
    selection.id = 1;
    selection.time = RequestSelection::Time::Interval;
    selection.begin = OleDateFromMilliseconds(begin.value_or(EarliestRequestTime()));
    // `tomorrow` is an OLE date already, unlike `begin` and `end`.
    selection.end = end ? OleDateFromMilliseconds(*end) : tomorrow;
    // ":" between hours, minutes and seconds, as the provider reads them.
    return BuildRequestText(selection, tomorrow);
}

}  // namespace verlanto
