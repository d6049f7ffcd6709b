/*
 * Turns values into text in two styles: the viewer's, which follows the regional settings, and the
 * fixed 23-character CSV form. A formatter splits its date and time patterns into tokens once, at
 * construction; later calls walk those tokens with the decoded date parts. Floating-point numbers
 * start from 15 significant digits in both styles. The display text then drops trailing zeros and
 * picks plain or exponent notation, while the CSV text keeps them all and tries an exact integer
 * conversion before falling back to std::to_chars. The Append functions add to the caller's string
 * without clearing it.
 */
#include "viewer/DisplayFormatter.h"

#include <array>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include "datasource/OleDateTime.h"
#include "datasource/Value.h"
#include "platform/LocalClock.h"

namespace verlanto {

namespace {

using Kind = PatternToken::Kind;

// A date or time pattern, split once into fields and literal pieces.
struct CompiledPattern {
    std::vector<PatternToken> tokens;
    bool twelveHour = false;  // a half-day marker turns "h" into a 12-hour clock
};

CompiledPattern Compile(const std::string& pattern) {
    CompiledPattern compiled;
    compiled.tokens = TokenizePattern(pattern);
    // The whole pattern is searched before anything is formatted, because the marker may stand
    // behind the hour it affects, as in "h:mm tt".
    for (const auto& token : compiled.tokens) {
        if (token.kind == Kind::AmPm) compiled.twelveHour = true;
    }
    return compiled;
}

// Decimal digits of `value`, padded with leading zeros to `width`.
void AppendNumber(std::string& out, long long value, int width) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    const char* first = digits;
    // The sign is written before the padding and does not count towards the width: -5 at width 2
    // becomes "-05". A number longer than the width is written in full.
    if (*first == '-') {
        out += '-';
        ++first;
    }
    const int length = static_cast<int>(written.ptr - first);
    if (length < width) out.append(static_cast<std::size_t>(width - length), '0');
    out.append(first, static_cast<std::size_t>(length));
}

void AppendField(std::string& out, int value, int count) {
    // A repeated letter means two digits, however often it is repeated: 7 gives "7" for a count of
    // 1 and "07" for 2 or more.
    AppendNumber(out, value, count > 1 ? 2 : 1);
}

void AppendPattern(std::string& out, const CompiledPattern& pattern, const DateTimeParts& parts) {
    for (const auto& token : pattern.tokens) {
        switch (token.kind) {
            case Kind::Literal:
                out += token.text;
                break;
            case Kind::Day:
                AppendField(out, parts.day, token.count);
                break;
            case Kind::Month:
                AppendField(out, parts.month, token.count);
                break;
            case Kind::Year:
                if (token.count <= 2) {
                    // The remainder of a negative year is negative in C++, so 100 is added and the
                    // remainder taken again: 2005 gives "05" and -1 gives "99".
                    AppendNumber(out, ((parts.year % 100) + 100) % 100, 2);
                } else {
                    AppendNumber(out, parts.year, 4);
                }
                break;
            case Kind::Hour24:
                AppendField(out, parts.hour, token.count);
                break;
            case Kind::Hour: {
                int hour = parts.hour;
                if (pattern.twelveHour) {
                    // Midnight and noon both read 12 on a 12-hour clock: 0 becomes 12, 12 stays 12
                    // and 13 becomes 1.
                    hour %= 12;
                    if (hour == 0) hour = 12;
                }
                AppendField(out, hour, token.count);
                break;
            }
            case Kind::Minute:
                AppendField(out, parts.minute, token.count);
                break;
            case Kind::Second:
                AppendField(out, parts.second, token.count);
                break;
            case Kind::AmPm:
                out += parts.hour < 12 ? token.text : token.pmText;
                break;
        }
    }
}

// The pattern without its seconds and the separator in front of them.
CompiledPattern WithoutSeconds(CompiledPattern pattern) {
    auto& tokens = pattern.tokens;
    for (std::size_t i = 0; i < tokens.size();) {
        if (tokens[i].kind != Kind::Second) {
            ++i;
            continue;
        }
        // Only a literal in front of the seconds goes with them; one behind stays, so "h:mm:ss tt"
        // becomes "h:mm tt". After erasing two tokens the index steps back by one, to the token
        // that moved into the gap; otherwise that token would be skipped.
        const bool separator = i > 0 && tokens[i - 1].kind == Kind::Literal;
        tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i - (separator ? 1 : 0)),
                     tokens.begin() + static_cast<std::ptrdiff_t>(i + 1));
        if (separator) --i;
    }
    return pattern;
}

}  // namespace

