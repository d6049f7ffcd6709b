#include "export/ExcelExport.h"

#include "export/ExcelExportWalk.h"
#include "sheet/ExcelApplication.h"

namespace verlanto {

void SendToExcel(ClientDataSet& S, ExcelApplication& excel, ProgressSink* progress) {
    excel_export::SendToExcel(S, excel, progress);
}

}  // namespace verlanto
