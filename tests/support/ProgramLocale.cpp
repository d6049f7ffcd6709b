/*
 * Switches the whole process to a named locale and back, and turns locale names into test names.
 * The constructor saves the old state, exports LC_ALL, lets the C library adopt it and only then
 * reads the regional settings, which follow the locale in force. Environment and locale are
 * process-wide, so objects must be nested: the last one made goes first.
 */
#include "tests/support/ProgramLocale.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cstdlib>
#include <stdexcept>

namespace verlanto::test {

namespace {

bool IsUtf8(const char* codeset) {
    return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0;
}

}  // namespace

ProgramLocale::ProgramLocale(const std::string& name) {
    const char* current = setlocale(LC_ALL, nullptr);
    // Copied, because a later setlocale call may overwrite the string behind the pointer.
    previousLocale_ = current ? current : "C";
    if (const char* variable = std::getenv("LC_ALL")) {
        hadVariable_ = true;
        previousVariable_ = variable;
    }
    setenv("LC_ALL", name.c_str(), 1);
    if (setlocale(LC_ALL, "") == nullptr) {
        // No destructor runs for a constructor that throws, so locale and variable are put back
        // here.
        setlocale(LC_ALL, previousLocale_.c_str());
        if (hadVariable_) {
            setenv("LC_ALL", previousVariable_.c_str(), 1);
        } else {
            unsetenv("LC_ALL");
        }
        throw std::runtime_error("The locale " + name +
                                 " is not installed; scripts/deps.sh installs it (locales-all).");
    }
    // The toolkit insists on a UTF-8 character type and moves a C locale to C.UTF-8.
    if (!IsUtf8(nl_langinfo(CODESET))) setlocale(LC_ALL, "C.UTF-8");
    previousRegional_ = SetRegional(ReadRegionalFromLocale());
}

ProgramLocale::~ProgramLocale() {
    SetRegional(previousRegional_);
    if (hadVariable_) {
        setenv("LC_ALL", previousVariable_.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
    setlocale(LC_ALL, previousLocale_.c_str());
}

std::string LocaleTestName(const std::string& locale) {
    std::string name = locale;
    for (char& c : name) {
        const bool alphanumeric =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric) c = '_';
    }
    return name;
}

}  // namespace verlanto::test
