#include "viewer/DisplayFormatter.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

#include "datasource/OleDateTime.h"
#include "datasource/Value.h"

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
    if (*first == '-') {
        out += '-';
        ++first;
    }
    const int length = static_cast<int>(written.ptr - first);
    if (length < width) out.append(static_cast<std::size_t>(width - length), '0');
    out.append(first, static_cast<std::size_t>(length));
}

void AppendField(std::string& out, int value, int count) {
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

}  // namespace

struct DisplayFormatter::Compiled {
    CompiledPattern shortDate;
    CompiledPattern longTime;
    std::string decimalSeparator;
};

DisplayFormatter::DisplayFormatter(const RegionalSettings& settings)
    : compiled_(std::make_unique<Compiled>(Compiled{Compile(settings.shortDateFormat),
                                                    Compile(settings.longTimeFormat),
                                                    settings.decimalSeparator})) {}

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
    for (; *p != 'e'; ++p) {
        if (*p != '.') digits[count++] = *p;
    }
    ++p;
    if (*p == '+') ++p;
    int exponent = 0;
    std::from_chars(p, written.ptr, exponent);
    while (count > 1 && digits[count - 1] == '0') --count;

    std::string text;
    if (negative) text += '-';
    const std::string& separator = compiled_->decimalSeparator;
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
        case FieldType::Unknown:
            break;
    }
    return {};
}

void AppendValueText23(std::string& out, double value) {
    if (std::isnan(value)) {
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
    char converted[32];
    const auto written = std::to_chars(converted, converted + sizeof converted, value,
                                       std::chars_format::scientific, 14);
    const char* mantissa = converted[0] == '-' ? converted + 1 : converted;
    const char* exponent = mantissa + 18;
    const auto exponentDigits = static_cast<std::size_t>(written.ptr - exponent);

    char text[23];
    // Negative zero has no sign of its own in the file: it is written as zero.
    text[0] = value < 0 ? '-' : ' ';
    std::memcpy(text + 1, mantissa, 16);
    text[17] = 'E';
    text[18] = mantissa[17];
    std::memset(text + 19, '0', 4 - exponentDigits);
    std::memcpy(text + 23 - exponentDigits, exponent, exponentDigits);
    out.append(text, sizeof text);
}

std::string ValueText23(double value) {
    std::string text;
    text.reserve(23);
    AppendValueText23(text, value);
    return text;
}

std::string FormatDatePattern(const std::string& pattern, double oleDays,
                              const RegionalSettings& settings) {
    const DateTimeParts parts = DecodeOleDate(oleDays);
    const std::string_view text(pattern);
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::string_view rest = text.substr(pos);
        if (rest.starts_with("yyyy")) {
            AppendNumber(out, parts.year, 4);
            pos += 4;
            continue;
        }
        const std::pair<std::string_view, int> twoDigitFields[] = {
            {"MM", parts.month},  {"dd", parts.day},    {"HH", parts.hour},
            {"mm", parts.minute}, {"ss", parts.second},
        };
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
    localtime_r(&now, &local);
    return static_cast<double>(
        DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) + 1);
}

int RoundHalfEven(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    const double below = std::floor(value);
    const double fraction = value - below;
    double rounded = below;
    if (fraction > 0.5) {
        rounded = below + 1;
    } else if (fraction == 0.5) {
        rounded = std::fmod(below, 2.0) == 0 ? below : below + 1;
    }
    return static_cast<int>(rounded);
}

}  // namespace verlanto