// Everything taken from the regional settings is copied or compiled here, so a formatter keeps the
// settings it was built with. The short time is derived from the long one rather than read from a
// setting.
struct DisplayFormatter::Compiled {
    CompiledPattern shortDate;
    CompiledPattern longTime;
    std::string decimalSeparator;
    CompiledPattern shortTime;
};

DisplayFormatter::DisplayFormatter(const RegionalSettings& settings)
    : compiled_(std::make_unique<Compiled>(
          Compiled{Compile(settings.shortDateFormat), Compile(settings.longTimeFormat),
                   settings.decimalSeparator, WithoutSeconds(Compile(settings.longTimeFormat))})) {}

// Defined here because destroying the held Compiled needs its complete type, which the header does
// not have.
DisplayFormatter::~DisplayFormatter() = default;

std::string DisplayFormatter::DateTime(double oleDays) const {
    std::string text;
    AppendDateTime(text, oleDays);
    return text;
}

void DisplayFormatter::AppendDateTime(std::string& out, double oleDays) const {
    // Rounded to the millisecond first, so a stored 13:05:00 is not shown as 13:04:59;
    // the milliseconds themselves are never shown, and alone they count as midnight.
    const DateTimeParts parts = DecodeOleDate(oleDays);
    AppendPattern(out, compiled_->shortDate, parts);
    if (parts.hour != 0 || parts.minute != 0 || parts.second != 0) {
        out += ' ';
        AppendPattern(out, compiled_->longTime, parts);
    }
}

std::string DisplayFormatter::Float(double value) const {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    // This also catches negative zero, which compares equal to 0 and would otherwise keep its
    // minus sign.
    if (value == 0) return "0";

    // 15 significant digits, correctly rounded: "[-]d.dddddddddddddde[+-]xx".
    char buffer[40];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    const char* p = buffer;
    const bool negative = *p == '-';
    if (negative) ++p;
    char digits[15];
    int count = 0;
    // Collects the 15 digits without their point, so that digits[0] has the weight 10^exponent and
    // the point can be placed anew below.
    for (; *p != 'e'; ++p) {
        if (*p != '.') digits[count++] = *p;
    }
    ++p;
    // std::from_chars accepts a minus sign but no plus sign, so the plus is skipped by hand.
    if (*p == '+') ++p;
    int exponent = 0;
    std::from_chars(p, written.ptr, exponent);
    while (count > 1 && digits[count - 1] == '0') --count;

    std::string text;
    if (negative) text += '-';
    const std::string& separator = compiled_->decimalSeparator;
    // Plain notation covers exponents -5 to 14: 0.000015 has exponent -5 and is written out with
    // four zeros after the separator, while 0.000001 becomes "1E-6" and 10^15 becomes "1E15".
    if (exponent < -5 || exponent >= 15) {
        text += digits[0];
        if (count > 1) {
            text += separator;
            text.append(digits + 1, digits + count);
        }
        text += 'E';
        AppendNumber(text, exponent, 1);
    } else if (exponent < 0) {
        text += '0';
        text += separator;
        text.append(static_cast<std::size_t>(-exponent - 1), '0');
        text.append(digits, digits + count);
    } else {
        // The digits before the separator number exponent + 1. For 1200 the digits "12" are fewer
        // than the 4 needed, so two zeros follow and no separator; for 123.45 the five digits are
        // split after the third.
        const int integerDigits = exponent + 1;
        if (count <= integerDigits) {
            text.append(digits, digits + count);
            text.append(static_cast<std::size_t>(integerDigits - count), '0');
        } else {
            text.append(digits, digits + integerDigits);
            text += separator;
            text.append(digits + integerDigits, digits + count);
        }
    }
    return text;
}

