#pragma once

#include <string>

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

}  // namespace verlanto
