#pragma once

// ADO objects that the tests implement themselves: a Recordset that hands out the rows of
// a generated table through GetRows, and a Connection whose Open and Execute succeed or
// fail as told and whose Errors collection holds the descriptions given. Every object
// counts its references in a shared log, so a test sees that nothing was kept.
#include <windows.h>
#include <oleauto.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace verlanto::fake {

struct Log {
    long liveObjects = 0;
    long getRowsCalls = 0;
    std::vector<long> requestedRows;
    long closeCalls = 0;
    std::wstring openedWith;
    int cursorLocation = 0;
    std::wstring executed;
    long executeOptions = 0;
    long errorsCleared = 0;
    std::vector<DWORD> executeThreads;  // the thread of every Execute
};

struct FieldSpec {
    std::wstring name;
    int adoType = 0;  // DataTypeEnum
    long definedSize = 0;
    int precision = 0;
    int scale = 0;
};

// Writes the cell (row, field) into `out`, which is empty; the recordset owns it after.
using CellSource = std::function<void(long row, long field, VARIANT* out)>;

struct TableSpec {
    std::vector<FieldSpec> fields;
    long rows = 0;
    CellSource cell;
    long failAtGetRowsCall = 0;  // 1-based; 0: never
    HRESULT failure = E_FAIL;
    std::wstring failureInfo;  // the error information the failed GetRows leaves, if any
    bool closed = false;       // the answer of a command that yields no rows
    bool directFill = false;   // fill blocks through the array's memory (the benchmark)
};

// The Errors collection behaves as ADO's: a failed Open or Execute with provider errors
// replaces it with `errors`; anything else leaves it as it is until Errors.Clear.
struct ConnectionSpec {
    HRESULT openResult = S_OK;
    HRESULT executeResult = S_OK;
    std::vector<std::wstring> errors;         // the provider's errors of the failing call
    std::wstring errorInfo;                   // the error information it leaves, if any
    std::vector<std::wstring> earlierErrors;  // in the collection from the start (warnings)
    TableSpec table;
    // When set, the answer to each command (else `table`), by the connection string the
    // connection was opened with and the command's text.
    std::function<TableSpec(const std::wstring& connection, const std::wstring& command)> answer;
};

// New objects with one reference each.
IUnknown* CreateRecordset(TableSpec spec, std::shared_ptr<Log> log);
IUnknown* CreateConnection(ConnectionSpec spec, std::shared_ptr<Log> log);

}  // namespace verlanto::fake
