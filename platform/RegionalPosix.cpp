// The regional formats of a POSIX system: the C library's locale.
#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/Regional.h"

namespace verlanto {

namespace {

// The locale the C library uses for one category: LC_ALL, then the category's own
// variable, then LANG.
std::string LocaleNameFor(const char* category) {
    for (const char* name : {"LC_ALL", category, "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return "C";
}

bool IsPosixLocale(const std::string& name) {
    return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

struct LocaleDeleter {
    void operator()(locale_t locale) const { freelocale(locale); }
};
using LocaleHandle = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleDeleter>;

LocaleHandle OpenUserLocale(int categoryMask) {
    // A locale object of its own: setting the process locale would change how every
    // library in the process reads and writes numbers.
    return LocaleHandle(newlocale(categoryMask, "", static_cast<locale_t>(nullptr)));
}

}  // namespace

RegionalSettings ReadRegionalFromLocale() {
    RegionalSettings settings;
    std::string dateFormat, timeFormat, timeAmPmFormat, radix;
    // The C locale's own date is the ambiguous "%m/%d/%y"; a user who has chosen no
    // locale gets the unambiguous defaults instead.
    if (!IsPosixLocale(LocaleNameFor("LC_TIME"))) {
        if (const auto locale = OpenUserLocale(LC_TIME_MASK)) {
            dateFormat = nl_langinfo_l(D_FMT, locale.get());
            timeFormat = nl_langinfo_l(T_FMT, locale.get());
            timeAmPmFormat = nl_langinfo_l(T_FMT_AMPM, locale.get());
        }
    }
    if (!IsPosixLocale(LocaleNameFor("LC_NUMERIC"))) {
        if (const auto locale = OpenUserLocale(LC_NUMERIC_MASK)) {
            radix = nl_langinfo_l(RADIXCHAR, locale.get());
        }
    }
    if (dateFormat.empty() && timeFormat.empty() && radix.empty()) return settings;
    return RegionalFromPosixFormats(dateFormat, timeFormat, timeAmPmFormat, radix);
}

}  // namespace verlanto
