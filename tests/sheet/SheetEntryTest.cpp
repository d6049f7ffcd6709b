// What the sheet makes of typed texts: numbers in the user's format, date-times in the
// user's short date and long time, everything else text; and the number formats that
// show them again as typed.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "sheet/SheetEntry.h"

namespace verlanto {
namespace {

using Kind = SheetEntry::Kind;

// The three arguments have the same type, so swapping two of them compiles without a word; they
// come in the order date, time, decimal separator.
RegionalSettings Settings(const char* date, const char* time, const char* decimal) {
    RegionalSettings settings;
    settings.shortDateFormat = date;
    settings.longTimeFormat = time;
    settings.decimalSeparator = decimal;
    return settings;
}

// The cases below keep pointers to these settings and follow them when a test runs, so the
// settings must live as long as the program, which constants at namespace scope do.
const RegionalSettings kIso = Settings("yyyy-MM-dd", "HH:mm:ss", ".");
const RegionalSettings kGerman = Settings("dd.MM.yyyy", "HH:mm:ss", ",");
const RegionalSettings kAmerican = Settings("M/d/yyyy", "h:mm:ss AP", ".");
// A year of two digits leaves the century open: the cases expect 04 to be 2004 and 45 to be 1945.
const RegionalSettings kShortYear = Settings("dd.MM.yy", "HH:mm:ss", ",");
const RegionalSettings kNoYear = Settings("dd.MM", "HH:mm:ss", ",");
// A 24-hour field next to a marker has no counterpart in a sheet: DateFormatCode gives "" for
// "HH:mm tt". A date alone can still be read with these settings, but a text with a time stays
// text.
const RegionalSettings kMarkerBeside24 = Settings("yyyy-MM-dd", "HH:mm:ss tt", ".");

// 12 October 2004 in the sheet's serial days; 13:05:00 as its fraction.
constexpr double kOctober12 = 38272.0;
// 13 hours and 5 minutes are 47100 seconds, and 47100 / 86400 is about 0.54514 of a day.
constexpr double k1305 = (13 * 3600 + 5 * 60) / 86400.0;

// The defaults let a case for text or an empty entry stop after the kind, since nothing more is
// compared for those.
struct EntryCase {
    const char* name;
    // Must not be null, as the test dereferences it unchecked.
    const RegionalSettings* settings;
    std::string text;
    Kind kind;
    // The number itself, or for date-times the serial day with the time of day as its fraction.
    double value = 0.0;
    // Compared for numbers alone. Date-time cases write a 0 here just to reach the flag that
    // follows.
    int decimals = 0;
    bool scientific = false;  // numbers; for date-times: with a time of day
    // GoogleTest finds this by argument-dependent lookup and names the case with it. Without it a
    // failure would dump the struct's bytes, pointers included.
    friend void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }
};

class SheetEntryRead : public ::testing::TestWithParam<EntryCase> {};

// Which other fields of the entry are compared depends on its kind, so a wrong kind ends the test
// at once by ASSERT_EQ instead of adding misleading failures about value or decimals.
TEST_P(SheetEntryRead, AsASheetReadsTypedText) {
    const auto& c = GetParam();
    const SheetEntryReader reader(*c.settings);
    const SheetEntry entry = reader.Read(c.text);
    ASSERT_EQ(entry.kind, c.kind) << c.text;
    if (c.kind == Kind::Number) {
        // Equal within 4 units in the last place, so the reader may arrive at 0.000123456789012345
        // by another way than the compiler does.
        EXPECT_DOUBLE_EQ(entry.value, c.value);
        EXPECT_EQ(entry.decimals, c.decimals);
        EXPECT_EQ(entry.scientific, c.scientific);
    } else if (c.kind == Kind::DateTime) {
        // 1e-9 of a day is about 0.09 milliseconds: far finer than the seconds typed, yet coarse
        // enough for the rounding in a sum such as 38272 plus a fraction.
        EXPECT_NEAR(entry.value, c.value, 1e-9);
        // The field is borrowed here: for a date-time it says whether a time of day was typed.
        EXPECT_EQ(entry.withTime, c.scientific);
    }
}

// A text becomes a number when a number format can show exactly the same text again. "2.50" passes
// because its two decimals are kept for the format, while "007" and "1E+7" would come back as 7
// and 1E7 and so stay text. Leading zeros do not count towards the 15 digits: 0.000123456789012345
// has 18 decimals but 15 significant digits.
INSTANTIATE_TEST_SUITE_P(
    Numbers, SheetEntryRead,
    ::testing::Values(
        EntryCase{"DecimalPoint", &kIso, "1.5", Kind::Number, 1.5, 1},
        EntryCase{"DecimalComma", &kGerman, "1,5", Kind::Number, 1.5, 1},
        EntryCase{"PointUnderComma", &kGerman, "1.5", Kind::Text},
        EntryCase{"CommaUnderPoint", &kIso, "1,5", Kind::Text},
        EntryCase{"Negative", &kIso, "-0.001", Kind::Number, -0.001, 3},
        EntryCase{"Integer", &kIso, "123", Kind::Number, 123, 0},
        EntryCase{"Zero", &kIso, "0", Kind::Number, 0, 0},
        EntryCase{"TrailingZerosKept", &kIso, "2.50", Kind::Number, 2.5, 2},
        EntryCase{"Scientific", &kGerman, "1,5E20", Kind::Number, 1.5e20, 1, true},
        EntryCase{"NegativeExponent", &kGerman, "-2,25E-7", Kind::Number, -2.25e-7, 2, true},
        EntryCase{"ScientificWithoutDecimals", &kIso, "1E-7", Kind::Number, 1e-7, 0, true},
        EntryCase{"FifteenDigits", &kIso, "123456789012345", Kind::Number, 123456789012345.0, 0},
        EntryCase{"FifteenSignificantAfterZeros", &kIso, "0.000123456789012345", Kind::Number,
                  0.000123456789012345, 18},
        // A sheet keeps 15 digits: more would show other digits than the grid did.
        EntryCase{"SixteenDigits", &kIso, "1234567890123456", Kind::Text},
        EntryCase{"SixteenSignificantDecimals", &kIso, "1.234567890123456", Kind::Text},
        EntryCase{"LeadingZero", &kIso, "007", Kind::Text},
        EntryCase{"NoIntegerPart", &kIso, ".5", Kind::Text},
        EntryCase{"NoFraction", &kIso, "1.", Kind::Text},
        EntryCase{"PlusSign", &kIso, "+1", Kind::Text},
        EntryCase{"Blanks", &kIso, " 1.5", Kind::Text},
        EntryCase{"TrailingBlank", &kIso, "1.5 ", Kind::Text},
        EntryCase{"NegativeZero", &kIso, "-0", Kind::Text},
        EntryCase{"ExponentLeadingZero", &kIso, "1E07", Kind::Text},
        EntryCase{"ExponentPlus", &kIso, "1E+7", Kind::Text},
        EntryCase{"TwoDigitMantissa", &kIso, "15E3", Kind::Text},
        EntryCase{"BeyondTheSheet", &kIso, "1E308", Kind::Text},
        EntryCase{"Subnormal", &kIso, "1E-310", Kind::Text},
        EntryCase{"NotANumber", &kIso, "NAN", Kind::Text},
        EntryCase{"Infinity", &kIso, "-INF", Kind::Text},
        EntryCase{"Formula", &kIso, "=1+1", Kind::Text},
        EntryCase{"Empty", &kIso, "", Kind::Empty}));

// The serials follow from each other: 29 February 2004 is 38046, so 5 March, typed as 3/5 in the
// American order, is 38051. In the twelve-hour cases 12 AM is hour 0 and 12 PM is hour 12, which
// gives fractions of 1 / 86400 and 0.5. Serial 60 is the day that never was, hence the step from
// 59 to 61 between 28 February and 1 March 1900.
INSTANTIATE_TEST_SUITE_P(
    DateTimes, SheetEntryRead,
    ::testing::Values(
        EntryCase{"IsoDateAndTime", &kIso, "2004-10-12 13:05:00", Kind::DateTime,
                  kOctober12 + k1305, 0, true},
        EntryCase{"IsoDateAlone", &kIso, "2004-10-12", Kind::DateTime, kOctober12},
        EntryCase{"GermanDateAndTime", &kGerman, "12.10.2004 13:05:00", Kind::DateTime,
                  kOctober12 + k1305, 0, true},
        EntryCase{"GermanDateAlone", &kGerman, "12.10.2004", Kind::DateTime, kOctober12},
        EntryCase{"Afternoon", &kAmerican, "10/12/2004 1:05:00 PM", Kind::DateTime,
                  kOctober12 + k1305, 0, true},
        EntryCase{"MidnightTwelve", &kAmerican, "10/12/2004 12:00:01 AM", Kind::DateTime,
                  kOctober12 + 1 / 86400.0, 0, true},
        EntryCase{"NoonTwelve", &kAmerican, "10/12/2004 12:00:00 PM", Kind::DateTime,
                  kOctober12 + 0.5, 0, true},
        EntryCase{"OneLetterFieldsWithoutLeadingZero", &kAmerican, "3/5/2004", Kind::DateTime,
                  38051},
        EntryCase{"OneLetterFieldWithLeadingZero", &kAmerican, "03/05/2004", Kind::Text},
        EntryCase{"HourWithoutMarker", &kAmerican, "10/12/2004 1:05:00", Kind::Text},
        EntryCase{"ShortYearThisCentury", &kShortYear, "12.10.04", Kind::DateTime, kOctober12},
        EntryCase{"ShortYearLastCentury", &kShortYear, "12.10.45", Kind::DateTime, 16722},
        EntryCase{"NoSuchDay", &kIso, "2004-02-30", Kind::Text},
        EntryCase{"LeapDay", &kIso, "2004-02-29", Kind::DateTime, 38046},
        EntryCase{"NoSuchHour", &kIso, "2004-10-12 24:00:00", Kind::Text},
        EntryCase{"TimeCutShort", &kIso, "2004-10-12 13:05", Kind::Text},
        EntryCase{"OtherSeparator", &kIso, "2004-10-12T13:05:00", Kind::Text},
        EntryCase{"TwoBlanks", &kIso, "2004-10-12  13:05:00", Kind::Text},
        // The sheet's calendar starts in 1900 and counts a 29 February 1900.
        EntryCase{"FirstDayOfTheSheet", &kIso, "1900-01-01", Kind::DateTime, 1},
        EntryCase{"BeforeTheMissingLeapDay", &kIso, "1900-02-28", Kind::DateTime, 59},
        EntryCase{"AfterTheMissingLeapDay", &kIso, "1900-03-01", Kind::DateTime, 61},
        EntryCase{"BeforeTheSheet", &kIso, "1899-12-31", Kind::Text},
        // A sheet would complete a date without year from today.
        EntryCase{"PatternWithoutYear", &kNoYear, "12.10", Kind::Text},
        EntryCase{"DateWhereTimeCannotBeShown", &kMarkerBeside24, "2004-10-12", Kind::DateTime,
                  kOctober12},
        EntryCase{"TimeThatCannotBeShown", &kMarkerBeside24, "2004-10-12 13:05:00 PM",
                  Kind::Text}));

struct FormatCase {
    const char* name;
    std::string pattern;
    // Empty where no code would show what the pattern means.
    std::string code;
    friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }
};

