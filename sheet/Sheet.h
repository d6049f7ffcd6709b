#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace verlanto {

// What every spreadsheet program the export drives has in common.

// RangeValueDataType of a Value put that takes the value as the sheet's user would type it.
inline constexpr int xlRangeValueDefault = 10;

// The bounds of one sheet; by default those of a sheet in a current workbook.
struct SheetLimits {
    std::int64_t rows = 1'048'576;
    int columns = 16'384;
};

// A count as messages about the limits quote it: "1,048,576".
std::string LimitText(std::int64_t number);

// Raised when a cell outside the sheet is addressed or written.
class ESheetLimit : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace verlanto
