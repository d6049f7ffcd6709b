#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace verlanto {

// The type of a column as the access layer reports it.
enum class FieldType { Unknown, Integer, Float, DateTime, Text };

const char* FieldTypeName(FieldType type);

// Days since 1899-12-30, the time of day as the fraction (the OLE Automation date).
struct OleDate {
    double days = 0.0;
    bool operator==(const OleDate&) const = default;
};

// One value as a provider delivers it: null, integer, float, date-time or text.
class Value {
  public:
    Value() = default;
    static Value Integer(std::int64_t v) { return Value(Storage(v)); }
    static Value Float(double v) { return Value(Storage(v)); }
    static Value DateTime(double oleDays) { return Value(Storage(OleDate{oleDays})); }
    static Value Text(std::string v) { return Value(Storage(std::move(v))); }

    FieldType Type() const;
    bool IsNull() const { return std::holds_alternative<std::monostate>(storage_); }

    // Conversions follow the variant rules of the access layer: numbers and
    // date-times convert to each other, texts are parsed, and a conversion that
    // cannot be made (a null to a number, a text that is no number) throws
    // EVariantError naming both types.
    double AsFloat() const;
    std::int64_t AsInteger() const;
    // Locale-independent text: decimal integers, floats with up to 15
    // significant digits, date-times as "yyyy-MM-dd HH:mm:ss[.zzz]", null as "".
    std::string AsText() const;

    const std::string* TextPtr() const { return std::get_if<std::string>(&storage_); }

    bool operator==(const Value& other) const = default;

  private:
    using Storage = std::variant<std::monostate, std::int64_t, double, OleDate, std::string>;
    explicit Value(Storage s) : storage_(std::move(s)) {}
    Storage storage_;
};

// Metadata of one column: name, type and size (maximum length for texts, 0 otherwise).
struct FieldDef {
    std::string name;
    FieldType type = FieldType::Unknown;
    int size = 0;
};

}  // namespace verlanto
