#include "datasource/OleDateTime.h"

#include <charconv>
#include <cmath>

namespace verlanto {

namespace {

constexpr long long kMillisecondsPerDay = 86400000LL;

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long DaysFromEpoch(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// 1899-12-30 is day -25569 of the Unix epoch.
constexpr long long kOleEpochOffset = 25569;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool ReadDigits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
    if (pos + count > text.size()) return false;
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

}  // namespace

long long DaysFromCivil(int year, int month, int day) {
    return DaysFromEpoch(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
           kOleEpochOffset;
}

void CivilFromDays(long long days, int& year, int& month, int& day) {
    long long z = days - kOleEpochOffset + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(y + (m <= 2));
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

double EncodeOleDate(const DateTimeParts& p) {
    const double days = static_cast<double>(DaysFromCivil(p.year, p.month, p.day));
    const double ms = ((((p.hour * 60.0) + p.minute) * 60.0 + p.second) * 1000.0 + p.millisecond);
    return days + ms / 86400000.0;
}

long long NearestMillisecond(double oleDays) {
    constexpr double kPerDay = static_cast<double>(kMillisecondsPerDay);
    const double scaled = oleDays * kPerDay;
    long long nearest = std::llround(scaled);
    // The product is itself rounded to a double, and may land on a half that the stored
    // number lies a hair beside; the part the product lost says on which side. Its
    // rounding cannot carry it across a half without landing on it: below 2^52
    // milliseconds every half is a double, nearer to the exact product than any beyond.
    const double offset = scaled - static_cast<double>(nearest);
    if (offset == 0.5 || offset == -0.5) {
        const double lost = std::fma(oleDays, kPerDay, -scaled);
        if (offset == -0.5 && lost < 0) --nearest;
        if (offset == 0.5 && lost > 0) ++nearest;
    }
    return nearest;
}

DateTimeParts DecodeOleDate(double oleDays) {
    DateTimeParts parts;
    if (!std::isfinite(oleDays) || std::fabs(oleDays) > 1e9) return parts;
    // Whole milliseconds since the epoch day, the nearest to the stored number, so that a
    // stored 13:05:00 never splits into 13:04:59.999.
    const long long totalMs = NearestMillisecond(oleDays);
    long long days = totalMs / kMillisecondsPerDay;
    long long msOfDay = totalMs % kMillisecondsPerDay;
    if (msOfDay < 0) {
        msOfDay += kMillisecondsPerDay;
        --days;
    }
    CivilFromDays(days, parts.year, parts.month, parts.day);
    parts.hour = static_cast<int>(msOfDay / 3600000);
    parts.minute = static_cast<int>(msOfDay / 60000 % 60);
    parts.second = static_cast<int>(msOfDay / 1000 % 60);
    parts.millisecond = static_cast<int>(msOfDay % 1000);
    return parts;
}

std::optional<DateTimeParts> ParseIsoDateTime(std::string_view text) {
    // yyyy-MM-dd HH:mm:ss[.fff]
    if (text.size() != 19 && text.size() != 23) return std::nullopt;
    DateTimeParts p;
    if (!ReadDigits(text, 0, 4, p.year) || text[4] != '-' || !ReadDigits(text, 5, 2, p.month) ||
        text[7] != '-' || !ReadDigits(text, 8, 2, p.day) || text[10] != ' ' ||
        !ReadDigits(text, 11, 2, p.hour) || text[13] != ':' || !ReadDigits(text, 14, 2, p.minute) ||
        text[16] != ':' || !ReadDigits(text, 17, 2, p.second)) {
        return std::nullopt;
    }
    if (text.size() == 23 && (text[19] != '.' || !ReadDigits(text, 20, 3, p.millisecond))) {
        return std::nullopt;
    }
    if (p.month < 1 || p.month > 12 || p.day < 1 || p.day > DaysInMonth(p.year, p.month) ||
        p.hour > 23 || p.minute > 59 || p.second > 59) {
        return std::nullopt;
    }
    return p;
}

}  // namespace verlanto
