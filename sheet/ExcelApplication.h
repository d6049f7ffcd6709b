#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sheet/Sheet.h"

namespace verlanto {

class DocumentOpener;
class ExcelApplication;
class Value;

// One cell of the active sheet, as Range and ActiveCell return it.
class ExcelRange {
  public:
    // Value put: the cell takes the text as typed (see SheetEntry). Empty text leaves the
    // cell empty. Throws ESheetLimit for a cell outside the sheet.
    void Value(int rangeValueDataType, const std::string& text) const;
    // The cell to the right. Past the last column it is a cell outside the sheet, which
    // fails only when written.
    ExcelRange Next() const;

    std::int64_t Row() const { return row_; }  // from 1
    int Column() const { return column_; }     // from 1
    std::string Address() const;               // "A1"

  private:
    friend class ExcelApplication;
    ExcelRange(ExcelApplication* application, std::int64_t row, int column)
        : application_(application), row_(row), column_(column) {}

    ExcelApplication* application_;
    std::int64_t row_;
    int column_;
};

// The spreadsheet program as the export drives it: connect, add a workbook, write cells
// by ActiveCell, Range, Value and Next, make it visible, disconnect. This platform has no
// spreadsheet automation server, so the stand-in builds the workbook itself, streaming
// rows to disk as they are written (memory does not grow with the rows; the rows must
// come in order, as the export writes them). Making it visible saves the workbook in
// the Verlanto folder of the user's documents and opens it with the desktop's program
// for spreadsheets; disconnecting never closes that program.
class ExcelApplication {
  public:
    // Proxy for the Workbooks collection.
    class WorkbookCollection {
      public:
        // A new, empty workbook with one sheet, which becomes the active one; it replaces
        // a workbook that was never made visible. Template must be null.
        void Add(const verlanto::Value& Template, int lcid);

      private:
        friend class ExcelApplication;
        explicit WorkbookCollection(ExcelApplication& application) : application_(application) {}
        ExcelApplication& application_;
    };

    explicit ExcelApplication(std::shared_ptr<DocumentOpener> opener = nullptr);
    ~ExcelApplication();
    ExcelApplication(const ExcelApplication&) = delete;
    ExcelApplication& operator=(const ExcelApplication&) = delete;

    // The saved file is named after this (the database class) and the time the workbook
    // was added. Set before Workbooks.Add.
    void SetWorkbookName(const std::string& name) { workbookName_ = name; }
    // Where workbooks are saved; by default the Verlanto folder of the user's documents.
    void SetOutputFolder(const std::string& folder) { outputFolder_ = folder; }
    // Saves the workbook as exactly this file instead (one that the caller made and
    // removes on failure; it is written from the start), naming `shown` in messages.
    void SetSaveFile(const std::string& file, const std::string& shown) {
        saveFile_ = file;
        saveShown_ = shown;
    }
    // Where the writer keeps the rows until the workbook is saved; the system's temporary
    // folder when empty.
    void SetScratchFolder(const std::string& folder) { scratchFolder_ = folder; }
    void SetOpener(std::shared_ptr<DocumentOpener> opener);
    void SetLimits(const SheetLimits& limits) { limits_ = limits; }
    const SheetLimits& Limits() const { return limits_; }

    // Running or new: here there is nothing to attach to, so it only marks the link live.
    void Connect();
    // Releases the link. A workbook that was never made visible is discarded; one that
    // was stays with the desktop's program.
    void Disconnect();
    bool Connected() const { return connected_; }

    WorkbookCollection& Workbooks() { return workbooks_; }
    // The first cell of the new workbook's sheet.
    ExcelRange ActiveCell();
    // Cell1 "A1" style; Cell2 omitted. Throws ESheetLimit beyond the sheet's last row.
    ExcelRange Range(const std::string& Cell1);
    // Visible put with true: saves the workbook and opens it; a failure to save names the
    // file. Further Visible puts change nothing.
    void Visible(int lcid, bool visible);

    // The file the workbook was saved to by Visible; empty before.
    const std::string& SavedPath() const { return savedPath_; }

  private:
    friend class ExcelRange;
    class Workbook;

    void CheckConnected() const;
    Workbook& ActiveWorkbook();
    void Put(std::int64_t row, int column, const std::string& text);
    std::string DefaultFolder() const;

    std::shared_ptr<DocumentOpener> opener_;
    std::unique_ptr<Workbook> workbook_;
    WorkbookCollection workbooks_{*this};
    SheetLimits limits_;
    std::string workbookName_;
    std::string outputFolder_;
    std::string saveFile_, saveShown_, scratchFolder_;
    std::string savedPath_;
    bool connected_ = false;
};

}  // namespace verlanto
