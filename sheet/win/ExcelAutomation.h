#pragma once

#include <windows.h>
#include <oaidl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/Com.h"
#include "sheet/Sheet.h"

namespace verlanto {

class Value;

// The spreadsheet program on Windows: Excel, driven through automation by late binding to
// the ProgID "Excel.Application" (IDispatch, names looked up at run time), so that any
// Excel version serves. It offers the operations the export uses, with the names and
// arguments Excel knows; a failed call (Excel missing, a call refused, Excel closed by the
// user meanwhile) throws EOleException with Excel's description.
//
// Every call crosses into Excel's process, so cells are not written one by one: the texts
// given to the cells of a block of rows are gathered and written in one call, as a 2-D
// array to the block's Range.Value (dispatch id 6), when the walk leaves the block, when
// the block is full and before Excel is made visible. A failure of that write is thrown
// by the call that made it. While connected, a message filter is registered on the
// thread (as COM asks of a client of a busy server), and a call Excel rejects because it
// is busy (a dialog box open, a cell being edited) is tried again until it is accepted
// or the busy wait has passed; then it fails, saying so.
class ExcelAutomation {
  public:
    // One cell of the active sheet. Its text reaches Excel with its block of rows.
    class Cell {
      public:
        // The cell's Range.Value put: RangeValueDataType and the text.
        void Value(int rangeValueDataType, const std::string& text) const;
        // The cell to the right (Range.Next), known without asking Excel.
        Cell Next() const;

      private:
        friend class ExcelAutomation;
        Cell(ExcelAutomation* owner, std::size_t row, std::size_t column)
            : owner_(owner), row_(row), column_(column) {}
        ExcelAutomation* owner_;
        std::size_t row_;     // in the block being gathered
        std::size_t column_;  // from the block's first column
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
    // Releases the reference only; Excel keeps running with what it shows. Texts not yet
    // written are dropped: Visible writes them.
    void Disconnect();
    bool Connected() const { return static_cast<bool>(application_); }

    // The bounds of the sheets Excel makes; the export stops at them with its own message.
    void SetLimits(const SheetLimits& limits) { limits_ = limits; }
    const SheetLimits& Limits() const { return limits_; }

    // How long a call Excel rejects as busy is tried again; one minute by default.
    void SetBusyWait(std::chrono::milliseconds wait) { busyWait_ = wait; }

    WorkbookCollection& Workbooks() { return workbooks_; }
    Cell ActiveCell();
    Cell Range(const std::string& Cell1);  // Cell2 omitted
    // Writes the texts gathered so far, then Application.Visible. When the write fails
    // Excel is still made visible with what it holds, and the write's failure is thrown.
    void Visible(int lcid, bool visible);

    // Cells per block: a block ends with the row that reaches it.
    static constexpr std::size_t kBlockCells = 1 << 15;

  private:
    struct Block {
        ComPtr<IDispatch> anchor;   // its top-left cell, when Excel gave that
        std::int64_t firstRow = 0;  // else its first row, from column A
        int valueType = 0;
        std::size_t cells = 0;
        std::vector<std::vector<std::wstring>> rows;
    };
    void Put(std::size_t row, std::size_t column, int valueType, const std::string& text);
    void Flush();
    void RegisterFilter();
    void RevokeFilter();

    ComPtr<IDispatch> application_;
    WorkbookCollection workbooks_{*this};
    SheetLimits limits_;
    std::chrono::milliseconds busyWait_{60'000};
    Block block_;
    bool gathering_ = false;
    ComPtr<IMessageFilter> filter_;    // ours, while registered
    ComPtr<IMessageFilter> previous_;  // the thread's before it
};

// The message filter registered while connected: a call the server rejects as busy
// (SERVERCALL_RETRYLATER) is retried every 100 ms until `wait` has passed, then
// cancelled; a call it rejects outright is cancelled at once.
ComPtr<IMessageFilter> MakeBusyMessageFilter(std::chrono::milliseconds wait);

}  // namespace verlanto
