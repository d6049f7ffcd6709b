// Texts of values and time stamps: the CSV value and time texts, the general float
// text of the grid and the spreadsheet, request dates and progress positions.
#include <gtest/gtest.h>

#include <QDate>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <ostream>

#include "datasource/OleDateTime.h"
#include "datasource/Value.h"
#include "viewer/DisplayFormatter.h"

namespace verlanto {
namespace {

// Pins the exact texts users see for numbers and dates, and the integer positions shown by
// progress displays. Tables of named cases cover the fixed-width CSV numbers, the general number
// text and the date texts, the last two under regional settings built by hand so that the
// machine's own settings play no part. The CSV digits are also compared with the standard library
// over a large repeatable sample. Rounding recurs throughout: to 15 significant digits for
// numbers, to the millisecond for dates, and half to even for progress.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Days since 1899-12-30 with the time as a fraction, so a date given alone is midnight and a whole
// number.
double At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
          int millisecond = 0) {
    return EncodeOleDate({year, month, day, hour, minute, second, millisecond});
}

struct ValueTextCase {
    const char* name;
    double value;
    std::string expected;
    friend void PrintTo(const ValueTextCase& c, std::ostream* os) { *os << c.name; }
};

class CsvValueTextTest : public ::testing::TestWithParam<ValueTextCase> {};

// The width is one sign or blank, 16 characters of mantissa and 6 of exponent, 23 in all. The
// exponent has four digits so that 1e300 and the smallest denormal fit the same width. Negative
// zero gets a blank, not a minus, and the words for non-finite values are padded on the left.
TEST_P(CsvValueTextTest, IsTwentyThreeCharacters) {
    const auto& c = GetParam();
    const std::string text = CsvValueText(c.value);
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(text.size(), 23u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvValueTextTest,
    ::testing::Values(
        ValueTextCase{"OneAndAHalf", 1.5, " 1.50000000000000E+0000"},
        ValueTextCase{"Thousands", 1234.5, " 1.23450000000000E+0003"},
        ValueTextCase{"SmallNegative", -0.001, "-1.00000000000000E-0003"},
        ValueTextCase{"Zero", 0.0, " 0.00000000000000E+0000"},
        ValueTextCase{"NegativeZero", -0.0, " 0.00000000000000E+0000"},
        ValueTextCase{"RoundingCarriesIntoTheExponent", 9.999999999999999,
                      " 1.00000000000000E+0001"},
        ValueTextCase{"FifteenthDigitRounded", 1.234567890123456789, " 1.23456789012346E+0000"},
        ValueTextCase{"Huge", 1e300, " 1.00000000000000E+0300"},
        ValueTextCase{"Largest", DBL_MAX, " 1.79769313486232E+0308"},
        ValueTextCase{"SmallestDenormal", 4.9406564584124654e-324, " 4.94065645841247E-0324"},
        ValueTextCase{"SmallestNormal", DBL_MIN, " 2.22507385850720E-0308"},
        ValueTextCase{"NotANumber", kNan, std::string(20, ' ') + "Nan"},
        ValueTextCase{"Infinity", kInf, std::string(19, ' ') + "+Inf"},
        ValueTextCase{"NegativeInfinity", -kInf, std::string(19, ' ') + "-Inf"}),
    [](const auto& info) { return info.param.name; });

// The text's 15 digits are those of the standard conversion at a precision of 14, over
// every binary exponent of the exact path and either side of it, with exact ties (odd
// multiples of half a unit in the last place) among them.
TEST(CsvValueText, HasTheDigitsOfTheStandardConversion) {
    // The two texts differ in leading blank and exponent width, so they are parsed back and
    // compared as numbers. That loses nothing here: in the range sampled, two different 15-digit
    // decimals never read back as the same double.
    const auto same = [](double value) {
        char expected[40];
        const auto end = std::to_chars(expected, expected + sizeof expected, value,
                                       std::chars_format::scientific, 14);
        const std::string text = CsvValueText(value);
        // The conversion writes no terminating null, so the string is built from its end pointer
        // before it is parsed.
        return std::strtod(text.c_str(), nullptr) ==
               std::strtod(std::string(expected, end.ptr).c_str(), nullptr);
    };
    // A fixed start gives the same values on every run, so a failure can be repeated. The unsigned
    // multiplication below wraps modulo 2^64, which is well defined.
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    for (int exponent = -20; exponent <= 52; ++exponent) {
        for (int i = 0; i < 2000; ++i) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            // The upper 52 bits divided by 2^52 give a fraction below 1, so the mantissa lies in
            // [1, 2) and fills a double exactly. Scaling it by a power of two then adds no
            // rounding, and each exponent gets its 2000 values.
            const double mantissa = 1.0 + static_cast<double>(state >> 12) / 4503599627370496.0;
            const double value = std::ldexp(mantissa, exponent);
            ASSERT_TRUE(same(value)) << value;
            ASSERT_TRUE(same(-value)) << value;
        }
    }
    // The first four lie exactly halfway between two 15-digit numbers: 123456789012345.5 goes up
    // to the even ...346, and 123456789012346.5 goes down to the same one. The last three are
    // powers of two that need fewer than 15 digits, so nothing may be rounded.
    for (const double tie : {1000000000000005.0, 1000000000000015.0, 123456789012345.5,
                             123456789012346.5, 0.5, 0.000244140625, 7.62939453125e-06}) {
        EXPECT_TRUE(same(tie)) << tie;
    }
    // The literal texts fix the direction of a tie without relying on the library: a last kept
    // digit of 0 stays, while a 1 goes up to 2.
    EXPECT_EQ(CsvValueText(1000000000000005.0), " 1.00000000000000E+0015");
    EXPECT_EQ(CsvValueText(1000000000000015.0), " 1.00000000000002E+0015");
}

// Appending keeps the line's earlier content and adds no separator, so the caller writes the
// commas. The blank in front of 1.5 belongs to the value's fixed width.
TEST(CsvValueText, AppendsToWhatIsThere) {
    std::string line = "12.10.2004,";
    AppendCsvValueText(line, 1.5);
    line += ',';
    AppendCsvValueText(line, -0.001);
    EXPECT_EQ(line, "12.10.2004, 1.50000000000000E+0000,-1.00000000000000E-0003");
}

struct FloatCase {
    const char* name;
    double value;
    std::string point;  // with "." as decimal separator
    std::string comma;  // with ","
    friend void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.name; }
};

