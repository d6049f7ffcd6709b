#include "export/ExcelExport.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "datasource/Value.h"
#include "sheet/ExcelApplication.h"
#include "viewer/DisplayFormatter.h"
#include "viewer/Progress.h"
#include "viewer/ResultTable.h"

namespace verlanto {

namespace {

void SetProgress(ProgressSink* progress, double position) {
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
std::string LimitMessage(const ClientDataSet& S, const ExcelApplication& excel,
                         std::int64_t recordsWritten) {
    const SheetLimits& limits = excel.Limits();
    if (S.ColumnCount() > limits.columns) {
        return "A sheet holds at most " + LimitText(limits.columns) +
               " columns, and the table has " + LimitText(S.ColumnCount()) +
               ": the export stopped in the header row. Use \"Export to CSV\" for tables this "
               "wide.";
    }
    return "A sheet holds at most " + LimitText(limits.rows) + " rows: the header and " +
           LimitText(recordsWritten) + " of the " + LimitText(S.RecordCount()) +
           " records were exported. Use \"Export to CSV\" to export every record.";
}

}  // namespace

void SendToExcel(ClientDataSet& S, ExcelApplication& excel, ProgressSink* progress) {
    const DisplayFormatter formatter;
    excel.Connect();
    bool written = false;  // a cell of the workbook holds something worth showing
    std::int64_t recordsWritten = 0;
    try {
        excel.Workbooks().Add(Value(), 0);
        ExcelRange cell = excel.ActiveCell();
        for (int column = 0; column < S.ColumnCount(); ++column) {
            cell.Value(xlRangeValueDefault, S.Column(column).name);
            written = true;
            cell = cell.Next();
        }
        SetProgress(progress, 100.0 / (static_cast<double>(S.RecordCount()) + 1));
        std::int64_t r = 2;
        {
            const ControlsDisabled quiet(S);
            S.First();
            while (!S.Eof()) {
                cell = excel.Range("A" + std::to_string(r));
                for (int column = 0; column < S.ColumnCount(); ++column) {
                    cell.Value(xlRangeValueDefault,
                               CellDisplayText(S, formatter, S.CurrentRow(), column));
                    cell = cell.Next();
                }
                ++recordsWritten;
                S.Next();
                ++r;
                SetProgress(progress, static_cast<double>(r) * 100.0 /
                                          (static_cast<double>(S.RecordCount()) + 1));
            }
        }
        excel.Visible(0, true);
        excel.Disconnect();
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        std::string message;
        try {
            std::rethrow_exception(failure);
        } catch (const ESheetLimit&) {
            message = LimitMessage(S, excel, recordsWritten);
            failure = std::make_exception_ptr(ESheetLimit(message));
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
        }
        // What was written is the user's: it is saved and shown as after a full export.
        std::string saveFailure;
        if (written && excel.Connected() && excel.SavedPath().empty()) {
            try {
                excel.Visible(0, true);
            } catch (const std::exception& e) {
                saveFailure = e.what();
            }
        }
        excel.Disconnect();
        if (!saveFailure.empty()) throw std::runtime_error(message + "\n\n" + saveFailure);
        std::rethrow_exception(failure);
    }
}

}  // namespace verlanto