std::string DisplayFormatter::Date(const DateTimeParts& parts) const {
    std::string text;
    AppendPattern(text, compiled_->shortDate, parts);
    return text;
}

std::string DisplayFormatter::Time(const DateTimeParts& parts, bool seconds) const {
    std::string text;
    AppendPattern(text, seconds ? compiled_->longTime : compiled_->shortTime, parts);
    return text;
}

const std::string& DisplayFormatter::DecimalSeparator() const {
    return compiled_->decimalSeparator;
}

std::string DisplayFormatter::Integer(std::int64_t value) const {
    std::string text;
    AppendNumber(text, value, 1);
    return text;
}

std::string DisplayFormatter::Text(const Value& value) const {
    switch (value.Type()) {
        case FieldType::Integer:
            return Integer(value.AsInteger());
        case FieldType::Float:
            return Float(value.AsFloat());
        case FieldType::DateTime:
            return DateTime(value.AsFloat());
        case FieldType::Text:
            return *value.TextPtr();
        // A value of type Unknown becomes an empty text.
        case FieldType::Unknown:
            break;
    }
    return {};
}

namespace {

// 10^0 .. 10^19, every power of ten a 64-bit integer holds.
constexpr auto kPowersOfTen = [] {
    // The rounding below looks up 14 - decimal with decimal from -5 to 14, which uses exactly the
    // indexes 0 to 19. 10^20 would overflow 64 bits.
    std::array<std::uint64_t, 20> powers{};
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
    return powers;
}();

// An unsigned 128-bit number, as far as the rounding below needs one: every compiler the
// program builds with has 64-bit integers, not all a wider type.
struct UInt128 {
    // The defaulted comparison goes through the members in the order of their declaration, so high
    // must stay in front of low.
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    friend bool operator==(const UInt128&, const UInt128&) = default;
    friend auto operator<=>(const UInt128&, const UInt128&) = default;  // high first
};

UInt128 Multiply(std::uint64_t a, std::uint64_t b) {
    // Long multiplication with 32-bit halves: each of the four partial products fits 64 bits. The
    // two mixed products straddle the middle, so their lower halves go into the low word and their
    // upper halves into the high word.
    const std::uint64_t aLow = a & 0xffffffffu, aHigh = a >> 32;
    const std::uint64_t bLow = b & 0xffffffffu, bHigh = b >> 32;
    const std::uint64_t lowLow = aLow * bLow, lowHigh = aLow * bHigh;
    const std::uint64_t highLow = aHigh * bLow, highHigh = aHigh * bHigh;
    // The middle column's sum and the carries out of it, which fit 64 bits.
    const std::uint64_t middle = (lowLow >> 32) + (lowHigh & 0xffffffffu) + (highLow & 0xffffffffu);
    return {highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32),
            (middle << 32) | (lowLow & 0xffffffffu)};
}

// x >> shift and x's lowest `shift` bits, for 0 < shift < 128.
std::uint64_t ShiftedDown(const UInt128& x, int shift) {
    // The two cases keep each single shift below 64, since shifting a 64-bit integer by 64 is
    // undefined. The result is cut to 64 bits, so the caller must know that the quotient fits.
    if (shift >= 64) return x.high >> (shift - 64);
    return (x.low >> shift) | (x.high << (64 - shift));
}

UInt128 LowBits(const UInt128& x, int shift) {
    if (shift >= 64) return {x.high & ((std::uint64_t{1} << (shift - 64)) - 1), x.low};
    return {0, x.low & ((std::uint64_t{1} << shift) - 1)};
}