class DateFormatCodes : public ::testing::TestWithParam<FormatCase> {};

// DateFormatCode needs nothing but the pattern, so these cases carry no settings.
TEST_P(DateFormatCodes, ShowTheRegionalPattern) {
    EXPECT_EQ(DateFormatCode(GetParam().pattern), GetParam().code);
}

// Full stop, slash and single letters get a backslash, wide characters go into quotes, while
// hyphen, colon and blank stand bare. In a pattern the case of the letter tells month (M) from
// minute (m); a sheet goes by the neighbours. So "yyyy-mm-dd" means minutes but a sheet would show
// the month, and the expected code is empty.
INSTANTIATE_TEST_SUITE_P(
    Patterns, DateFormatCodes,
    ::testing::Values(FormatCase{"Iso", "yyyy-MM-dd", "yyyy-mm-dd"},
                      FormatCase{"SeparatorsEscaped", "dd.MM.yyyy", R"(dd\.mm\.yyyy)"},
                      FormatCase{"SlashEscaped", "M/d/yy", R"(m\/d\/yy)"},
                      FormatCase{"Time", "HH:mm:ss", "hh:mm:ss"},
                      FormatCase{"TwelveHour", "h:mm:ss AP", "h:mm:ss AM/PM"},
                      FormatCase{"LowerCaseMarker", "h:mm am/pm", "h:mm am/pm"},
                      FormatCase{"QuotedLetters", "HH 'h' mm", R"(hh \h mm)"},
                      FormatCase{"WideCharacters", "yyyy'年'M'月'd'日'",
                                 "yyyy\"年\"m\"月\"d\"日\""},
                      FormatCase{"Quote", "dd\"MM", R"(dd\"mm)"},
                      FormatCase{"MinutesBeforeSeconds", "mm:ss", "mm:ss"},
                      // A sheet reads these letters otherwise than the pattern means them.
                      FormatCase{"MinuteWhereTheSheetSeesAMonth", "yyyy-mm-dd", ""},
                      FormatCase{"MonthWhereTheSheetSeesAMinute", "HH:MM", ""},
                      FormatCase{"TwentyFourHoursBesideAMarker", "HH:mm tt", ""}));

// With "E-0" a sheet writes a sign for negative exponents alone, so 1.5E20 comes back as typed;
// "E+0" would show 1.5E+20.
TEST(SheetEntry, NumberFormatsShowTheTypedDigits) {
    EXPECT_EQ(NumberFormatCode(0, false), "0");
    EXPECT_EQ(NumberFormatCode(3, false), "0.000");
    EXPECT_EQ(NumberFormatCode(1, true), "0.0E-0");
    EXPECT_EQ(NumberFormatCode(0, true), "0E-0");
}

// The joined format has one plain blank between date and time, the same blank the reader expects
// in a typed text: two blanks or a "T" make it text.
TEST(SheetEntry, DateAndTimeFormatsJoinTheTwoPatterns) {
    const SheetEntryReader reader(kGerman);
    EXPECT_EQ(reader.DateFormat(), R"(dd\.mm\.yyyy)");
    EXPECT_EQ(reader.DateTimeFormat(), R"(dd\.mm\.yyyy hh:mm:ss)");
}

}  // namespace
}  // namespace verlanto
