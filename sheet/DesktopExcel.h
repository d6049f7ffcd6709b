#pragma once

#include <string>

// The spreadsheet program that the windows' "Export to Excel" fills on this platform.
// Windows has Excel, reached through automation; elsewhere the stand-in builds the
// workbook and opens it with the desktop's program. A command-line export wants a file
// and no running program, so it uses the stand-in everywhere.
#ifdef _WIN32
#include "sheet/win/ExcelAutomation.h"
#else
#include "sheet/ExcelApplication.h"
#endif

namespace verlanto {

#ifdef _WIN32
class DesktopExcel : public ExcelAutomation {
  public:
    // Excel names a new workbook itself and the user saves it where he wants.
    void SetWorkbookName(const std::string& /*name*/) {}
};
#else
class DesktopExcel : public ExcelApplication {
  public:
    using ExcelApplication::ExcelApplication;
};
#endif

}  // namespace verlanto
