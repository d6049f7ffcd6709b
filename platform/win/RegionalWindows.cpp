// The regional formats on Windows: the user's settings from GetLocaleInfoEx.
#include "platform/win/RegionalWindows.h"

#include <windows.h>

#include <string>

#include "platform/win/WideText.h"

namespace verlanto {

namespace {

// Gives one item of the locale as UTF-8, or empty text when the call fails, as it does for a value
// longer than the buffer.
std::string LocaleText(const wchar_t* localeName, LCTYPE item) {
    wchar_t buffer[128];
    const int length =
        GetLocaleInfoEx(localeName, item, buffer, static_cast<int>(std::size(buffer)));
    // The length counts the terminating null: 0 is a failure and 1 an empty value, while
    // "dd.MM.yyyy" gives 11, of which 10 are converted.
    if (length <= 1) return {};
    return Utf8FromWide(buffer, static_cast<std::size_t>(length - 1));
}

}  // namespace

// Each item is asked for on its own, so one that comes back empty keeps its default without
// affecting the others.
RegionalSettings RegionalFromWindowsLocale(const wchar_t* localeName) {
    RegionalSettings settings;
    // A locale Windows does not know gives nothing; the defaults stay.
    if (auto date = LocaleText(localeName, LOCALE_SSHORTDATE); !date.empty())
        settings.shortDateFormat = std::move(date);
    if (auto time = LocaleText(localeName, LOCALE_STIMEFORMAT); !time.empty())
        settings.longTimeFormat = std::move(time);
    if (auto separator = LocaleText(localeName, LOCALE_SDATE); !separator.empty())
        settings.dateSeparator = std::move(separator);
    if (auto separator = LocaleText(localeName, LOCALE_STIME); !separator.empty())
        settings.timeSeparator = std::move(separator);
    if (auto decimal = LocaleText(localeName, LOCALE_SDECIMAL); !decimal.empty())
        settings.decimalSeparator = std::move(decimal);
    return settings;
}

RegionalSettings ReadRegionalFromLocale() {
    return RegionalFromWindowsLocale(LOCALE_NAME_USER_DEFAULT);
}

}  // namespace verlanto
