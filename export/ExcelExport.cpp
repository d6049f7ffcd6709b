/*
 * Passes a data set to the shared sheet walk, or lets a caller's function push wide rows one by
 * one into a sheet that gets its header first and is finished after the last row.
 */
#include "export/ExcelExport.h"

#include "export/ExcelExportWalk.h"
#include "export/WideRows.h"
#include "sheet/ExcelApplication.h"

namespace verlanto {

void SendToExcel(ClientDataSet& S, ExcelApplication& excel, ProgressSink* progress) {
    excel_export::SendToExcel(S, excel, progress);
}

namespace {

// The cells of a wide table's row, as CellDisplayText shows the result table's.
class SheetRecords : public WideRowSink {
  public:
    explicit SheetRecords(excel_export::StreamedSheet<ExcelApplication>& sheet) : sheet_(sheet) {}
    void Row(double time, const std::vector<double>& values,
             const std::vector<unsigned char>& present) override {
        sheet_.Record([&](int column) {
            // Column 0 is the time, so tags are shifted by one: column 3 shows values[2].
            if (column == 0) return formatter_.DateTime(time);
            const auto n = static_cast<std::size_t>(column - 1);
            return present[n] ? formatter_.Float(values[n]) : std::string();
        });
    }

  private:
    excel_export::StreamedSheet<ExcelApplication>& sheet_;
    const DisplayFormatter formatter_;
};

}  // namespace

std::int64_t SendWideRowsToExcel(const std::vector<std::string>& columns, ExcelApplication& excel,
                                 const std::function<void(WideRowSink&)>& fill) {
    excel_export::StreamedSheet<ExcelApplication> sheet(excel, columns);
    SheetRecords records(sheet);
    // If this throws, Finish() is skipped and the sheet's destructor disconnects without making
    // the workbook visible.
    fill(records);
    sheet.Finish();
    // Counts records only, without the header row.
    return sheet.Records();
}

}  // namespace verlanto
