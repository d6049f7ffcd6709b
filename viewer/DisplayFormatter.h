#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Regional.h"

namespace verlanto {

class Value;
struct DateTimeParts;

// Texts of values as the grid, the spreadsheet and the CSV time column show them, in
// the user's regional formats. The patterns are compiled once, in the constructor, so
// that formatting a row costs no locale lookup.
class DisplayFormatter {
  public:
    explicit DisplayFormatter(const RegionalSettings& settings = Regional());
    ~DisplayFormatter();
    DisplayFormatter(const DisplayFormatter&) = delete;
    DisplayFormatter& operator=(const DisplayFormatter&) = delete;

    // Short date, then a blank and the long time unless hour, minute and second are all
    // zero (milliseconds alone count as midnight).
    std::string DateTime(double oleDays) const;
    void AppendDateTime(std::string& out, double oleDays) const;
    // General format, at most 15 significant digits, the user's decimal separator.
    std::string Float(double value) const;
    std::string Integer(std::int64_t value) const;
    // The short date of a calendar moment; its long time, or that time without its
    // seconds field (hours and minutes as the long time shows them).
    std::string Date(const DateTimeParts& parts) const;
    std::string Time(const DateTimeParts& parts, bool seconds = true) const;
    const std::string& DecimalSeparator() const;
    // By the value's own type; null gives "".
    std::string Text(const Value& value) const;

  private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

// The CSV value text: exactly 23 characters, sign blank or "-", d.dddddddddddddd,
// "E", exponent sign and four digits; "+Inf", "-Inf", "Nan" right-aligned.
void AppendCsvValueText(std::string& out, double value);
std::string CsvValueText(double value);

// Expands "yyyy", "MM", "dd", "HH", "mm", "ss"; ":" becomes the time separator of the
// settings; "-", blanks and other characters are copied.
std::string FormatDatePattern(const std::string& pattern, double oleDays,
                              const RegionalSettings& settings = Regional());

// Today's local date plus one day, at 00:00:00, as an OLE date.
double TomorrowOleDate();

// A progress value brought to the nearest integer, ties to the even neighbour.
int RoundHalfEven(double value);

}  // namespace verlanto
