// The user's regional formats as the C library's locale data gives them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>

#include "platform/Regional.h"
#include "tests/support/ProgramLocale.h"

namespace verlanto {
namespace {

// Checks the regional settings on three levels: format strings converted directly, the C library's
// locale chosen through environment variables, and the settings that Regional() returns under a
// test locale. All three end in this helper, which compares field by field, so a failure names the
// setting that differs. The conversion cases pass the formats as text and need no installed
// locale. Tests that change the environment do so through a scoped object declared inside the
// loop, so each pass restores the old values before the next begins.
void ExpectSettings(const RegionalSettings& actual, const RegionalSettings& expected) {
    EXPECT_EQ(actual.shortDateFormat, expected.shortDateFormat);
    EXPECT_EQ(actual.longTimeFormat, expected.longTimeFormat);
    EXPECT_EQ(actual.timeSeparator, expected.timeSeparator);
    EXPECT_EQ(actual.dateSeparator, expected.dateSeparator);
    EXPECT_EQ(actual.decimalSeparator, expected.decimalSeparator);
}

struct PosixCase {
    const char* name;
    // In the order of the arguments of RegionalFromPosixFormats. The third is what a time format
    // of "%r" expands to: "%I:%M:%S %p" ends up as "hh:mm:ss AP".
    std::string dateFormat, timeFormat, timeAmPmFormat, radix;
    // The braced lists below fill the fields in order: date pattern, time pattern, time separator,
    // date separator, decimal separator. The time separator comes before the date separator, which
    // is easy to swap.
    RegionalSettings expected;
    friend void PrintTo(const PosixCase& c, std::ostream* os) { *os << c.name; }
};

class PosixFormatsTest : public ::testing::TestWithParam<PosixCase> {};

// Literal letters are quoted, so "%Hh%M" becomes "HH'h'mm", and a quote is doubled. The date
// separator is taken from behind the first field without following blanks: "%Y. %m. %d." gives
// ".". The time separator leaves ":" for the dots of "%H.%M.%S", but not for letters or unit
// characters. Formats that refer to themselves, such as "%x" for the date, end in yyyy-MM-dd and
// HH:mm:ss instead of expanding forever.
TEST_P(PosixFormatsTest, ConvertsToPatterns) {
    const auto& c = GetParam();
    ExpectSettings(RegionalFromPosixFormats(c.dateFormat, c.timeFormat, c.timeAmPmFormat, c.radix),
                   c.expected);
}

// The formats below are those of the C library's locale data for the named locales.
INSTANTIATE_TEST_SUITE_P(
    Locales, PosixFormatsTest,
    ::testing::Values(
        PosixCase{"German", "%d.%m.%Y", "%T", "", ",", {"dd.MM.yyyy", "HH:mm:ss", ":", ".", ","}},
        PosixCase{"UnitedStates",
                  "%m/%d/%Y",
                  "%r",
                  "%I:%M:%S %p",
                  ".",
                  {"MM/dd/yyyy", "hh:mm:ss AP", ":", "/", "."}},
        PosixCase{"BritishTwoDigitYear",
                  "%d/%m/%y",
                  "%T",
                  "%l:%M:%S %P %Z",
                  ".",
                  {"dd/MM/yy", "HH:mm:ss", ":", "/", "."}},
        PosixCase{"FinnishTimeWithDots",
                  "%d.%m.%Y",
                  "%H.%M.%S",
                  "",
                  ",",
                  {"dd.MM.yyyy", "HH.mm.ss", ".", ".", ","}},
        PosixCase{"HungarianLiteralDots",
                  "%Y. %m. %d.",
                  "%H:%M:%S",
                  "",
                  ",",
                  {"yyyy. MM. dd.", "HH:mm:ss", ":", ".", ","}},
        PosixCase{"JapaneseCharacters",
                  "%Y\xe5\xb9\xb4%m\xe6\x9c\x88%d\xe6\x97\xa5",
                  "%H\xe6\x99\x82%M\xe5\x88\x86%S\xe7\xa7\x92",
                  "%p%I\xe6\x99\x82%M\xe5\x88\x86%S\xe7\xa7\x92",
                  ".",
                  {"yyyy\xe5\xb9\xb4MM\xe6\x9c\x88"
                   "dd\xe6\x97\xa5",
                   "HH\xe6\x99\x82mm\xe5\x88\x86ss\xe7\xa7\x92", ":", "\xe5\xb9\xb4", "."}},
        // Units after the numbers, not one separator between them: ":" stays.
        PosixCase{"KoreanUnits",
                  "%Y\xeb\x85\x84 %m\xec\x9b\x94 %d\xec\x9d\xbc",
                  "%H\xec\x8b\x9c %M\xeb\xb6\x84 %S\xec\xb4\x88",
                  "",
                  ".",
                  {"yyyy\xeb\x85\x84 MM\xec\x9b\x94 dd\xec\x9d\xbc",
                   "HH\xec\x8b\x9c mm\xeb\xb6\x84 ss\xec\xb4\x88", ":", "\xeb\x85\x84", "."}},
        PosixCase{"DotsWithoutSeconds",
                  "%d.%m.%Y",
                  "%H.%M",
                  "",
                  ",",
                  {"dd.MM.yyyy", "HH.mm", ".", ".", ","}},
        PosixCase{"LetterAsSeparator",
                  "%Od.%Om.%EY",
                  "%Hh%M",
                  "",
                  ",",
                  {"dd.MM.yyyy", "HH'h'mm", ":", ".", ","}},
        PosixCase{
            "UnpaddedFields", "%-d.%-m.%Y", "%k:%M", "", ".", {"d.M.yyyy", "H:mm", ":", ".", "."}},
        PosixCase{
            "CompositeConversions", "%D", "%R", "", ".", {"MM/dd/yy", "HH:mm", ":", "/", "."}},
        PosixCase{"WeekdayAndMonthName",
                  "%a %e %b %Y",
                  "%T %Z",
                  "",
                  ".",
                  {"d MM yyyy", "HH:mm:ss", ":", " ", "."}},
        PosixCase{"QuoteInFormat", "%d'%m", "%T", "", ".", {"dd''MM", "HH:mm:ss", ":", "'", "."}},
        PosixCase{
            "SelfReferenceStops", "%x", "%X", "%r", ".", {"yyyy-MM-dd", "HH:mm:ss", ":", "-", "."}},
        PosixCase{"NothingKnown", "", "", "", "", RegionalSettings{}}),
    [](const auto& info) { return info.param.name; });

// Sets environment variables for one scope and puts the old values back.
class ScopedEnvironment {
  public:
    void Set(const char* name, const std::string& value) {
        // The old value must be saved before the variable is overwritten; afterwards it could no
        // longer be read.
        Remember(name);
        setenv(name, value.c_str(), 1);
    }
    void Unset(const char* name) {
        Remember(name);
        unsetenv(name);
    }
    ~ScopedEnvironment() {
        // Values go back in reverse order, so that a variable changed twice ends with its oldest
        // value: the later entry restores the first change, then the earlier entry restores the
        // original.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                // A variable that did not exist is removed again, because an empty value is not
                // the same as an absent one.
                unsetenv(it->first.c_str());
            }
        }
    }

