#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace verlanto {

// One cell of a written workbook as its XML holds it.
struct SheetCell {
    enum class Type { Number, String, Other };
    Type type = Type::Other;
    std::string text;  // String: the text with "_xHHHH_" decoded; Number: the <v> as written
    double number = 0.0;
    std::string numberFormat = "General";  // of the cell's style
};

// The first sheet of an .xlsx file, read back from its zipped XML without the writer's help.
struct SheetFile {
    std::map<std::string, SheetCell> cells;  // by address, "A1"
    std::vector<std::int64_t> rows;          // the row numbers in file order
    std::map<int, double> columnWidths;      // by column from 1
    std::string paneState;                   // "frozen" for a frozen pane
    std::string paneTopLeft;                 // first cell below and right of the pane
    int paneRows = 0;                        // rows above the pane (ySplit)
    int paneColumns = 0;                     // columns left of it (xSplit)
    std::size_t numbersChecked = 0;          // numbers of the sheet's XML checked for their form

    const SheetCell* At(const std::string& address) const;
    // Row `row` from column A to the last cell written in it, as a sheet would show the
    // cells (see ShownText); empty strings for cells not written.
    std::vector<std::string> ShownRow(std::int64_t row, const std::string& decimalSeparator) const;
};

// Throws std::runtime_error when the file is no readable workbook, or when any number of
// its sheet or styles (a numeric cell's value, a column width, a margin, a font size, any
// other attribute the file format types as a number) is not in the format's own syntax,
// which has a full stop whatever the locale.
SheetFile ReadSheetFile(const std::string& path);

// The names of the zip entries of a file.
std::vector<std::string> ZipEntries(const std::string& path);

// What a sheet shows for the cell: a string as it stands, a number through its number
// format ("0.00", "0.0E-0", date and time codes) with the given decimal separator.
// Supports the formats the export writes; others throw.
std::string ShownText(const SheetCell& cell, const std::string& decimalSeparator);

}  // namespace verlanto
