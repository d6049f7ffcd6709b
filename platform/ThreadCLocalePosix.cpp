#include <locale.h>

#include <new>

#include "platform/ThreadCLocale.h"

namespace verlanto {

namespace {

locale_t CLocale() {
    static const locale_t c = [] {
        const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        // Without it uselocale would only report the current locale and change nothing.
        if (locale == static_cast<locale_t>(nullptr)) throw std::bad_alloc();
        return locale;
    }();
    return c;
}

}  // namespace

ThreadCLocale::ThreadCLocale()
    : previous_(reinterpret_cast<std::uintptr_t>(uselocale(CLocale()))) {}

ThreadCLocale::~ThreadCLocale() { uselocale(reinterpret_cast<locale_t>(previous_)); }

}  // namespace verlanto