class FloatTextTest : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatTextTest, GeneralFormatWithTheUsersSeparator) {
    const auto& c = GetParam();
    RegionalSettings settings;
    settings.decimalSeparator = ".";
    EXPECT_EQ(DisplayFormatter(settings).Float(c.value), c.point);
    // The separator applies to the mantissa of scientific notation as well, and whole numbers and
    // the words for non-finite values have none to replace. A new formatter is built after the
    // change, so nothing here depends on altering the settings of an existing one.
    settings.decimalSeparator = ",";
    EXPECT_EQ(DisplayFormatter(settings).Float(c.value), c.comma);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FloatTextTest,
    ::testing::Values(
        FloatCase{"OneAndAHalf", 1.5, "1.5", "1,5"}, FloatCase{"Whole", 100.0, "100", "100"},
        FloatCase{"Zero", 0.0, "0", "0"}, FloatCase{"NegativeZero", -0.0, "0", "0"},
        FloatCase{"Negative", -1234.5, "-1234.5", "-1234,5"},
        FloatCase{"BinaryNoiseRounded", 0.1 + 0.2, "0.3", "0,3"},
        FloatCase{"Third", 1.0 / 3.0, "0.333333333333333", "0,333333333333333"},
        FloatCase{"TwoThirds", 2.0 / 3.0, "0.666666666666667", "0,666666666666667"},
        FloatCase{"FifteenIntegerDigits", 999999999999999.0, "999999999999999", "999999999999999"},
        FloatCase{"RoundsToSixteenDigits", 999999999999999.9, "1E15", "1E15"},
        FloatCase{"LargeScientific", 1.5e20, "1.5E20", "1,5E20"},
        FloatCase{"SmallestFixed", 0.00001, "0.00001", "0,00001"},
        FloatCase{"LargestScientificBelowOne", 0.000001, "1E-6", "1E-6"},
        FloatCase{"SmallScientific", -2.5e-10, "-2.5E-10", "-2,5E-10"},
        FloatCase{"Denormal", 4.9406564584124654e-324, "4.94065645841247E-324",
                  "4,94065645841247E-324"},
        FloatCase{"NotANumber", kNan, "NAN", "NAN"}, FloatCase{"Infinity", kInf, "INF", "INF"},
        FloatCase{"NegativeInfinity", -kInf, "-INF", "-INF"}),
    [](const auto& info) { return info.param.name; });

// The fields are filled by position: date pattern, time pattern, time separator, the separator
// used in the date pattern, decimal separator. All are texts, so two of them swapped would still
// compile.
RegionalSettings GermanLike() { return {"dd.MM.yyyy", "HH:mm:ss", ":", ".", ","}; }
RegionalSettings UsLike() { return {"M/d/yyyy", "h:mm:ss AP", ":", "/", "."}; }
RegionalSettings Iso() { return {"yyyy-MM-dd", "HH:mm:ss", ":", "-", "."}; }