UInt128 Bit(int position) {
    if (position >= 64) return {std::uint64_t{1} << (position - 64), 0};
    return {0, std::uint64_t{1} << position};
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// `pairs` pairs of decimal digits of `value`, leading zeros included.
void WriteDigitPairs(char* out, std::uint32_t value, int pairs) {
    // Filled from the right, because each division yields the lowest pair: 12345 in 3 pairs writes
    // "45", then "23", then "01". Digits beyond the given pairs are lost, so the value must be
    // below 100^pairs.
    for (int i = pairs - 1; i >= 0; --i) {
        std::memcpy(out + 2 * i, kDigitPairs + 2 * (value % 100), 2);
        value /= 100;
    }
}

// The 15 significant digits of a (> 0) rounded to nearest, ties to even, and its
// decimal exponent: the digits std::to_chars gives at a precision of 14. Within
// 1e-5 <= a < 1e15, where process values live, a times a power of ten fits 128 bits
// exactly, so the rounding is decided on the exact remainder; elsewhere this gives
// up (false) and the caller converts the usual way.
bool RoundToFifteenDigits(double a, std::uint64_t& digits, int& exponent) {
    const auto bits = std::bit_cast<std::uint64_t>(a);
    const int binaryExponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
    // Zero and subnormal numbers have an exponent field of 0, which gives -1023 here, so they
    // leave too. The numbers that stay are normal, which is why the implicit leading mantissa bit
    // can be set below.
    if (binaryExponent < -17 || binaryExponent > 49) return false;
    // a = mantissa / 2^shift exactly; 3 <= shift <= 69.
    const std::uint64_t mantissa =
        (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int shift = 52 - binaryExponent;
    // floor(binaryExponent * log10(2)): the decimal exponent or one less.
    int decimal = (binaryExponent * 78913) >> 18;
    // A decimal of -6 would ask for 10^20, which is past the end of the table.
    if (decimal < -5) return false;
    // mantissa < 2^53 and the power < 2^64: the product fits.
    UInt128 scaled = Multiply(mantissa, kPowersOfTen[14 - decimal]);
    std::uint64_t whole = ShiftedDown(scaled, shift);
    // Sixteen digits mean that the estimate was one too low. For 12.0 the binary exponent 3
    // estimates decimal 0 and 12 * 10^14 has 16 digits; with decimal 1, 12 * 10^13 has the wanted
    // 15. The product is formed anew from the mantissa instead of dividing the old one, so that
    // the remainder stays exact.
    if (whole >= kPowersOfTen[15]) {
        // The value is 10^15 or more, and correcting the estimate would need a negative power of
        // ten.
        if (decimal == 14) return false;
        ++decimal;
        scaled = Multiply(mantissa, kPowersOfTen[14 - decimal]);
        whole = ShiftedDown(scaled, shift);
    }
    const UInt128 rest = LowBits(scaled, shift);
    const UInt128 half = Bit(shift - 1);
    // A tie goes to the even neighbour. 562949953421312.5 has shift 3, so rest and half are both
    // 4; the whole part is even and stays. 562949953421313.5 ties as well but is odd, and becomes
    // 562949953421314.
    if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
    if (whole == kPowersOfTen[15]) {  // 9.99...95 rounds up to the next power of ten
        whole = kPowersOfTen[14];
        ++decimal;
    }
    digits = whole;
    exponent = decimal;
    return true;
}

}  // namespace

void AppendCsvValueText(std::string& out, double value) {
    if (std::isnan(value)) {
        // Padded on the left to the same 23 characters that a number takes.
        out.append(20, ' ');
        out += "Nan";
        return;
    }
    if (std::isinf(value)) {
        out.append(19, ' ');
        out += value > 0 ? "+Inf" : "-Inf";
        return;
    }
    // "[-]d.dddddddddddddde[+-]xx[x]": 15 significant digits, rounded once. The text
    // is laid out in place and appended in one piece: this runs once per value.
    char text[23];
    std::uint64_t digits = 0;
    int power = 0;
    // The helper needs a positive number, so the sign is handled apart. 1234.5 gives the digits
    // 123450000000000 and power 3, split into 1234500 and 00000000, and is written as "
    // 1.23450000000000E+0003". Zero is refused and takes the path below.
    if (RoundToFifteenDigits(std::fabs(value), digits, power)) {
        text[0] = value < 0 ? '-' : ' ';
        const auto high = static_cast<std::uint32_t>(digits / 100000000);  // 7 digits
        const auto low = static_cast<std::uint32_t>(digits % 100000000);   // 8 digits
        text[1] = static_cast<char>('0' + high / 1000000);
        text[2] = '.';
        WriteDigitPairs(text + 3, high % 1000000, 3);
        WriteDigitPairs(text + 9, low, 4);
        text[17] = 'E';
        text[18] = power < 0 ? '-' : '+';
        WriteDigitPairs(text + 19, static_cast<std::uint32_t>(power < 0 ? -power : power), 2);
        out.append(text, sizeof text);
        return;
    }
    char converted[32];
    const auto written = std::to_chars(converted, converted + sizeof converted, value,
                                       std::chars_format::scientific, 14);
    const char* mantissa = converted[0] == '-' ? converted + 1 : converted;
    // With the sign skipped, the layout is fixed: 16 characters of mantissa, the "e" at 16, the
    // exponent's sign at 17 and its digits from 18.
    const char* exponent = mantissa + 18;
    const auto exponentDigits = static_cast<std::size_t>(written.ptr - exponent);

    // Negative zero has no sign of its own in the file: it is written as zero.
    text[0] = value < 0 ? '-' : ' ';
    std::memcpy(text + 1, mantissa, 16);
    text[17] = 'E';
    text[18] = mantissa[17];
    // std::to_chars writes two or three exponent digits; zeros in front bring them to four, so
    // 1e-7 ends in "E-0007" and 1e-300 in "E-0300".
    std::memset(text + 19, '0', 4 - exponentDigits);
    std::memcpy(text + 23 - exponentDigits, exponent, exponentDigits);
    out.append(text, sizeof text);
}

std::string CsvValueText(double value) {
    std::string text;
    text.reserve(23);
    AppendCsvValueText(text, value);
    return text;
}

std::string FormatDatePattern(const std::string& pattern, double oleDays,
                              const RegionalSettings& settings) {
    const DateTimeParts parts = DecodeOleDate(oleDays);
    const std::string_view text(pattern);
    const std::pair<std::string_view, int> twoDigitFields[] = {
        {"MM", parts.month},  {"dd", parts.day},    {"HH", parts.hour},
        {"mm", parts.minute}, {"ss", parts.second},
    };
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Fields are matched at each position, and case matters: "MM" is the month and "mm" the
        // minute. A single such letter is no field and is copied as it stands. Of the settings
        // only the time separator is used, in place of each ":".
        const std::string_view rest = text.substr(pos);
        if (rest.starts_with("yyyy")) {
            AppendNumber(out, parts.year, 4);
            pos += 4;
            continue;
        }
        bool field = false;
        for (const auto& [letters, value] : twoDigitFields) {
            if (rest.starts_with(letters)) {
                AppendNumber(out, value, 2);
                pos += 2;
                field = true;
                break;
            }
        }
        if (field) continue;
        if (text[pos] == ':') {
            out += settings.timeSeparator;
        } else {
            out += text[pos];
        }
        ++pos;
    }
    return out;
}

double TomorrowOleDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    LocalTime(now, local);
    // std::tm counts years from 1900 and months from 0, hence the corrections. The day is added to
    // the finished day number, so the ends of months and years need no special case. The result is
    // a whole number, which is midnight.
    return static_cast<double>(
        DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) + 1);
}

int RoundHalfEven(double value) {
    if (std::isnan(value)) return 0;
    // The limits are handled before the cast, because converting a double outside the range of int
    // is undefined.
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    const double below = std::floor(value);
    const double fraction = value - below;
    double rounded = below;
    if (fraction > 0.5) {
        rounded = below + 1;
    } else if (fraction == 0.5) {
        // Exactly halfway, the even neighbour wins: 2.5 gives 2 and 3.5 gives 4. For -2.5 the
        // floor is -3, whose remainder of -1 is not zero, so the result is -2.
        rounded = std::fmod(below, 2.0) == 0 ? below : below + 1;
    }
    return static_cast<int>(rounded);
}

}  // namespace verlanto
