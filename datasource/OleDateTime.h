#pragma once

#include <optional>
#include <string_view>

namespace verlanto {

// A calendar date and time of day, to the millisecond.
struct DateTimeParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    bool operator==(const DateTimeParts&) const = default;
};

// days since 1899-12-30 plus ((((h * 60) + m) * 60 + s) * 1000 + f) / 86400000.0,
// the formula every writer of a station uses.
double EncodeOleDate(const DateTimeParts& parts);

// Rounds to the nearest millisecond before splitting, so 13:05:00 never reads as 13:04:59.
DateTimeParts DecodeOleDate(double oleDays);

// The whole milliseconds since 1899-12-30 nearest to a stored number of at most 1e9 days,
// judged on the exact number, not on its product with 86,400,000 in double precision
// (exact within 52 million days of 1899); an exact half goes away from zero.
long long NearestMillisecond(double oleDays);

// Whole days since 1899-12-30 of a proleptic Gregorian date, and back.
long long DaysFromCivil(int year, int month, int day);
void CivilFromDays(long long days, int& year, int& month, int& day);

// "yyyy-MM-dd HH:mm:ss" with an optional ".fff"; nullopt when the text has another form
// or names no real date.
std::optional<DateTimeParts> ParseIsoDateTime(std::string_view text);

}  // namespace verlanto
