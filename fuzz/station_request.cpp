// The archive request parser over any text. What it accepts it can answer: field 1 is
// TAG:R, the tag is a decimal ValueID or a ValueName without a quote, the times (quoted
// or not) are real dates of the years 1 to 9999 read exactly as written, a span whose
// end field is the zero time, or a begin with a span after it. A canonical rendering of
// an accepted request (its clause and time step included), also with blanks and tabs
// around its fields, reads back the same, and so does the request without its time step. A refusal
// names the wrong field and quotes the request, shortened when it is long.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/Check.h"
#include "station/StationClause.h"
#include "station/StationRequest.h"

namespace verlanto {
namespace {

using fuzz::Require;
using fuzz::RequireEqual;

constexpr std::int64_t kMsPerDay = 86400000;
// 1899-12-30 lies 25569 days before 1970-01-01.
constexpr std::int64_t kOleEpochToUnixDays = 25569;

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string TimeOfDay(std::int64_t ms) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", int(ms / 3600000), int(ms / 60000 % 60),
                  int(ms / 1000 % 60), int(ms % 1000));
    return text;
}

// "yyyy-MM-dd HH:mm:ss.fff" of a time in milliseconds since 1899-12-30, through the
// standard library's calendar; empty when the date is outside the years 1 to 9999.
std::string Written(std::int64_t ms) {
    std::int64_t days = ms / kMsPerDay;
    std::int64_t ofDay = ms % kMsPerDay;
    if (ofDay < 0) {
        ofDay += kMsPerDay;
        --days;
    }
    const std::chrono::year_month_day date{
        std::chrono::sys_days{std::chrono::days{days - kOleEpochToUnixDays}}};
    const int year = int(date.year());
    if (!date.ok() || year < 1 || year > 9999) return {};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u ", year, unsigned(date.month()),
                  unsigned(date.day()));
    return text + TimeOfDay(ofDay);
}

constexpr std::string_view kZeroTime = "0000-00-00 00:00:00.000";

std::string Canonical(const StationRequest& r, std::string_view blank) {
    std::string tag = r.byName ? "'" + r.valueName + "'" : std::to_string(r.valueId);
    std::string begin, end;
    if (r.isSpan) {
        begin = "0000-00-00 " + TimeOfDay(r.spanMs);
        end = kZeroTime;
    } else {
        begin = Written(r.beginMs);
        end = Written(r.endMs);
    }
    std::vector<std::string> fields = {"TAG:R", tag, begin, end};
    if (r.clause) fields.push_back("'" + r.clauseText + "'");
    if (r.timeStep) fields.push_back(TimeStepField(*r.timeStep));
    std::string text;
    for (const std::string& field : fields) {
        if (!text.empty()) text += ',';
        text.append(blank).append(field).append(blank);
    }
    return text;
}

bool Same(const StationRequest& a, const StationRequest& b) {
    return a.byName == b.byName && a.valueId == b.valueId && a.valueName == b.valueName &&
           a.isSpan == b.isSpan && a.beginMs == b.beginMs && a.endMs == b.endMs &&
           a.spanMs == b.spanMs && (a.clause != nullptr) == (b.clause != nullptr) &&
           a.clauseText == b.clauseText && a.timeStep == b.timeStep;
}

// A written time field matches the time read from it: to the millisecond, or to the
// second when it was written without milliseconds.
bool ReadAsWritten(std::string_view field, const std::string& canonical) {
    if (canonical.empty()) return false;
    if (field.size() == 19) return canonical.ends_with(".000") && canonical.starts_with(field);
    return field == canonical;
}

std::string_view Unquote(std::string_view field) {
    if (field.size() >= 2 && field.front() == '\'' && field.back() == '\'') {
        field = field.substr(1, field.size() - 2);
    }
    return field;
}

