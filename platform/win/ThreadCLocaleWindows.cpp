#include <locale.h>

#include <clocale>
#include <new>

#include "platform/ThreadCLocale.h"

namespace verlanto {

namespace {

constexpr int kNoThreadLocales = -1;

}  // namespace

ThreadCLocale::ThreadCLocale() {
    // From here on setlocale changes this thread's locale only. A runtime without
    // locales per thread (the old system msvcrt.dll) refuses; there the process's locale
    // is switched for the while, which the single-threaded command-line export allows.
    previousMode_ = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    if (const char* name = std::setlocale(LC_ALL, nullptr)) previousName_ = name;
    if (std::setlocale(LC_ALL, "C") == nullptr) {
        if (previousMode_ != kNoThreadLocales) _configthreadlocale(previousMode_);
        throw std::bad_alloc();
    }
}

ThreadCLocale::~ThreadCLocale() {
    if (!previousName_.empty()) std::setlocale(LC_ALL, previousName_.c_str());
    if (previousMode_ != kNoThreadLocales) _configthreadlocale(previousMode_);
}

}  // namespace verlanto
