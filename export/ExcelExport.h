#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace verlanto {

class ClientDataSet;
class WideRowSink;
class ExcelApplication;
class ExcelAutomation;
class ProgressSink;

// Copies the data set into a new workbook of `excel`, cell by cell as the grid shows it:
// the column names in row 1, then one row per record from column A. Then makes the
// workbook visible and disconnects. The caller shows the progress window before and
// closes it after, also when this throws. Leaves the cursor after the last record.
//
// A failure after the first cell was written still makes visible what was written, then
// throws; a table that does not fit on a sheet stops at the sheet's last row or column
// with a message that points to the CSV export.
//
// The stand-in (every platform) saves the workbook and opens it with the desktop's program.
void SendToExcel(ClientDataSet& S, ExcelApplication& excel, ProgressSink* progress);

// The workbook SendToExcel writes for a wide table (a date-time column, then float
// columns), for a table that is never held whole: `columns` is the header ("Timestamp"
// and the tags' names), and `fill` hands the rows, in order, to the sink it is given.
// Saves the workbook without opening it and returns the records written. A table longer
// than a sheet is read to its end, to count it, and then throws the sheet's limit with
// nothing saved.
std::int64_t SendWideRowsToExcel(const std::vector<std::string>& columns, ExcelApplication& excel,
                                 const std::function<void(WideRowSink&)>& fill);
// Excel through automation (Windows only): the workbook stays open in Excel, visible.
void SendToExcel(ClientDataSet& S, ExcelAutomation& excel, ProgressSink* progress);

}  // namespace verlanto
