#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/Regional.h"

namespace verlanto::test {

// The locales every test of a regionally shaped result runs under: the C locale, a
// decimal comma with day-first dates, and month-first dates with a 12-hour clock.
inline constexpr const char* kLocaleC = "C";
inline constexpr const char* kLocaleGerman = "de_DE.UTF-8";
inline constexpr const char* kLocaleUnitedStates = "en_US.UTF-8";

// Puts the process into the state the program is in after starting under `name`:
// LC_ALL in the environment (child processes inherit it), the C library's locale taken
// from the environment as the toolkit's application object takes it (every category,
// with a UTF-8 character type), and the regional formats read from it as main() reads
// them. Everything is restored when the object goes. Throws when the locale is not
// installed, so that a machine without it fails rather than testing the C locale twice.
class ProgramLocale {
  public:
    explicit ProgramLocale(const std::string& name);
    ~ProgramLocale();
    ProgramLocale(const ProgramLocale&) = delete;
    ProgramLocale& operator=(const ProgramLocale&) = delete;

  private:
    std::string previousLocale_;  // setlocale(LC_ALL) before
    bool hadVariable_ = false;
    std::string previousVariable_;  // LC_ALL before
    RegionalSettings previousRegional_;
};

// A test name for a locale: "de_DE.UTF-8" gives "de_DE_UTF_8".
std::string LocaleTestName(const std::string& locale);

// For INSTANTIATE_TEST_SUITE_P over cases with a `locale` member.
struct LocaleCaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return LocaleTestName(info.param.locale);
    }
};

// A value-parameterized fixture whose tests run under the locale of their case (a struct
// with a `const char* locale` member). Fixtures that need a base of their own hold a
// ProgramLocale member the same way.
template <class Case>
class LocaleTest : public ::testing::TestWithParam<Case> {
  protected:
    ProgramLocale locale_{this->GetParam().locale};
};

}  // namespace verlanto::test
