#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace verlanto {

// The user's regional formats, read once at start-up. Patterns use the letters
// d, M, y for the date and h, H, m, s for the time (as "dd.MM.yyyy", "HH:mm:ss");
// text between single quotes is literal.
struct RegionalSettings {
    std::string shortDateFormat = "yyyy-MM-dd";
    std::string longTimeFormat = "HH:mm:ss";
    std::string timeSeparator = ":";
    std::string dateSeparator = "-";
    std::string decimalSeparator = ".";
};

const RegionalSettings& Regional();
// Replaces the settings (tests make them hermetic this way); returns the previous ones.
RegionalSettings SetRegional(const RegionalSettings& settings);
// Reads them from the user's locale (see the README for which source and why).
RegionalSettings ReadRegionalFromLocale();

// Settings from a C library locale: its date, time and 12-hour time formats in strftime
// syntax (D_FMT, T_FMT, T_FMT_AMPM) and its decimal separator (RADIXCHAR).
RegionalSettings RegionalFromPosixFormats(std::string_view dateFormat, std::string_view timeFormat,
                                          std::string_view timeAmPmFormat, std::string_view radix);

// One element of a date or time pattern. Runs of d, M, y, H, h, m, s are fields (one
// letter: no leading zero, two or more: two digits; a year of one or two letters has two
// digits, a longer one four);
// "AM/PM", "am/pm", "A/P", "a/p", "AP", "ap" and "tt" are the half-day marker, which
// also makes "h" a 12-hour clock; everything else, quoted text included, is literal.
// Inside or outside quotes, "''" is one quote character.
struct PatternToken {
    enum class Kind { Literal, Day, Month, Year, Hour24, Hour, Minute, Second, AmPm };
    Kind kind = Kind::Literal;
    int count = 0;       // letters in the run (fields)
    std::string text;    // literal text, or the morning marker (AmPm)
    std::string pmText;  // the afternoon marker (AmPm)
};
std::vector<PatternToken> TokenizePattern(std::string_view pattern);

}  // namespace verlanto
