/*
 * Reads the text of an archive request into its tag, time range, optional clause and optional time
 * step, and turns its times into milliseconds or OLE dates. ParseStationRequest walks the
 * comma-separated fields from left to right and stops at the first error. Times are held as whole
 * milliseconds since 1899-12-30; a span has no fixed place until the range functions are given the
 * current time, for which StationNowMilliseconds is the source.
 */
#include "station/StationRequest.h"

#include <chrono>
#include <cstdlib>

#include "datasource/Errors.h"
#include "datasource/OleDateTime.h"
#include "datasource/TextCompare.h"
#include "station/StationClause.h"
#include "station/StationSqlite.h"

namespace verlanto {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// "yyyy-MM-dd HH:mm:ss" or "yyyy-MM-dd HH:mm:ss.fff", with its date part "0000-00-00"
// allowed (the form of spans and of the end after a span).
struct WrittenTime {
    // Set when only the time of day in parts has a meaning; the date there is then a filler.
    bool zeroDate = false;
    DateTimeParts parts;
};

std::optional<WrittenTime> ParseWrittenTime(std::string_view text) {
    constexpr std::string_view kZeroDate = "0000-00-00";
    WrittenTime result;
    std::optional<DateTimeParts> parts;
    if (text.starts_with(kZeroDate)) {
        // Only the time of day of a zero date counts: it is read on a real date.
        result.zeroDate = true;
        // "0000-00-00 00:15:00" is read as "1899-12-30 00:15:00", since month 0 and day 0 are no
        // calendar date.
        parts = ParseIsoDateTime("1899-12-30" + std::string(text.substr(kZeroDate.size())));
    } else {
        parts = ParseIsoDateTime(text);
        // Year 0 is refused with any other month and day; the zero date itself took the branch
        // above.
        if (parts && parts->year < 1) return std::nullopt;
    }
    if (!parts) return std::nullopt;
    result.parts = *parts;
    return result;
}

// 00:15:00.500 gives 900500. The first cast makes the whole product 64 bits wide.
std::int64_t TimeOfDayMs(const DateTimeParts& p) {
    return ((std::int64_t(p.hour) * 60 + p.minute) * 60 + p.second) * 1000 + p.millisecond;
}

// DaysFromCivil must count from 1899-12-30, or these values would not match those of
// StationNowMilliseconds.
std::int64_t AbsoluteMs(const DateTimeParts& p) {
    return DaysFromCivil(p.year, p.month, p.day) * kMsPerDay + TimeOfDayMs(p);
}

// A field without one pair of single quotes around it; false where a quote opens and
// does not close.
bool Unquoted(std::string_view& field) {
    // A field that does not open with a quote passes unchanged, even if it ends with one. A single
    // quote alone fails the size test, and two quotes give an empty field.
    if (field.empty() || field.front() != '\'') return true;
    if (field.size() < 2 || field.back() != '\'') return false;
    field = field.substr(1, field.size() - 2);
    return true;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Where the time step field begins in the fields after the end time (after its comma),
// or npos: the last "TIMESTEP" that stands at the start of a field, quoted or not.
std::size_t TimeStepStart(std::string_view rest) {
    // Searches from the end so that the last match wins. In "A, 'TIMESTEP" the word stands at 4;
    // stepping back over the quote and the blank reaches 2, just after the comma, and 2 is
    // returned.
    for (std::size_t at = rest.size(); at-- > 0;) {
        if (rest.size() - at < 8) continue;
        bool match = true;
        for (std::size_t i = 0; i < 8 && match; ++i) match = Lower(rest[at + i]) == "timestep"[i];
        if (!match) continue;
        std::size_t before = at;
        while (before > 0 && IsBlank(rest[before - 1])) --before;
        if (before > 0 && rest[before - 1] == '\'') --before;
        while (before > 0 && IsBlank(rest[before - 1])) --before;
        // Nothing but blanks and a quote stands before the word: the time step is the first field
        // and there is no clause.
        if (before == 0) return 0;
        if (rest[before - 1] == ',') return before;
    }
    return std::string_view::npos;
}

// The clause quoted for a message: its start, control characters shown as '?'.
std::string ShortClause(std::string_view clause) {
    std::string shown(clause.substr(0, 60));
    if (clause.size() > 60) shown += "...";
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return "\"" + shown + "\"";
}

}  // namespace

// comma marks the end of the field being read and pos its start. The request is filled on the side
// and moved into the result at the end, so a failed parse carries an error and no request.
StationRequestParse ParseStationRequest(std::string_view text) {
    StationRequestParse result;
    StationRequest request;
    const auto fail = [&](const std::string& what) {
        result.error = "Invalid archive request " + QuotedName(std::string(text)) + ": " + what;
        return result;
    };

    // Field 1.
    std::size_t comma = text.find(',');
    // Without any comma substr takes the whole text, so a bare "TAG:R" passes here and is then
    // reported for its missing tag.
    if (!SameTextIgnoringCase(TrimBlanks(text.substr(0, comma)), "TAG:R")) {
        return fail("field 1 must be TAG:R");
    }
    if (comma == std::string_view::npos) return fail("field 2 (tag) is missing");
    std::size_t pos = comma + 1;

    // Field 2: a name between quotes may hold commas, so it is read up to its closing quote.
    std::size_t start = pos;
    while (start < text.size() && IsBlank(text[start])) ++start;
    if (start < text.size() && text[start] == '\'') {
        const std::size_t close = text.find('\'', start + 1);
        if (close == std::string_view::npos) {
            return fail("field 2 (tag): the closing quote of the ValueName is missing");
        }
        request.byName = true;
        // Taken as written, with its blanks; there is no way to escape a quote inside the name.
        request.valueName = std::string(text.substr(start + 1, close - start - 1));
        comma = text.find(',', close + 1);
        // If no comma follows, the length wraps to a huge number and substr cuts it to the end of
        // the text. The missing field 3 is reported further down.
        if (!TrimBlanks(text.substr(close + 1, comma - (close + 1))).empty()) {
            return fail("field 2 (tag): only blanks may follow the ValueName's closing quote");
        }
    } else {
        comma = text.find(',', pos);
        const std::string_view field = TrimBlanks(text.substr(pos, comma - pos));
        if (field.empty()) return fail("field 2 (tag) is empty");
        for (char c : field) {
            if (c < '0' || c > '9') {
                return fail(
                    "field 2 (tag) must be a decimal ValueID or a ValueName between single "
                    "quotes");
            }
        }
        // Eighteen digits stay below the 64-bit limit of about 9.2e18, so the loop below cannot
        // overflow. Leading zeros count as digits here.
        if (field.size() > 18) return fail("field 2 (tag): the ValueID is too large");
        std::int64_t id = 0;
        for (char c : field) id = id * 10 + (c - '0');
        request.valueId = id;
    }
    if (comma == std::string_view::npos) return fail("field 3 (begin) is missing");
    pos = comma + 1;

    // Fields 3 and 4; times hold no comma.
    comma = text.find(',', pos);
    std::string_view beginField = TrimBlanks(text.substr(pos, comma - pos));
    if (comma == std::string_view::npos) return fail("field 4 (end) is missing");
    pos = comma + 1;
    comma = text.find(',', pos);
    std::string_view endField = TrimBlanks(text.substr(pos, comma - pos));

    // A quote left open and an unreadable time both end as nullopt and share one message.
    const auto begin = Unquoted(beginField) ? ParseWrittenTime(beginField) : std::nullopt;
    if (!begin) {
        return fail(
            "field 3 (begin) must be a time yyyy-MM-dd HH:mm:ss[.fff] or a span "
            "0000-00-00 HH:mm:ss.fff, with or without single quotes");
    }
    const auto end = Unquoted(endField) ? ParseWrittenTime(endField) : std::nullopt;
    if (!end) {
        return fail(
            "field 4 (end) must be a time yyyy-MM-dd HH:mm:ss[.fff], or a span "
            "0000-00-00 HH:mm:ss.fff, with or without single quotes");
    }
    if (begin->zeroDate) {
        // A span runs up to the current time, so its end field must be the zero time.
        if (!end->zeroDate || TimeOfDayMs(end->parts) != 0) {
            return fail("field 4 (end) must be 0000-00-00 00:00:00.000 after a span in field 3");
        }
        if (TimeOfDayMs(begin->parts) == 0) {
            return fail("fields 3 and 4 (begin and end) may not both be zero");
        }
        request.isSpan = true;
        // Less than one day, as only a time of day is read: at most 86399999.
        request.spanMs = TimeOfDayMs(begin->parts);
    } else {
        // A begin of 2024-03-11 09:00:00 with the end 0000-00-00 01:30:00 gives an end of 10:30:00
        // that day.
        request.beginMs = AbsoluteMs(begin->parts);
        // A span as the end counts from the begin.
        request.endMs =
            end->zeroDate ? request.beginMs + TimeOfDayMs(end->parts) : AbsoluteMs(end->parts);
    }

    // Fields 5 and 6: the SQL clause and the time step, each optional, in this order.
    request.withoutTimeStep = text.size();
    if (comma != std::string_view::npos) {
        const std::string_view rest = text.substr(comma + 1);
        // Looked for first, because a clause may hold commas of its own (ORDER BY with several
        // columns); whatever stands before the time step is the clause.
        const std::size_t stepAt = TimeStepStart(rest);
        std::string_view clauseField = TrimBlanks(
            stepAt == std::string_view::npos ? rest : rest.substr(0, stepAt == 0 ? 0 : stepAt - 1));
        const bool hasClause = stepAt == std::string_view::npos || stepAt > 0;
        if (hasClause) {
            std::string_view clause = clauseField;
            if (!Unquoted(clause)) {
                return fail("field 5 (SQL clause) " + ShortClause(clauseField) +
                            ": the closing quote is missing");
            }
            // A blank or empty quoted clause is accepted and leaves request.clause null.
            if (!TrimBlanks(clause).empty()) {
                const StationClauseParse parsed = ParseStationClause(clause);
                if (!parsed.clause) {
                    return fail("field 5 (SQL clause) " + ShortClause(clause) + ": " +
                                parsed.error);
                }
                request.clause = parsed.clause;
                request.clauseText = std::string(clause);
            }
        }
        if (stepAt != std::string_view::npos) {
            // The number in the message follows what was written: without a clause the time step
            // is field 5.
            const std::string field = hasClause ? "field 6 (time step)" : "field 5 (time step)";
            std::string_view step = TrimBlanks(rest.substr(stepAt));
            if (!Unquoted(step)) {
                return fail(field + " " + ShortClause(step) + ": the closing quote is missing");
            }
            const TimeStepParse parsed = ParseTimeStep(step);
            if (!parsed.step) return fail(field + " " + ShortClause(step) + ": " + parsed.error);
            request.timeStep = parsed.step;
            // The comma before the time step: the end's, or the one after the clause.
            request.withoutTimeStep = comma + stepAt;
        }
    }
    result.request = std::move(request);
    return result;
}

// Goes through calendar parts instead of dividing by a day, because in OLE dates before 1899-12-30
// the time of day counts away from zero.
double OleDateFromMilliseconds(std::int64_t milliseconds) {
    std::int64_t days = milliseconds / kMsPerDay;
    std::int64_t ms = milliseconds % kMsPerDay;
    // Division rounds towards zero, so negative remainders are moved to the day before: -1 becomes
    // day -1 with 86399999 ms, 1899-12-29 23:59:59.999.
    if (ms < 0) {
        ms += kMsPerDay;
        --days;
    }
    DateTimeParts parts;
    CivilFromDays(days, parts.year, parts.month, parts.day);
    parts.hour = int(ms / 3600000);
    parts.minute = int(ms / 60000 % 60);
    parts.second = int(ms / 1000 % 60);
    parts.millisecond = int(ms % 1000);
    return EncodeOleDate(parts);
}

void StationRequestRange(const StationRequest& request, std::int64_t nowMs, double& begin,
                         double& end) {
    // The span is subtracted in whole milliseconds before the conversion, so no floating-point
    // error enters the difference.
    if (request.isSpan) {
        begin = OleDateFromMilliseconds(nowMs - request.spanMs);
        end = OleDateFromMilliseconds(nowMs);
    } else {
        begin = OleDateFromMilliseconds(request.beginMs);
        end = OleDateFromMilliseconds(request.endMs);
    }
}

// Makes the same choice as StationRequestRange but stays in milliseconds; the two must change
// together.
void StationRequestRangeMs(const StationRequest& request, std::int64_t nowMs, std::int64_t& begin,
                           std::int64_t& end) {
    begin = request.isSpan ? nowMs - request.spanMs : request.beginMs;
    end = request.isSpan ? nowMs : request.endMs;
}

std::int64_t StationNowMilliseconds() {
    // Read on each call. A variable that is set but empty is an error, not a fallback to the
    // system clock.
    if (const char* fixed = std::getenv("VERLANTO_STATION_NOW")) {
        const auto parsed = ParseWrittenTime(fixed);
        // The length of 19 rules out a fraction of a second, which ParseWrittenTime would accept.
        if (!parsed || parsed->zeroDate || std::string_view(fixed).size() != 19) {
            throw EOleException("VERLANTO_STATION_NOW must hold a time yyyy-MM-dd HH:mm:ss, not " +
                                QuotedName(fixed));
        }
        return AbsoluteMs(parsed->parts);
    }
    const auto sinceUnixEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    // 1899-12-30 lies 25569 days before 1970-01-01.
    return std::int64_t(sinceUnixEpoch) + 25569 * kMsPerDay;
}

}  // namespace verlanto
