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
    bool closed = false;      // the answer of a command that yields no rows
    bool directFill = false;  // fill blocks through the array's memory (the benchmark)
};

struct ConnectionSpec {
    HRESULT openResult = S_OK;
    HRESULT executeResult = S_OK;
    std::vector<std::wstring> errors;  // the Errors collection
    TableSpec table;
};

// New objects with one reference each.
IUnknown* CreateRecordset(TableSpec spec, std::shared_ptr<Log> log);
IUnknown* CreateConnection(ConnectionSpec spec, std::shared_ptr<Log> log);

}  // namespace verlanto::fake
