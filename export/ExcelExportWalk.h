#pragma once

// The walk of "Export to Excel", written once for every spreadsheet program it drives:
// the stand-in that builds the workbook itself and Excel through automation. Included
// only where SendToExcel is defined for one of them.

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

#include "datasource/Value.h"
#include "sheet/Sheet.h"
#include "viewer/DisplayFormatter.h"
#include "viewer/Progress.h"
#include "viewer/ResultTable.h"

namespace verlanto::excel_export {

inline void SetProgress(ProgressSink* progress, double position) {
    if (progress != nullptr) progress->SetPosition(RoundHalfEven(position));
}

// Keeps the bound controls quiet for the walk over the records, also when it fails.
class ControlsDisabled {
  public:
    explicit ControlsDisabled(ClientDataSet& S) : S_(S) { S_.DisableControls(); }
    ~ControlsDisabled() { S_.EnableControls(); }
    ControlsDisabled(const ControlsDisabled&) = delete;
    ControlsDisabled& operator=(const ControlsDisabled&) = delete;

  private:
    ClientDataSet& S_;
};

// Says which bound stopped the export, how far it got and where the whole table can go.
inline ESheetLimit LimitReached(const ClientDataSet& S, const SheetLimits& limits,
                                std::int64_t recordsWritten) {
    if (S.ColumnCount() > limits.columns) {
        return ESheetLimit("A sheet holds at most " + LimitText(limits.columns) +
                           " columns, and the table has " + LimitText(S.ColumnCount()) +
                           ": the export stopped in the header row. Use \"Export to CSV\" for "
                           "tables this wide.");
    }
    return ESheetLimit("A sheet holds at most " + LimitText(limits.rows) +
                       " rows: the header and " + LimitText(recordsWritten) + " of the " +
                       LimitText(S.RecordCount()) +
                       " records were exported. Use \"Export to CSV\" to export every record.");
}

// Fills one sheet row from `cell` rightwards with text(column) for each column. The
// program's own bounds are checked here, before a call would address a cell beyond them:
// what a program does past its last column (refuse the call, or give a cell that fails
// only when written) differs, and the message must be the same. There is no cell to the
// right of the last column, so it is not asked for.
template <class Cell, class Text>
void FillRow(Cell& cell, int columns, const SheetLimits& limits, bool& written, Text text) {
    for (int column = 0; column < columns; ++column) {
        if (column >= limits.columns) throw ESheetLimit("");
        cell.Value(xlRangeValueDefault, text(column));
        written = true;
        if (column + 1 < limits.columns) cell = cell.Next();
    }
}

template <class Excel>
void SendToExcel(ClientDataSet& S, Excel& excel, ProgressSink* progress) {
    const DisplayFormatter formatter;
    const SheetLimits limits = excel.Limits();
    excel.Connect();
    bool written = false;  // a cell of the workbook holds something worth showing
    bool shown = false;    // the workbook was made visible, or that was tried
    std::int64_t recordsWritten = 0;
    try {
        excel.Workbooks().Add(Value(), 0);
        auto cell = excel.ActiveCell();
        FillRow(cell, S.ColumnCount(), limits, written,
                [&](int column) -> const std::string& { return S.Column(column).name; });
        SetProgress(progress, 100.0 / (static_cast<double>(S.RecordCount()) + 1));
        std::int64_t r = 2;
        {
            const ControlsDisabled quiet(S);
            S.First();
            while (!S.Eof()) {
                if (r > limits.rows) throw ESheetLimit("");
                cell = excel.Range("A" + std::to_string(r));
                FillRow(cell, S.ColumnCount(), limits, written, [&](int column) {
                    return CellDisplayText(S, formatter, S.CurrentRow(), column);
                });
                ++recordsWritten;
                S.Next();
                ++r;
                SetProgress(progress, static_cast<double>(r) * 100.0 /
                                          (static_cast<double>(S.RecordCount()) + 1));
            }
        }
        shown = true;
        excel.Visible(0, true);
        excel.Disconnect();
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        std::string message;
        try {
            std::rethrow_exception(failure);
        } catch (const ESheetLimit&) {
            const ESheetLimit reached = LimitReached(S, limits, recordsWritten);
            message = reached.what();
            failure = std::make_exception_ptr(reached);
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
        }
        // What was written is the user's: it is shown as after a full export. A program
        // that failed to show it is not asked twice.
        std::string showFailure;
        if (written && !shown && excel.Connected()) {
            try {
                excel.Visible(0, true);
            } catch (const std::exception& e) {
                showFailure = e.what();
            } catch (...) {
                showFailure = "The workbook could not be shown.";
            }
        }
        excel.Disconnect();
        if (!showFailure.empty()) throw std::runtime_error(message + "\n\n" + showFailure);
        std::rethrow_exception(failure);
    }
}

}  // namespace verlanto::excel_export
