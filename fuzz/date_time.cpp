// The time text under a few regional settings. Any double, NaN, infinities and huge
// values included, gives a short text without crashing. For the years 1 to 9999 the
// text is the reference date, followed by a blank and the reference time exactly when
// hour, minute or second is not zero after rounding to the millisecond. Times written
// through the writers' formula read back as written, and the request builder's pattern
// gives the text the station's parser reads.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "datasource/OleDateTime.h"
#include "fuzz/Check.h"
#include "viewer/DisplayFormatter.h"

namespace verlanto {
namespace {

using fuzz::Require;
using fuzz::RequireEqual;

constexpr long long kMsPerDay = 86400000;
// 1899-12-30 lies 25569 days before 1970-01-01.
constexpr long long kOleEpochToUnixDays = 25569;
// 0001-01-01 and 10000-01-01 as OLE days.
constexpr double kFirstDay = -693593;
constexpr double kPastLastDay = 2958466;

struct Parts {
    int year, month, day, hour, minute, second;
};

// One regional setting and, by hand, what its patterns give.
struct Setting {
    RegionalSettings settings;
    std::string (*date)(const Parts&);
    std::string (*time)(const Parts&);
};

template <typename... Args>
std::string Printed(const char* format, Args... args) {
    char text[64];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

const std::vector<Setting>& Settings() {
    static const std::vector<Setting> settings = {
        {RegionalSettings{"yyyy-MM-dd", "HH:mm:ss", ":", "-", "."},
         [](const Parts& p) { return Printed("%04d-%02d-%02d", p.year, p.month, p.day); },
         [](const Parts& p) { return Printed("%02d:%02d:%02d", p.hour, p.minute, p.second); }},
        {RegionalSettings{"dd.MM.yyyy", "HH:mm:ss", ":", ".", ","},
         [](const Parts& p) { return Printed("%02d.%02d.%04d", p.day, p.month, p.year); },
         [](const Parts& p) { return Printed("%02d:%02d:%02d", p.hour, p.minute, p.second); }},
        {RegionalSettings{"M/d/yyyy", "h:mm:ss tt", ":", "/", "."},
         [](const Parts& p) { return Printed("%d/%d/%04d", p.month, p.day, p.year); },
         [](const Parts& p) {
             const int hour = p.hour % 12 == 0 ? 12 : p.hour % 12;
             return Printed("%d:%02d:%02d %s", hour, p.minute, p.second, p.hour < 12 ? "AM" : "PM");
         }},
        {RegionalSettings{"dd/MM/yy", "HH:mm:ss", ":", "/", "."},
         [](const Parts& p) { return Printed("%02d/%02d/%02d", p.day, p.month, p.year % 100); },
         [](const Parts& p) { return Printed("%02d:%02d:%02d", p.hour, p.minute, p.second); }},
        {RegionalSettings{"d.M.yyyy", "H.mm.ss", ".", ".", ","},
         [](const Parts& p) { return Printed("%d.%d.%04d", p.day, p.month, p.year); },
         [](const Parts& p) { return Printed("%d.%02d.%02d", p.hour, p.minute, p.second); }},
    };
    return settings;
}

const std::vector<std::unique_ptr<DisplayFormatter>>& Formatters() {
    static const auto formatters = [] {
        std::vector<std::unique_ptr<DisplayFormatter>> made;
        for (const auto& setting : Settings()) {
            made.push_back(std::make_unique<DisplayFormatter>(setting.settings));
        }
        return made;
    }();
    return formatters;
}

// The calendar parts of a time in whole milliseconds since 1899-12-30, through the
// standard library's calendar.
Parts PartsOf(long long totalMs) {
    long long days = totalMs / kMsPerDay;
    long long ofDay = totalMs % kMsPerDay;
    if (ofDay < 0) {
        ofDay += kMsPerDay;
        --days;
    }
    const std::chrono::year_month_day date{
        std::chrono::sys_days{std::chrono::days{days - kOleEpochToUnixDays}}};
    return {int(date.year()),     int(unsigned(date.month())), int(unsigned(date.day())),
            int(ofDay / 3600000), int(ofDay / 60000 % 60),     int(ofDay / 1000 % 60)};
}

std::string Expected(const Setting& setting, const Parts& p) {
    std::string text = setting.date(p);
    if (p.hour != 0 || p.minute != 0 || p.second != 0) text += " " + setting.time(p);
    return text;
}

void CheckAnyDouble(const Setting& setting, const DisplayFormatter& formatter, double value) {
    const std::string text = formatter.DateTime(value);
    Require(!text.empty() && text.size() < 64, "time text empty or unbounded", text);
    Require(text.find('\0') == std::string::npos, "time text holds a NUL", text);
    if (!(value >= kFirstDay && value < kPastLastDay)) return;

    // Rounded to the millisecond in extended precision; a product within a hair of half
    // a millisecond may round either way and is left out.
    const long double ms = static_cast<long double>(value) * kMsPerDay;
    const long double fraction = ms - std::floor(ms);
    if (std::fabs(fraction - 0.5L) < 1e-3L) return;
    const Parts parts = PartsOf(std::llround(ms));
    if (parts.year < 1 || parts.year > 9999) return;
    RequireEqual(text, Expected(setting, parts), "time text differs from the reference");
}

void CheckWrittenTime(const Setting& setting, const DisplayFormatter& formatter,
                      FuzzedDataProvider& input) {
    Parts p{};
    p.year = input.ConsumeIntegralInRange(1, 9999);
    p.month = input.ConsumeIntegralInRange(1, 12);
    const auto last = std::chrono::year_month_day_last{
        std::chrono::year{p.year}, std::chrono::month_day_last{std::chrono::month(p.month)}};
    p.day = input.ConsumeIntegralInRange(1, int(unsigned(last.day())));
    const bool midnight = input.ConsumeBool();
    p.hour = midnight ? 0 : input.ConsumeIntegralInRange(0, 23);
    p.minute = midnight ? 0 : input.ConsumeIntegralInRange(0, 59);
    p.second = midnight ? 0 : input.ConsumeIntegralInRange(0, 59);
    const int millisecond = input.ConsumeIntegralInRange(0, 999);

    // The writers' formula: whole days plus the milliseconds of the day as a fraction.
    const long long days =
        std::chrono::sys_days{std::chrono::year_month_day{std::chrono::year{p.year},
                                                          std::chrono::month(p.month),
                                                          std::chrono::day(p.day)}}
            .time_since_epoch()
            .count() +
        kOleEpochToUnixDays;
    const long long ofDay = ((p.hour * 60LL + p.minute) * 60 + p.second) * 1000 + millisecond;
    const double stored = double(days) + double(ofDay) / 86400000.0;

    RequireEqual(formatter.DateTime(stored), Expected(setting, p),
                 "a written time does not read back as written");

    // The request builder writes times with this pattern; the station must read them.
    const std::string written = FormatDatePattern("yyyy-MM-dd HH:mm:ss", stored, setting.settings);
    std::string iso = Printed("%04d-%02d-%02d ", p.year, p.month, p.day) +
                      Printed("%02d:%02d:%02d", p.hour, p.minute, p.second);
    if (setting.settings.timeSeparator == ":") {
        RequireEqual(written, iso, "request time text differs from the reference");
        const auto parsed = ParseIsoDateTime(written);
        Require(parsed && parsed->year == p.year && parsed->month == p.month &&
                    parsed->day == p.day && parsed->hour == p.hour && parsed->minute == p.minute &&
                    parsed->second == p.second,
                "request time text does not parse back", written);
    }
}

}  // namespace
}  // namespace verlanto

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto& settings = verlanto::Settings();
    const std::size_t which = input.ConsumeIntegralInRange<std::size_t>(0, settings.size() - 1);
    const auto& setting = settings[which];
    const auto& formatter = *verlanto::Formatters()[which];
    if (input.ConsumeBool()) {
        verlanto::CheckWrittenTime(setting, formatter, input);
        return 0;
    }
    // The rest, 8 bytes at a time, as raw doubles: every bit pattern is a candidate.
    const auto bytes = input.ConsumeRemainingBytes<std::uint8_t>();
    for (std::size_t at = 0; at + sizeof(double) <= bytes.size(); at += sizeof(double)) {
        double value;
        std::memcpy(&value, bytes.data() + at, sizeof value);
        verlanto::CheckAnyDouble(setting, formatter, value);
    }
    return 0;
}