struct DateTimeCase {
    const char* name;
    RegionalSettings settings;
    double oleDays;
    std::string expected;
    friend void PrintTo(const DateTimeCase& c, std::ostream* os) { *os << c.name; }
};

class DateTimeTextTest : public ::testing::TestWithParam<DateTimeCase> {};

// The value is first rounded to the millisecond, then the milliseconds are cut off, and only then
// is midnight tested. Thus 13:05:00.999 stays 13:05:00, and half a second past midnight shows the
// date alone. In the next-day case the value lies 0.4 ms before midnight, so rounding moves it to
// the 13th and the time disappears.
TEST_P(DateTimeTextTest, ShowsDateAndTimeUnlessMidnight) {
    const auto& c = GetParam();
    EXPECT_EQ(DisplayFormatter(c.settings).DateTime(c.oleDays), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DateTimeTextTest,
    ::testing::Values(
        DateTimeCase{"German", GermanLike(), At(2004, 10, 12, 13, 5, 0), "12.10.2004 13:05:00"},
        DateTimeCase{"GermanMidnight", GermanLike(), At(2004, 10, 12), "12.10.2004"},
        DateTimeCase{"MillisecondsAloneAreMidnight", GermanLike(), At(2004, 10, 12, 0, 0, 0, 500),
                     "12.10.2004"},
        DateTimeCase{"OneSecondPastMidnight", GermanLike(), At(2004, 10, 12, 0, 0, 1),
                     "12.10.2004 00:00:01"},
        DateTimeCase{"MillisecondsNeverShown", GermanLike(), At(2004, 10, 12, 13, 5, 0, 999),
                     "12.10.2004 13:05:00"},
        // A stored 13:05:00 that lies a hair below in binary is still 13:05:00.
        DateTimeCase{"RoundedToTheMillisecond", GermanLike(),
                     std::nextafter(At(2004, 10, 12, 13, 5, 0), 0.0), "12.10.2004 13:05:00"},
        DateTimeCase{"RoundsIntoTheNextDay", GermanLike(), At(2004, 10, 13) - 0.0004 / 86400,
                     "13.10.2004"},
        DateTimeCase{"UsAfternoon", UsLike(), At(2004, 3, 5, 13, 5, 0), "3/5/2004 1:05:00 PM"},
        DateTimeCase{"UsAfterMidnight", UsLike(), At(2004, 3, 5, 0, 30, 0), "3/5/2004 12:30:00 AM"},
        DateTimeCase{"UsNoon", UsLike(), At(2004, 10, 12, 12, 0, 1), "10/12/2004 12:00:01 PM"},
        DateTimeCase{"Iso", Iso(), At(2004, 10, 12, 13, 5, 0), "2004-10-12 13:05:00"},
        DateTimeCase{"IsoEpoch", Iso(), 0.0, "1899-12-30"},
        DateTimeCase{"TwoDigitYearAndQuotedLetters",
                     RegionalSettings{"dd/MM/yy", "HH'h'mm", ":", "/", "."},
                     At(2004, 10, 12, 9, 7, 0), "12/10/04 09h07"},
        DateTimeCase{"QuoteInsideQuotes",
                     RegionalSettings{"d 'o''clock' MM", "H:m:s", ":", " ", "."},
                     At(2004, 1, 2, 3, 4, 5), "2 o'clock 01 3:4:5"}),
    [](const auto& info) { return info.param.name; });

// An empty value gives an empty text, not a zero. Numbers follow the regional settings, but a
// stored text passes through untouched, including its comma and trailing blank.
TEST(DisplayFormatter, TextFollowsTheValuesType) {
    const DisplayFormatter formatter(GermanLike());
    EXPECT_EQ(formatter.Text(Value()), "");
    EXPECT_EQ(formatter.Text(Value::Integer(-42)), "-42");
    EXPECT_EQ(formatter.Text(Value::Float(1.5)), "1,5");
    EXPECT_EQ(formatter.Text(Value::DateTime(At(2004, 10, 12, 13, 5, 0))), "12.10.2004 13:05:00");
    EXPECT_EQ(formatter.Text(Value::Text("a,b ")), "a,b ");
    // The smallest 64-bit integer has no positive counterpart, so a conversion that negates first
    // and prints the digits afterwards would overflow.
    EXPECT_EQ(formatter.Integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

// Unlike the grid's date text, a pattern that asks for the time gets it even at midnight. Letter
// case tells the fields apart: MM is the month, mm the minute.
TEST(FormatDatePattern, ExpandsFieldsAndTheTimeSeparator) {
    RegionalSettings settings = Iso();
    EXPECT_EQ(FormatDatePattern("yyyy-MM-dd HH:mm:ss", At(2024, 3, 15), settings),
              "2024-03-15 00:00:00");
    EXPECT_EQ(FormatDatePattern("HH:mm:ss", At(1899, 12, 30, 1, 0, 0), settings), "01:00:00");
    // Each ":" in the pattern stands for the user's time separator, while the "-" between the date
    // fields is copied as it is.
    settings.timeSeparator = ".";
    EXPECT_EQ(FormatDatePattern("yyyy-MM-dd HH:mm:ss", At(2004, 10, 12, 13, 5, 9), settings),
              "2004-10-12 13.05.09");
    // Only the six fields are expanded; single letters and other text stay.
    EXPECT_EQ(FormatDatePattern("y M d [yy]", At(2004, 10, 12), settings), "y M d [yy]");
}

TEST(TomorrowOleDate, IsTheNextLocalDateAtMidnight) {
    const auto expected = [] {
        return static_cast<double>(QDate(1899, 12, 30).daysTo(QDate::currentDate().addDays(1)));
    };
    // The local date may change while the test runs. The expected day is therefore taken before
    // and after the call, and either one is accepted.
    const double before = expected();
    const double tomorrow = TomorrowOleDate();
    const double after = expected();
    EXPECT_TRUE(tomorrow == before || tomorrow == after) << tomorrow;
    EXPECT_EQ(tomorrow, std::floor(tomorrow));
}

struct RoundCase {
    double value;
    int expected;
};

// Only exact halves go to the even side, so 62.5 gives 62 and 37.5 gives 38, while 18.75 simply
// rounds up to 19. NaN becomes 0, and values beyond the range of int stop at its limits, because
// converting them directly would be undefined.
TEST(RoundHalfEven, TiesGoToTheEvenNeighbour) {
    const RoundCase cases[] = {
        {0.0, 0},   {0.4, 0},     {0.5, 0},   {1.5, 2},         {2.5, 2},          {12.5, 12},
        {37.5, 38}, {62.5, 62},   {87.5, 88}, {18.75, 19},      {-0.5, 0},         {-1.5, -2},
        {-2.6, -3}, {120.0, 120}, {kNan, 0},  {1e300, INT_MAX}, {-1e300, INT_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.value), c.expected) << c.value;
}

TEST(RoundHalfEven, BufferedProgressOfFourDatabasesAndThreeTags) {
    // The buffered view's arithmetic: every tag adds a tag step, every database ends
    // on its full share.
    const int databases = 4;
    const int tags = 3;
    const double share = 100.0 / databases;
    // Dividing by one more than the number of tags leaves the last step for the end of the
    // database. Here a share is 25 and a step 6.25, so the first database passes 6.25, 12.5 and
    // 18.75 before reaching 25. These values are exact in binary, so 12.5 is a true tie and shows
    // as 12.
    const double tagStep = (1 * share) / (tags + 1);
    std::vector<int> positions;
    double done = 0;
    for (int d = 0; d < databases; ++d) {
        double part = 0;
        for (int n = 1; n <= tags; ++n) {
            part = part + tagStep;
            positions.push_back(RoundHalfEven(done + part));
        }
        // The full share is added to the running total, not the sum of the tag steps, so an
        // unfinished remainder or a rounding error does not carry into the next database.
        done = done + share;
        positions.push_back(RoundHalfEven(done));
    }
    EXPECT_EQ(positions,
              (std::vector<int>{6, 12, 19, 25, 31, 38, 44, 50, 56, 62, 69, 75, 81, 88, 94, 100}));
}

TEST(RoundHalfEven, SpreadsheetProgress) {
    // After the header 100 / (N + 1), after the k-th record (k + 2) * 100 / (N + 1).
    const auto positions = [](int records) {
        std::vector<int> result{RoundHalfEven(100.0 / (records + 1))};
        // The row number starts at 3 for the first record, so it equals k + 2 and the loop runs
        // once per record.
        for (int row = 3; row <= records + 2; ++row) {
            result.push_back(RoundHalfEven((row * 100.0) / (records + 1)));
        }
        return result;
    };
    // With four records a step is 20: the header shows 20, the first record 60 and the last 120.
    // The rounding does not cap at 100, so a position beyond it is returned as it is.
    EXPECT_EQ(positions(4), (std::vector<int>{20, 60, 80, 100, 120}));
    // Seven records give steps of 12.5, which puts ties on both sides: 12.5 goes down to 12 and
    // 37.5 up to 38.
    EXPECT_EQ(positions(7), (std::vector<int>{12, 38, 50, 62, 75, 88, 100, 112}));
}

}  // namespace
}  // namespace verlanto
