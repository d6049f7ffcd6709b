#pragma once

#include <windows.h>

#include <functional>
#include <memory>

struct _ADORecordset;

namespace verlanto {

class ResultSet;

// Turns a failed call (its HRESULT and what was being done) into the exception that
// reaches the user; it never returns.
using AdoFailure = std::function<void(HRESULT result, const char* operation)>;

// Rows per GetRows call: large enough that the per-call cost vanishes, small enough that
// one block of VARIANTs stays in the processor's caches.
inline constexpr long kAdoBlockRows = 4096;

// Reads a whole recordset into a result set: the columns' names, types and sizes from its
// Fields, then the rows through GetRows in blocks, each block's VARIANTs converted and
// released at once. A closed recordset (a command that yields no rows) gives nullptr.
std::shared_ptr<const ResultSet> ReadRecordset(_ADORecordset* recordset, const AdoFailure& fail,
                                               long blockRows = kAdoBlockRows);

}  // namespace verlanto
