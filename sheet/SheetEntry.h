#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Regional.h"

namespace verlanto {

// What a spreadsheet makes of a text typed into a cell, under the user's regional
// formats: a number, a date-time, or the text itself. A text becomes a number or a
// date-time only when the cell's number format shows it again exactly as typed, so
// that the sheet reads as the grid did.
struct SheetEntry {
    enum class Kind { Empty, Number, DateTime, Text };
    Kind kind = Kind::Text;
    // Number: the value. DateTime: the sheet's serial date (days since 1900-01-00 with
    // the sheet's fictitious 29 February 1900 counted).
    double value = 0.0;
    // Number: digits after the decimal separator and whether the text was in
    // scientific form ("1,5E20"). DateTime: whether the text held a time of day.
    int decimals = 0;
    bool scientific = false;
    bool withTime = false;
};

// A sheet's number format that shows a number with `decimals` digits after the decimal
// separator, in scientific form with an unsigned positive exponent when asked
// ("0", "0.00", "0.0E-0"). The sheet puts the user's decimal separator in place of ".".
std::string NumberFormatCode(int decimals, bool scientific);

// A sheet's number format that shows a date-time laid out by a regional pattern
// ("dd.MM.yyyy" gives "dd\.mm\.yyyy"). Literal text is escaped so that the sheet does
// not read it as a field or as its own separator. Empty when the pattern cannot be
// shown by a sheet (a 24-hour field next to a half-day marker).
std::string DateFormatCode(std::string_view regionalPattern);

// The sheet's serial date of a calendar date and time; nothing for dates a sheet cannot
// hold (before 1900 or after 9999). Serials before 1 March 1900 are one less than the
// OLE date, because the sheet counts a 29 February 1900 that never was.
std::optional<double> SheetSerialDate(int year, int month, int day, int hour, int minute,
                                      int second);

// Reads typed texts the way a spreadsheet with the given regional settings does. The
// patterns are compiled once; Read allocates nothing.
class SheetEntryReader {
  public:
    explicit SheetEntryReader(const RegionalSettings& settings);
    ~SheetEntryReader();
    SheetEntryReader(const SheetEntryReader&) = delete;
    SheetEntryReader& operator=(const SheetEntryReader&) = delete;

    SheetEntry Read(std::string_view text) const;

    // Number formats for the date-times Read recognises: date alone, date and time.
    const std::string& DateFormat() const;
    const std::string& DateTimeFormat() const;

  private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

}  // namespace verlanto
