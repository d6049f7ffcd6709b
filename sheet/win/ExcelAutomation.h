#pragma once

#include <windows.h>
#include <oaidl.h>

#include <memory>
#include <string>

#include "platform/win/Com.h"
#include "sheet/Sheet.h"

namespace verlanto {

class Value;

// The spreadsheet program on Windows: Excel, driven through automation by late binding to
// the ProgID "Excel.Application" (IDispatch, names looked up at run time), so that any
// Excel version serves. It offers the operations the export uses, with the names and
// arguments Excel knows; a failed call (Excel missing, a call refused, Excel closed by the
// user meanwhile) throws EOleException with Excel's description.
class ExcelAutomation {
  public:
    // One cell of the active sheet.
    class Cell {
      public:
        // Range.Value put: RangeValueDataType and the text (dispatch id 6, two arguments).
        void Value(int rangeValueDataType, const std::string& text) const;
        // Range.Next get (dispatch id 502): the cell to the right.
        Cell Next() const;

      private:
        friend class ExcelAutomation;
        explicit Cell(ComPtr<IDispatch> range)
            : range_(std::make_shared<ComPtr<IDispatch>>(std::move(range))) {}
        std::shared_ptr<ComPtr<IDispatch>> range_;
    };

    // Proxy for the Workbooks collection.
    class WorkbookCollection {
      public:
        // Workbooks.Add with a null Template and the locale id; the new workbook becomes
        // the active one.
        void Add(const verlanto::Value& Template, int lcid);

      private:
        friend class ExcelAutomation;
        explicit WorkbookCollection(ExcelAutomation& application) : application_(application) {}
        ExcelAutomation& application_;
    };

    ExcelAutomation() = default;
    ~ExcelAutomation();
    ExcelAutomation(const ExcelAutomation&) = delete;
    ExcelAutomation& operator=(const ExcelAutomation&) = delete;

    // Running or new: attaches to a running Excel, else starts one.
    void Connect();
    // Releases the reference only; Excel keeps running with what it shows.
    void Disconnect();
    bool Connected() const { return static_cast<bool>(application_); }

    // The bounds of the sheets Excel makes; the export stops at them with its own message.
    void SetLimits(const SheetLimits& limits) { limits_ = limits; }
    const SheetLimits& Limits() const { return limits_; }

    WorkbookCollection& Workbooks() { return workbooks_; }
    Cell ActiveCell();
    Cell Range(const std::string& Cell1);  // Cell2 omitted
    void Visible(int lcid, bool visible);

  private:
    ComPtr<IDispatch> application_;
    WorkbookCollection workbooks_{*this};
    SheetLimits limits_;
};

}  // namespace verlanto
