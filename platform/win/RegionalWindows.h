#pragma once

#include "platform/Regional.h"

namespace verlanto {

// The regional formats of a Windows locale ("de-DE"; LOCALE_NAME_USER_DEFAULT for the
// user's own): its short date and long time pictures, which use the same letters as the
// program's patterns, its date and time separators and its decimal separator.
RegionalSettings RegionalFromWindowsLocale(const wchar_t* localeName);

}  // namespace verlanto
