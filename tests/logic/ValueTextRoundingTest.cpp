// The 23-character value text against the C library's own correctly rounded conversion
// ("%.14e"), over the values where a rounding of one's own goes wrong: ties at the
// fifteenth digit, neighbours of powers of ten, the ends of every range, subnormals,
// huge and tiny magnitudes, and random bit patterns. VERLANTO_VALUE_TEXT_SAMPLES sets
// the number of random values per family (for a long run by hand).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "viewer/DisplayFormatter.h"

namespace verlanto {
namespace {

// The text laid out from printf's digits: sign blank or "-", the 16 characters of the
// mantissa, "E", the exponent's sign and four digits.
std::string Expected(double value) {
    char printed[64];
    // Fourteen decimals after the leading digit make fifteen significant digits: 1.5 prints as
    // "1.50000000000000e+00".
    std::snprintf(printed, sizeof printed, "%.14e", value);
    // Skipping the minus sign puts the digits at the same offsets for both signs.
    const char* mantissa = printed[0] == '-' ? printed + 1 : printed;
    // The 16 mantissa characters fill offsets 0 to 15 and the "e" is at 16, so the signed exponent
    // starts at 17.
    const int exponent = std::atoi(mantissa + 17);
    char text[32];
    // The sign comes from the comparison and not from the printed text, so -0.0 gets a blank
    // although printf writes a minus for it. The precision in %.16s cuts the mantissa off before
    // the "e". For -1e-300 the result is "-1.00000000000000E-0300", which is 23 characters.
    std::snprintf(text, sizeof text, "%c%.16sE%c%04d", value < 0 ? '-' : ' ', mantissa,
                  exponent < 0 ? '-' : '+', std::abs(exponent));
    return text;
}

// An unset or empty variable gives 100,000. The number counts draws, not values: one draw may add
// up to three values, or none if the bits are not a finite number.
long SamplesPerFamily() {
    const char* set = std::getenv("VERLANTO_VALUE_TEXT_SAMPLES");
    return set && *set ? std::atol(set) : 100000;
}

double FromText(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Each family adds its values for one random draw.
struct Family {
    const char* name;
    std::function<void(std::mt19937_64&, std::vector<double>&)> draw;
};

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<Family>& Families() {
    static const std::vector<Family> families = {
        {"any bit pattern",
         [](std::mt19937_64& random, std::vector<double>& out) {
             // Random bits spread evenly over the binary exponents, which brings in huge, tiny and
             // subnormal numbers. Infinities and NaNs are dropped on the next line.
             const double value = std::bit_cast<double>(random());
             if (std::isfinite(value)) out.push_back(value);
         }},
        {"magnitudes from 1e-7 to 1e17",
         [](std::mt19937_64& random, std::vector<double>& out) {
             // The exponent is drawn, not the value, so every decade gets about the same share; an
             // even draw of values would hardly ever give a small one.
             const double exponent = std::uniform_real_distribution<double>(-7, 17)(random);
             out.push_back(std::pow(10.0, exponent));
             out.push_back(-std::pow(10.0, exponent));
         }},
        {"measured values with two decimals",
         [](std::mt19937_64& random, std::vector<double>& out) {
             out.push_back(double(random() % 1000) + double(random() % 100000) * 0.01);
         }},
        {"binary fractions (exact ties at the fifteenth digit)",
         [](std::mt19937_64& random, std::vector<double>& out) {
             // The shift is 11 to 50 bits, so at most 53 bits remain and the conversion to double
             // is exact.
             const std::uint64_t whole = random() >> (random() % 40 + 11);
             // Scaling by a power of two down to 1/2048 is exact as well, so a fraction such as .5
             // behind fifteen whole digits is a true tie and not just close to one.
             out.push_back(std::ldexp(double(whole), -int(random() % 12)));
         }},
        {"decimal midpoints and their neighbours",
         [](std::mt19937_64& random, std::vector<double>& out) {
             // Always fifteen digits. The "5" appended below becomes the sixteenth and puts the
             // decimal text exactly halfway between two fifteen-digit results.
             const std::uint64_t digits = 100000000000000ull + random() % 900000000000000ull;
             const int exponent = int(random() % 44) - 28;
             const double midpoint =
                 FromText(std::to_string(digits) + "5e" + std::to_string(exponent));
             out.push_back(midpoint);
             // The nearest double usually lies slightly to one side of the midpoint, so its
             // neighbours are added to test rounding both down and up.
             out.push_back(std::nextafter(midpoint, 0.0));
             out.push_back(std::nextafter(midpoint, 1e308));
         }},
        {"seventeen-digit decimals",
         [](std::mt19937_64& random, std::vector<double>& out) {
             const std::uint64_t digits = 10000000000000000ull + random() % 90000000000000000ull;
             out.push_back(
                 FromText(std::to_string(digits) + "e" + std::to_string(int(random() % 50) - 35)));
         }},
    };
    return families;
}

// Every power of ten a double reaches, a few steps either side, and the values that
// round up to it or just miss a carry.
std::vector<double> PowersOfTen() {
    std::vector<double> values;
    // The range runs past both ends of double on purpose: strtod gives zero or a subnormal at the
    // bottom and infinity at the top, and the infinities are skipped below.
    for (int power = -330; power <= 310; ++power) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "e%d", power);
        // "9.999999999999995" has sixteen digits, and rounding it up carries through all the nines
        // into the next power of ten. "9.99999999999999" has fifteen and must stay as it is.
        for (const char* digits :
             {"1", "9.999999999999995", "1.000000000000005", "9.99999999999999", "5"}) {
            double value = FromText(std::string(digits) + suffix);
            if (!std::isfinite(value)) continue;
            values.push_back(value);
            double below = value, above = value;
            for (int step = 0; step < 3; ++step) {
                below = std::nextafter(below, 0.0);
                // Stepping towards 1e308 rather than infinity keeps the values finite; a start
                // above 1e308 moves down towards it instead.
                above = std::nextafter(above, 1e308);
                values.push_back(below);
                values.push_back(above);
            }
        }
    }
    return values;
}

TEST(ValueTextRounding, MatchesTheCLibrarysCorrectlyRoundedDigits) {
    struct Checked {
        std::string name;
        std::vector<double> values;
    };
    std::vector<Checked> checks;
    // The fixed seed makes a failure repeatable. All families share this generator, so another
    // order of families or another sample count also changes the values drawn by later families.
    std::mt19937_64 random(20240311);
    for (const Family& family : Families()) {
        Checked checked{family.name, {}};
        for (long i = 0; i < SamplesPerFamily(); ++i) family.draw(random, checked.values);
        checks.push_back(std::move(checked));
    }
    // The edges that follow include 123456789012344.5 and 123456789012345.5, both exact ties:
    // rounding to even takes the first down to ...344 and the second up to ...346, so always
    // rounding halves up would fail on the first.
    checks.push_back({"powers of ten", PowersOfTen()});
    checks.push_back({"edges",
                      {0.0,
                       -0.0,
                       5e-324,
                       -5e-324,
                       2.2250738585072014e-308,
                       2.2250738585072009e-308,
                       std::numeric_limits<double>::max(),
                       std::numeric_limits<double>::lowest(),
                       1e300,
                       -1e-300,
                       0.5,
                       1.5,
                       2.5,
                       1e-5,
                       9.9999999999999991e-6,
                       999999999999999.5,
                       999999999999999.4,
                       99999999999999.95,
                       123456789012345.5,
                       123456789012344.5,
                       0.1,
                       1.0 / 3,
                       std::ldexp(1.0, -17),
                       std::ldexp(1.0, 50),
                       std::ldexp(1.0, 50) - 0.125,
                       std::ldexp(1.0, 53) + 2.0}});
    std::vector<double> integers;
    for (int i = 1; i < 200000; ++i) {
        // Eighths are exact in binary and thousandths mostly are not, while the multiples of 7919
        // add negative whole numbers down to -1,583,792,081.
        integers.push_back(double(i) / 8);
        integers.push_back(double(i) * 0.001);
        integers.push_back(-double(i) * 7919);
    }
    checks.push_back({"small integers and fractions", std::move(integers)});

    for (const Checked& checked : checks) {
        SCOPED_TRACE(checked.name);
        int mismatches = 0;
        for (const double value : checked.values) {
            const std::string text = CsvValueText(value);
            const std::string expected = Expected(value);
            // The count goes up for every mismatch, but only the first five are printed, so a
            // broken rounding does not flood the output. Hexfloat shows the exact double, which
            // decimal output could blur.
            if (text != expected && ++mismatches <= 5) {
                ADD_FAILURE() << "value " << std::hexfloat << value << ": \"" << text
                              << "\", expected \"" << expected << "\"";
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

}  // namespace
}  // namespace verlanto
