/*
 * Converts a stored value to a number or to text and names its type for messages. Each conversion
 * tries the alternatives of the variant in turn: numbers and date-times convert directly, and
 * texts are parsed for a number. A null matches none of them and reaches the last line, which
 * throws in the number conversions and gives an empty string in AsText.
 */
#include "datasource/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "datasource/Errors.h"
#include "datasource/OleDateTime.h"
#include "datasource/TextCompare.h"

namespace verlanto {

namespace {

[[noreturn]] void CannotConvert(FieldType from, const char* to) {
    throw EVariantError(std::string("Could not convert variant of type (") + FieldTypeName(from) +
                        ") into type (" + to + ")");
}

std::string DateTimeText(double oleDays) {
    const DateTimeParts p = DecodeOleDate(oleDays);
    char buffer[40];
    // Milliseconds appear only when they are not zero: 1.5 days gives "1899-12-31 12:00:00", and a
    // time 250 ms later ends in ".250".
    if (p.millisecond != 0) {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month,
                      p.day, p.hour, p.minute, p.second, p.millisecond);
    } else {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month,
                      p.day, p.hour, p.minute, p.second);
    }
    return buffer;
}

}  // namespace

const char* FieldTypeName(FieldType type) {
    switch (type) {
        case FieldType::Unknown:
            return "Null";
        case FieldType::Integer:
            return "Int64";
        case FieldType::Float:
            return "Double";
        case FieldType::DateTime:
            return "Date";
        case FieldType::Text:
            return "String";
    }
    return "Unknown";
}

FieldType Value::Type() const {
    // The numbers are positions in the Storage variant, so a change to the order of its
    // alternatives must be made here too; position 0 is null.
    switch (storage_.index()) {
        case 1:
            return FieldType::Integer;
        case 2:
            return FieldType::Float;
        case 3:
            return FieldType::DateTime;
        case 4:
            return FieldType::Text;
        default:
            return FieldType::Unknown;
    }
}

double Value::AsFloat() const {
    if (const auto* i = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&storage_)) return *d;
    if (const auto* t = std::get_if<OleDate>(&storage_)) return t->days;
    if (const auto* s = std::get_if<std::string>(&storage_)) {
        const std::string_view text = TrimBlanks(*s);
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The parse must use up the whole trimmed text: " 12.5 " gives 12.5, but "12 kg" stops
        // after the 2 and throws.
        if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return value;
        throw EVariantError("'" + *s + "' is not a valid floating point value");
    }
    CannotConvert(Type(), "Double");
}

std::int64_t Value::AsInteger() const {
    if (const auto* i = std::get_if<std::int64_t>(&storage_)) return *i;
    if (const auto* d = std::get_if<double>(&storage_)) {
        // Keeps the result of llrint in range: 9.2e18 lies just below 2^63, about 9.223e18. NaN
        // and the infinities have no integer and are refused as well.
        if (!std::isfinite(*d) || std::fabs(*d) >= 9.2e18) CannotConvert(FieldType::Float, "Int64");
        // Rounds by the current rounding mode, by default halves to even: 2.5 gives 2 and 3.5
        // gives 4.
        return std::llrint(*d);
    }
    if (const auto* t = std::get_if<OleDate>(&storage_)) {
        if (!std::isfinite(t->days) || std::fabs(t->days) >= 9.2e18)
            CannotConvert(FieldType::DateTime, "Int64");
        // The time of day is rounded, not cut off: 1.75 days gives 2.
        return std::llrint(t->days);
    }
    if (const auto* s = std::get_if<std::string>(&storage_)) {
        const std::string_view text = TrimBlanks(*s);
        std::int64_t value = 0;
        const char* begin = text.data();
        // from_chars takes a minus sign but no plus, so a leading plus is stepped over: "+42"
        // gives 42.
        if (!text.empty() && text.front() == '+') ++begin;
        const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
        if (ec == std::errc() && end == text.data() + text.size() && begin != end) return value;
        throw EVariantError("'" + *s + "' is not a valid integer value");
    }
    CannotConvert(Type(), "Int64");
}

std::string Value::AsText() const {
    if (const auto* i = std::get_if<std::int64_t>(&storage_)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&storage_)) {
        char buffer[64];
        // Fifteen digits drop binary noise: 0.1 + 0.2 reads "0.3". The text therefore need not
        // convert back to the same double.
        const auto [end, ec] =
            std::to_chars(buffer, buffer + sizeof buffer, *d, std::chars_format::general, 15);
        return ec == std::errc() ? std::string(buffer, end) : std::string();
    }
    if (const auto* t = std::get_if<OleDate>(&storage_)) return DateTimeText(t->days);
    if (const auto* s = std::get_if<std::string>(&storage_)) return *s;
    return std::string();
}

}  // namespace verlanto
