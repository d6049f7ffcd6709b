/*
 * Runs the Excel export by forwarding to excel_export with an ExcelAutomation.
 */
#include "export/ExcelExport.h"
#include "export/ExcelExportWalk.h"
#include "sheet/win/ExcelAutomation.h"

namespace verlanto {

void SendToExcel(ClientDataSet& S, ExcelAutomation& excel, ProgressSink* progress) {
    // Without the qualifier this function would call itself.
    excel_export::SendToExcel(S, excel, progress);
}

}  // namespace verlanto