void CheckAccepted(std::string_view text, const StationRequest& r) {
    const std::size_t firstComma = text.find(',');
    Require(firstComma != std::string_view::npos, "accepted without four fields", text);
    const std::string_view kind = TrimBlanks(text.substr(0, firstComma));
    Require(kind.size() == 5 && (kind[0] | 0x20) == 't' && (kind[1] | 0x20) == 'a' &&
                (kind[2] | 0x20) == 'g' && kind[3] == ':' && (kind[4] | 0x20) == 'r',
            "accepted with field 1 other than TAG:R", text);
    // The tag runs to its closing quote, or to the next comma; the times hold no comma.
    std::size_t tagEnd = text.find(',', firstComma + 1);
    if (r.byName) tagEnd = text.find(',', text.find('\'', text.find('\'', firstComma + 1) + 1));
    Require(tagEnd != std::string_view::npos, "accepted without four fields", text);
    const std::string_view tag = TrimBlanks(text.substr(firstComma + 1, tagEnd - firstComma - 1));
    const std::size_t beginComma = tagEnd;
    const std::size_t lastComma = text.find(',', beginComma + 1);
    Require(lastComma != std::string_view::npos, "accepted without four fields", text);
    const std::size_t endEnd = text.find(',', lastComma + 1);
    const std::string_view beginField =
        Unquote(TrimBlanks(text.substr(beginComma + 1, lastComma - beginComma - 1)));
    const std::string_view endField =
        Unquote(TrimBlanks(text.substr(lastComma + 1, endEnd - lastComma - 1)));

    if (r.byName) {
        Require(r.valueName.find('\'') == std::string::npos, "accepted a ValueName with a quote",
                r.valueName);
        RequireEqual(tag, "'" + r.valueName + "'", "ValueName not read exactly between the quotes");
    } else {
        Require(!tag.empty() && tag.size() <= 18 &&
                    tag.find_first_not_of("0123456789") == std::string_view::npos,
                "accepted a ValueID that is not a decimal number", tag);
        RequireEqual(std::to_string(r.valueId), std::to_string(std::stoll(std::string(tag))),
                     "ValueID not read as written");
    }

    if (r.isSpan) {
        Require(r.spanMs > 0 && r.spanMs < kMsPerDay, "span outside one day, or zero", beginField);
        Require(r.beginMs == 0 && r.endMs == 0, "a span also carries a range", text);
        Require(ReadAsWritten(beginField, "0000-00-00 " + TimeOfDay(r.spanMs)),
                "span not read as written", beginField, "0000-00-00 " + TimeOfDay(r.spanMs));
        // The zero end, with or without its milliseconds (the shorter form is documented
        // as accepted).
        Require(endField == kZeroTime || endField == kZeroTime.substr(0, 19),
                "accepted a span whose end is not the zero time", endField, kZeroTime);
    } else {
        Require(r.spanMs == 0, "a range also carries a span", text);
        const std::string begin = Written(r.beginMs);
        Require(ReadAsWritten(beginField, begin), "begin is no real date or not read as written",
                beginField, begin);
        if (endField.starts_with("0000-00-00")) {
            // A span after the begin: the end lies less than a day after it.
            Require(r.endMs >= r.beginMs && r.endMs - r.beginMs < kMsPerDay &&
                        ReadAsWritten(endField, "0000-00-00 " + TimeOfDay(r.endMs - r.beginMs)),
                    "a span as the end is not counted from the begin", endField);
        } else {
            const std::string end = Written(r.endMs);
            Require(ReadAsWritten(endField, end), "end is no real date or not read as written",
                    endField, end);
        }
    }
    Require(r.withoutTimeStep <= text.size(), "the text before the time step is longer than all",
            text);
    if (!r.timeStep) Require(r.withoutTimeStep == text.size(), "no time step, yet cut", text);

    for (std::string_view blank : {"", " \t "}) {
        const std::string canonical = Canonical(r, blank);
        const auto again = ParseStationRequest(canonical);
        Require(again.request.has_value(), "canonical rendering refused", canonical, again.error);
        Require(Same(*again.request, r), "canonical rendering reads back differently", canonical,
                text);
    }
    if (r.timeStep) {
        const auto plain = ParseStationRequest(text.substr(0, r.withoutTimeStep));
        Require(plain.request.has_value() && !plain.request->timeStep &&
                    plain.request->clauseText == r.clauseText,
                "the request without its time step reads differently", text);
    }
}

void CheckRefused(std::string_view text, const std::string& error) {
    const std::string_view lead = "Invalid archive request \"";
    Require(error.starts_with(lead), "refusal does not quote the request", error);
    Require(error.find("field") != std::string::npos, "refusal names no field", error);
    for (unsigned char c : error) {
        Require(c >= 0x20 && c != 0x7f, "refusal carries a control character", error);
    }
    // Shortened: a megabyte request gives a message of a few hundred characters.
    Require(error.size() <= 600, "refusal is not shortened", error);
    const bool plain = std::none_of(text.begin(), text.end(),
                                    [](unsigned char c) { return c < 0x20 || c == 0x7f; });
    if (!plain) return;
    if (text.size() <= 200) {
        Require(error.starts_with(std::string(lead) + std::string(text) + "\":"),
                "refusal does not quote a short request whole", error, text);
    } else {
        Require(error.starts_with(std::string(lead) + std::string(text.substr(0, 200))),
                "refusal does not begin the quote with the request's start", error);
        Require(error.find(std::to_string(text.size())) != std::string::npos,
                "refusal of a shortened request does not say its length", error);
    }
}

}  // namespace
}  // namespace verlanto

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = verlanto::ParseStationRequest(text);
    if (parsed.request) {
        verlanto::fuzz::Require(parsed.error.empty(), "accepted with an error", parsed.error);
        verlanto::CheckAccepted(text, *parsed.request);
    } else {
        verlanto::CheckRefused(text, parsed.error);
    }
    return 0;
}
