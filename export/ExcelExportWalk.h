#pragma once

// The walk of "Export to Excel", written once for every spreadsheet program it drives:
// the stand-in that builds the workbook itself and Excel through automation. Included
// only where SendToExcel is defined for one of them.

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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
inline ESheetLimit LimitReached(std::int64_t columns, std::int64_t records,
                                const SheetLimits& limits, std::int64_t recordsWritten) {
    if (columns > limits.columns) {
        return ESheetLimit("A sheet holds at most " + LimitText(limits.columns) +
                           " columns, and the table has " + LimitText(columns) +
                           ": the export stopped in the header row. Use \"Export to CSV\" for "
                           "tables this wide.");
    }
    return ESheetLimit("A sheet holds at most " + LimitText(limits.rows) +
                       " rows: the header and " + LimitText(recordsWritten) + " of the " +
                       LimitText(records) +
                       " records were exported. Use \"Export to CSV\" to export every record.");
}

inline ESheetLimit LimitReached(const ClientDataSet& S, const SheetLimits& limits,
                                std::int64_t recordsWritten) {
    return LimitReached(S.ColumnCount(), S.RecordCount(), limits, recordsWritten);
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

// The same walk for records that arrive one by one and are never held together (a wide
// table streamed from the class databases): the header when made, each record as it
// comes, the same cells and the same workbook. Past the sheet's last row the records are
// only counted, so that Finish() can say how many there were; then nothing is shown.
template <class Excel>
class StreamedSheet {
  public:
    StreamedSheet(Excel& excel, const std::vector<std::string>& columns)
        : excel_(excel), limits_(excel.Limits()), columns_(static_cast<int>(columns.size())) {
        excel_.Connect();
        try {
            excel_.Workbooks().Add(Value(), 0);
            cell_.emplace(excel_.ActiveCell());
            bool written = false;
            FillRow(*cell_, columns_, limits_, written,
                    [&](int column) -> const std::string& { return columns[column]; });
        } catch (const ESheetLimit&) {
            excel_.Disconnect();
            throw LimitReached(columns_, 0, limits_, 0);
        } catch (...) {
            excel_.Disconnect();
            throw;
        }
    }
    ~StreamedSheet() {
        if (excel_.Connected()) excel_.Disconnect();
    }
    StreamedSheet(const StreamedSheet&) = delete;
    StreamedSheet& operator=(const StreamedSheet&) = delete;

    // One record: text(column) for each column, from column A of the next sheet row.
    template <class Text>
    void Record(Text text) {
        ++records_;
        if (records_ + 1 > limits_.rows) return;
        *cell_ = excel_.Range("A" + std::to_string(records_ + 1));
        bool written = false;
        FillRow(*cell_, columns_, limits_, written, text);
        ++recordsWritten_;
    }

    // Saves the workbook (Visible, then Disconnect); throws the sheet's limit instead when
    // records did not fit.
    void Finish() {
        if (recordsWritten_ < records_) {
            excel_.Disconnect();
            throw LimitReached(columns_, records_, limits_, recordsWritten_);
        }
        excel_.Visible(0, true);
        excel_.Disconnect();
    }

    std::int64_t Records() const { return records_; }

  private:
    Excel& excel_;
    const SheetLimits limits_;
    const int columns_;
    std::optional<decltype(std::declval<Excel&>().ActiveCell())> cell_;
    std::int64_t records_ = 0, recordsWritten_ = 0;
};

}  // namespace verlanto::excel_export