  private:
    void Remember(const char* name) {
        const char* value = std::getenv(name);
        // The text is copied at once, since the pointer from getenv may no longer be valid after
        // setenv or unsetenv. An absent variable is stored as nullopt.
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(ReadRegionalFromLocale, PosixLocaleGivesTheUnambiguousDefaults) {
    for (const char* name : {"C", "POSIX", "C.UTF-8"}) {
        ScopedEnvironment environment;
        // LC_ALL takes precedence over LANG and the variables of the single categories, so
        // whatever the test run inherited has no influence here.
        environment.Set("LC_ALL", name);
        ExpectSettings(ReadRegionalFromLocale(), RegionalSettings{});
    }
}

// The program's start-up under each test locale: the formats the user sees.
struct LocaleCase {
    const char* locale;
    RegionalSettings expected;
    friend void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.locale; }
};

class RegionalUnderLocale : public test::LocaleTest<LocaleCase> {};

TEST_P(RegionalUnderLocale, AreReadFromTheCLibrarysLocale) {
    // Goes through Regional() rather than calling ReadRegionalFromLocale() itself as the tests
    // around it do.
    ExpectSettings(Regional(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, RegionalUnderLocale,
    ::testing::Values(LocaleCase{test::kLocaleC, RegionalSettings{}},
                      // Four-digit years and no time-zone name, unlike the short formats of CLDR.
                      LocaleCase{test::kLocaleGerman, {"dd.MM.yyyy", "HH:mm:ss", ":", ".", ","}},
                      LocaleCase{test::kLocaleUnitedStates,
                                 {"MM/dd/yyyy", "hh:mm:ss AP", ":", "/", "."}}),
    test::LocaleCaseName());

// Without LC_ALL each category follows its own variable, then LANG.
TEST(ReadRegionalFromLocale, EachCategoryFromItsVariableOrLang) {
    struct Case {
        const char* name;
        const char* lang;
        const char* numeric;  // LC_NUMERIC, or nullptr to leave it to LANG
        RegionalSettings expected;
    };
    // In the mixed case LANG supplies the date and time patterns of the United States while
    // LC_NUMERIC supplies the German decimal comma, so only the last field differs from the case
    // before it. A locale that does not exist yields the defaults.
    const Case cases[] = {
        {"German", test::kLocaleGerman, nullptr, {"dd.MM.yyyy", "HH:mm:ss", ":", ".", ","}},
        {"UnitedStates",
         test::kLocaleUnitedStates,
         nullptr,
         {"MM/dd/yyyy", "hh:mm:ss AP", ":", "/", "."}},
        {"CategoriesReadSeparately",
         test::kLocaleUnitedStates,
         test::kLocaleGerman,
         {"MM/dd/yyyy", "hh:mm:ss AP", ":", "/", ","}},
        {"MissingLocale", "xx_YY.UTF-8", nullptr, RegionalSettings{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment environment;
        // An inherited LC_ALL would override every variable set below, and an inherited LC_TIME
        // would override LANG for the date and time formats.
        environment.Unset("LC_ALL");
        environment.Unset("LC_TIME");
        environment.Set("LANG", c.lang);
        if (c.numeric) {
            environment.Set("LC_NUMERIC", c.numeric);
        } else {
            // Unset rather than left alone, as an inherited LC_NUMERIC would otherwise win over
            // LANG and change the decimal separator.
            environment.Unset("LC_NUMERIC");
        }
        ExpectSettings(ReadRegionalFromLocale(), c.expected);
    }
}

}  // namespace
}  // namespace verlanto
