// An object is a pointer to a table of functions, and only the functions the program calls
// need a body: every other slot answers E_NOTIMPL. The slot of a method is read from the
// interface's C++ declaration (GCC's pointer to a virtual member holds 1 + its offset in
// the table), so the fakes follow the headers the program is compiled with.
#include "tests/windows/ado/FakeAdo.h"

#include <adoid.h>
#include <adoint.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace verlanto::fake {

namespace {

// Stands in slots of any signature and looks at none of their arguments, which relies on a calling
// convention where the caller clears the stack, as on x64 Windows. Out parameters stay as the
// caller left them.
HRESULT STDMETHODCALLTYPE NotImplemented() { return E_NOTIMPL; }

using VTable = std::array<void*, 200>;

// A std::array of pointers starts with indeterminate values, so the fill has to come before any
// Set: a slot left out would otherwise be a wild jump instead of E_NOTIMPL.
VTable DefaultTable() {
    VTable table;
    table.fill(reinterpret_cast<void*>(&NotImplemented));
    return table;
}

// With 8-byte pointers, a method at offset 24 in the table is held as 25: the low bit marks it as
// virtual, and (25 - 1) / 8 gives slot 3.
template <class Member>
std::size_t SlotOf(Member member) {
    struct PointerToMember {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    };
    static_assert(sizeof(Member) == sizeof(PointerToMember));
    // The language has no cast from a pointer to member to a plain struct, so the bytes are
    // copied; the assertion above guards the sizes.
    PointerToMember raw;
    std::memcpy(&raw, &member, sizeof raw);
    // A non-virtual member holds its code address here, which is even. Taking that for an offset
    // would give a meaningless slot.
    if ((raw.pointer & 1) == 0) throw std::logic_error("not a virtual member");
    const std::size_t slot = (raw.pointer - 1) / sizeof(void*);
    if (slot >= VTable().size()) throw std::logic_error("table too small");
    return slot;
}

// The cast drops the function's type, so the compiler does not compare it with the member's. Each
// lambda must repeat the interface's parameters by hand, with the object as an explicit first one.
// The unary + at the call sites turns the lambda into the plain function pointer this cast needs.
template <class Member, class Function>
void Set(VTable& table, Member member, Function function) {
    table[SlotOf(member)] = reinterpret_cast<void*>(function);
}

// The part every fake object shares: its table, its references and the log.
template <class Vtbl, class Self>
struct Object {
    // Must stay the first data member, and the fakes must have no virtual functions of their own:
    // a COM caller reads the table's address from the first word of the object.
    void* const* lpVtbl;
    // The first reference belongs to whoever receives the new object, so code that hands one out
    // does not call AddRef.
    LONG references = 1;
    // Shared with the test, which can still read the counts after the last object is gone.
    std::shared_ptr<Log> log;

    explicit Object(const VTable* table, std::shared_ptr<Log> l)
        : lpVtbl(table->data()), log(std::move(l)) {
        // Paired with the decrement in Release; a test finds a kept object by a count other than 0
        // at the end.
        ++log->liveObjects;
    }
    // Goes back through the base whose address was handed out and then down to Self, so the fake's
    // own fields can be reached from an interface pointer.
    static Self* From(void* self) { return static_cast<Self*>(reinterpret_cast<Object*>(self)); }

    // A plain increment, not an interlocked one: two threads must not change the count of one
    // object at the same time.
    static ULONG STDMETHODCALLTYPE AddRef(void* self) { return ++From(self)->references; }
    static ULONG STDMETHODCALLTYPE Release(void* self) {
        Self* object = From(self);
        // Copied to a local because the object may be gone by the time the count is returned.
        const LONG left = --object->references;
        if (left == 0) {
            // Has to come before the delete, as the log is reached through the object.
            --object->log->liveObjects;
            // Deletes through Self, not the base: there is no virtual destructor, and the derived
            // fields hold strings, vectors and shared pointers.
            delete object;
        }
        return static_cast<ULONG>(left);
    }
    // One pointer answers for all three interfaces, which also keeps the object's COM identity.
    // IDispatch is granted, but its own methods keep the default E_NOTIMPL, so late-bound calls
    // fail.
    static HRESULT Query(void* self, REFIID riid, const IID& own, void** out) {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == own) {
            AddRef(self);
            *out = self;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
};

// IUnknown's three methods come first in every interface's table.
template <class Vtbl, class Self, class Interface>
void SetUnknown(VTable& table, const IID& own) {
    // A lambda with a capture cannot become a function pointer, so the interface's ID is reached
    // through a static. Each fake type instantiates its own copy, and so they don't overwrite one
    // another. The address is kept, so the ID must live as long as the table.
    static const IID* ownId;
    ownId = &own;
    table[0] = reinterpret_cast<void*>(+[](Interface* self, REFIID riid, void** out) -> HRESULT {
        return Self::Query(self, riid, *ownId, out);
    });
    table[1] =
        reinterpret_cast<void*>(+[](Interface* self) -> ULONG { return Self::AddRef(self); });
    table[2] =
        reinterpret_cast<void*>(+[](Interface* self) -> ULONG { return Self::Release(self); });
}

// Sets the thread's error information, as a failing automation object does.
void LeaveErrorInfo(const std::wstring& description) {
    ICreateErrorInfo* create = nullptr;
    // On this path the thread keeps whatever error information it had before.
    if (FAILED(CreateErrorInfo(&create))) return;
    create->SetDescription(const_cast<wchar_t*>(description.c_str()));
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        // SetErrorInfo takes a reference of its own, so both local ones are released here.
        SetErrorInfo(0, info);
        info->Release();
    }
    create->Release();
}

// Accepts whatever oleaut32 can convert to a long, so a VT_I2 or the string "2" works, while a
// field's name fails and gives -1. With a count of 5, index 4 stays 4 and 5 becomes -1. A negative
// index passes through unchanged, so callers test for less than 0, not for -1.
VARIANT IndexArgument(VARIANT index, long count, long& out) {
    VARIANT converted;
    VariantInit(&converted);
    if (FAILED(VariantChangeType(&converted, &index, 0, VT_I4)))
        out = -1;
    else
        out = V_I4(&converted);
    if (out >= count) out = -1;
    return converted;
}

// ---- Field and Fields -------------------------------------------------------------------

struct FieldObject : Object<ADOField, FieldObject> {
    FieldSpec spec;
    FieldObject(FieldSpec s, std::shared_ptr<Log> l)
        : Object(Table(), std::move(l)), spec(std::move(s)) {}
    // Built on first use and then shared by all objects of this type. It is static because the
    // constructor needs it before the object exists. To support one more method, add a Set here.
    static const VTable* Table() {
        static const VTable table = [] {
            VTable t = DefaultTable();
            SetUnknown<ADOField, FieldObject, ADOField>(t, IID_IADOField);
            // The string is newly allocated for each call, and the caller frees it.
            Set(
                t, &ADOField::get_Name, +[](ADOField* self, BSTR* out) -> HRESULT {
                    *out = SysAllocString(From(self)->spec.name.c_str());
                    return S_OK;
                });
            Set(
                t, &ADOField::get_Type, +[](ADOField* self, DataTypeEnum* out) -> HRESULT {
                    *out = static_cast<DataTypeEnum>(From(self)->spec.adoType);
                    return S_OK;
                });
            Set(
                t, &ADOField::get_DefinedSize, +[](ADOField* self, ADO_LONGPTR* out) -> HRESULT {
                    *out = From(self)->spec.definedSize;
                    return S_OK;
                });
            // The interface returns a byte, so a larger number in the specification loses its
            // upper bits.
            Set(
                t, &ADOField::get_Precision, +[](ADOField* self, BYTE* out) -> HRESULT {
                    *out = static_cast<BYTE>(From(self)->spec.precision);
                    return S_OK;
                });
            Set(
                t, &ADOField::get_NumericScale, +[](ADOField* self, BYTE* out) -> HRESULT {
                    *out = static_cast<BYTE>(From(self)->spec.scale);
                    return S_OK;
                });
            return t;
        }();
        return &table;
    }
};

struct FieldsObject : Object<ADOFields, FieldsObject> {
    std::vector<FieldSpec> fields;
    FieldsObject(std::vector<FieldSpec> f, std::shared_ptr<Log> l)
        : Object(Table(), std::move(l)), fields(std::move(f)) {}
    static const VTable* Table() {
        static const VTable table = [] {
            VTable t = DefaultTable();
            SetUnknown<ADOFields, FieldsObject, ADOFields>(t, IID_IADOFields);
            Set(
                t, &ADOFields::get_Count, +[](ADOFields* self, long* out) -> HRESULT {
                    *out = static_cast<long>(From(self)->fields.size());
                    return S_OK;
                });
            // Each call makes a new object, so asking twice for the same index gives two pointers,
            // each to be released. On a bad index the out parameter is not written.
            Set(
                t, &ADOFields::get_Item,
                +[](ADOFields* self, VARIANT index, ADOField** out) -> HRESULT {
                    FieldsObject* object = From(self);
                    long i = -1;
                    IndexArgument(index, static_cast<long>(object->fields.size()), i);
                    if (i < 0) return E_INVALIDARG;
                    *out = reinterpret_cast<ADOField*>(
                        new FieldObject(object->fields[static_cast<std::size_t>(i)], object->log));
                    return S_OK;
                });
            return t;
        }();
        return &table;
    }
};

// ---- Recordset --------------------------------------------------------------------------

struct RecordsetObject : Object<_ADORecordset, RecordsetObject> {
    TableSpec spec;
    // Rows already handed out by GetRows, which get_EOF compares with the row total.
    long position = 0;
    RecordsetObject(TableSpec s, std::shared_ptr<Log> l)
        : Object(Table(), std::move(l)), spec(std::move(s)) {}

    // Answers with a two-dimensional array of VARIANTs, fields first and rows second, and moves
    // the position on past the rows returned.
    HRESULT GetRows(long rows, VARIANT* out) {
        // Counted before the check below, so the call to fail is numbered from 1, and 0 fails
        // none. The count lives in the log: recordsets sharing a log share the numbering.
        ++log->getRowsCalls;
        log->requestedRows.push_back(rows);
        if (spec.failAtGetRowsCall == log->getRowsCalls) {
            if (!spec.failureInfo.empty()) LeaveErrorInfo(spec.failureInfo);
            // The position has not moved, so a later call would start at the same row.
            return spec.failure;
        }
        const long left = spec.rows - position;
        // A negative number asks for all remaining rows. With 10 rows and position 8, a request
        // for 5 gives 2; at the end the count is 0.
        const long count = rows < 0 ? left : std::min(rows, left);
        const long fields = static_cast<long>(spec.fields.size());
        // The first bound is the dimension that varies fastest in memory, so the fields of one row
        // lie side by side.
        SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(fields), 0},
                                    {static_cast<ULONG>(count), 0}};
        SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
        if (!array) return E_OUTOFMEMORY;
        // Writes into the array's memory instead of calling oleaut32 per cell. With 5 fields,
        // field 3 of row 2 is cell 2 * 5 + 3 = 13, the same place that index {3, 2} reaches in the
        // other branch.
        if (spec.directFill) {
            VARIANT* cells = nullptr;
            SafeArrayAccessData(array, reinterpret_cast<void**>(&cells));
            for (long r = 0; r < count; ++r)
                for (long f = 0; f < fields; ++f)
                    spec.cell(position + r, f, &cells[r * fields + f]);
            SafeArrayUnaccessData(array);
        } else {
            // Element by element through oleaut32, by (field, row) as a script addresses
            // GetRows' answer: this is the layout the program must read.
            for (long r = 0; r < count; ++r) {
                for (long f = 0; f < fields; ++f) {
                    VARIANT cell;
                    VariantInit(&cell);
                    spec.cell(position + r, f, &cell);
                    LONG index[2] = {f, r};
                    const HRESULT hr = SafeArrayPutElement(array, index, &cell);
                    // SafeArrayPutElement stores a copy, so the local cell and its string are
                    // freed here, before the result is checked, to cover the failing path too.
                    VariantClear(&cell);
                    if (FAILED(hr)) {
                        SafeArrayDestroy(array);
                        return hr;
                    }
                }
            }
        }
        position += count;
        // Initialises without clearing, so a value the caller left in the variant is overwritten,
        // not freed. The array then belongs to the caller.
        VariantInit(out);
        V_VT(out) = VT_ARRAY | VT_VARIANT;
        V_ARRAY(out) = array;
        return S_OK;
    }

    static const VTable* Table() {
        static const VTable table = [] {
            VTable t = DefaultTable();
            SetUnknown<_ADORecordset, RecordsetObject, _ADORecordset>(t, IID_IADORecordset);
            // Depends on the specification alone; calling Close does not change the answer.
            Set(
                t, &_ADORecordset::get_State, +[](_ADORecordset* self, LONG* out) -> HRESULT {
                    *out = From(self)->spec.closed ? adStateClosed : adStateOpen;
                    return S_OK;
                });
            Set(
                t, &_ADORecordset::get_Fields,
                +[](_ADORecordset* self, ADOFields** out) -> HRESULT {
                    RecordsetObject* object = From(self);
                    *out = reinterpret_cast<ADOFields*>(
                        new FieldsObject(object->spec.fields, object->log));
                    return S_OK;
                });
            Set(
                t, &_ADORecordset::get_EOF, +[](_ADORecordset* self, VARIANT_BOOL* out) -> HRESULT {
                    RecordsetObject* object = From(self);
                    *out = object->position >= object->spec.rows ? VARIANT_TRUE : VARIANT_FALSE;
                    return S_OK;
                });
            // The total number of rows, however many have been read.
            Set(
                t, &_ADORecordset::get_RecordCount,
                +[](_ADORecordset* self, ADO_LONGPTR* out) -> HRESULT {
                    *out = From(self)->spec.rows;
                    return S_OK;
                });
            // The start and field-list arguments are ignored: reading goes on from the current
            // position with all fields.
            Set(
                t, &_ADORecordset::GetRows,
                +[](_ADORecordset* self, long rows, VARIANT, VARIANT, VARIANT* out) -> HRESULT {
                    return From(self)->GetRows(rows, out);
                });
            // Counts the call and leaves the rows and the position as they are. Connections add to
            // the same counter.
            Set(
                t, &_ADORecordset::Close, +[](_ADORecordset* self) -> HRESULT {
                    ++From(self)->log->closeCalls;
                    return S_OK;
                });
            return t;
        }();
        return &table;
    }
};

// ---- Error and Errors -------------------------------------------------------------------

struct ErrorObject : Object<ADOError, ErrorObject> {
    std::wstring description;
    ErrorObject(std::wstring d, std::shared_ptr<Log> l)
        : Object(Table(), std::move(l)), description(std::move(d)) {}
    static const VTable* Table() {
        static const VTable table = [] {
            VTable t = DefaultTable();
            SetUnknown<ADOError, ErrorObject, ADOError>(t, IID_IADOError);
            Set(
                t, &ADOError::get_Description, +[](ADOError* self, BSTR* out) -> HRESULT {
                    *out = SysAllocString(From(self)->description.c_str());
                    return S_OK;
                });
            return t;
        }();
        return &table;
    }
};

using ErrorList = std::shared_ptr<std::vector<std::wstring>>;

// A view of its connection's collection.
struct ErrorsObject : Object<ADOErrors, ErrorsObject> {
    // Shared with the connection, so Clear empties the connection's own list as well, and this
    // view stays usable after the connection is released.
    ErrorList list;
    ErrorsObject(ErrorList e, std::shared_ptr<Log> l)
        : Object(Table(), std::move(l)), list(std::move(e)) {}
    static const VTable* Table() {
        static const VTable table = [] {
            VTable t = DefaultTable();
            SetUnknown<ADOErrors, ErrorsObject, ADOErrors>(t, IID_IADOErrors);
            Set(
                t, &ADOErrors::get_Count, +[](ADOErrors* self, long* out) -> HRESULT {
                    *out = static_cast<long>(From(self)->list->size());
                    return S_OK;
                });
            Set(
                t, &ADOErrors::Clear, +[](ADOErrors* self) -> HRESULT {
                    ErrorsObject* object = From(self);
                    object->list->clear();
                    ++object->log->errorsCleared;
                    return S_OK;
                });
            // The error object copies its text, so it survives a later Clear.
            Set(
                t, &ADOErrors::get_Item,
                +[](ADOErrors* self, VARIANT index, ADOError** out) -> HRESULT {
                    ErrorsObject* object = From(self);
                    long i = -1;
                    IndexArgument(index, static_cast<long>(object->list->size()), i);
                    if (i < 0) return E_INVALIDARG;
                    *out = reinterpret_cast<ADOError*>(
                        new ErrorObject((*object->list)[static_cast<std::size_t>(i)], object->log));
                    return S_OK;
                });
            return t;
        }();
        return &table;
    }
};

// ---- Connection -------------------------------------------------------------------------

struct ConnectionObject : Object<_ADOConnection, ConnectionObject> {
    ConnectionSpec spec;
    // Must stay declared after spec: members are initialised in declaration order, and the
    // constructor fills this list from spec.earlierErrors.
    ErrorList errors;
    ConnectionObject(ConnectionSpec s, std::shared_ptr<Log> l)
        : Object(Table(), std::move(l)),
          spec(std::move(s)),
          errors(std::make_shared<std::vector<std::wstring>>(spec.earlierErrors)) {}

    // New errors replace the earlier ones: {"A"} followed by a failure with {"B"} leaves {"B"}.
    // With no errors specified, {"A"} stays, as a stale entry the program could meet. The vector
    // is assigned in place, so views already handed out see the change.
    HRESULT Fail(HRESULT result) {
        if (!spec.errors.empty()) *errors = spec.errors;
        if (!spec.errorInfo.empty()) LeaveErrorInfo(spec.errorInfo);
        return result;
    }
    static const VTable* Table() {
        static const VTable table = [] {
            VTable t = DefaultTable();
            SetUnknown<_ADOConnection, ConnectionObject, _ADOConnection>(t, IID_IADOConnection);
            Set(
                t, &_ADOConnection::put_CursorLocation,
                +[](_ADOConnection* self, CursorLocationEnum location) -> HRESULT {
                    From(self)->log->cursorLocation = location;
                    return S_OK;
                });
            Set(
                t, &_ADOConnection::Open,
                +[](_ADOConnection* self, BSTR text, BSTR, BSTR, long) -> HRESULT {
                    ConnectionObject* object = From(self);
                    // Recorded before the result is decided, so a failing Open is logged too. The
                    // length comes from the BSTR, which keeps embedded nulls, and a null BSTR
                    // counts as empty.
                    object->log->openedWith = text ? std::wstring(text, SysStringLen(text)) : L"";
                    if (FAILED(object->spec.openResult))
                        return object->Fail(object->spec.openResult);
                    return S_OK;
                });
            Set(
                t, &_ADOConnection::Execute,
                +[](_ADOConnection* self, BSTR text, VARIANT*, long options,
                    _ADORecordset** out) -> HRESULT {
                    ConnectionObject* object = From(self);
                    object->log->executed = text ? std::wstring(text, SysStringLen(text)) : L"";
                    object->log->executeOptions = options;
                    // Lets a test see on which thread each command ran, failed ones included.
                    object->log->executeThreads.push_back(GetCurrentThreadId());
                    *out = nullptr;
                    // The out pointer is already null here, so a failing command leaves the caller
                    // no recordset to release.
                    if (FAILED(object->spec.executeResult))
                        return object->Fail(object->spec.executeResult);
                    *out = reinterpret_cast<_ADORecordset*>(new RecordsetObject(
                        object->spec.answer
                            ? object->spec.answer(object->log->openedWith, object->log->executed)
                            : object->spec.table,
                        object->log));
                    return S_OK;
                });
            // Each call makes a new view onto the same list, with one reference for the caller.
            Set(
                t, &_ADOConnection::get_Errors,
                +[](_ADOConnection* self, ADOErrors** out) -> HRESULT {
                    ConnectionObject* object = From(self);
                    *out =
                        reinterpret_cast<ADOErrors*>(new ErrorsObject(object->errors, object->log));
                    return S_OK;
                });
            Set(
                t, &_ADOConnection::Close, +[](_ADOConnection* self) -> HRESULT {
                    ++From(self)->log->closeCalls;
                    return S_OK;
                });
            return t;
        }();
        return &table;
    }
};

}  // namespace

// The caller owns the one reference. The result can be used as an IUnknown because the object
// starts with its table pointer and that table starts with IUnknown's methods.
IUnknown* CreateRecordset(TableSpec spec, std::shared_ptr<Log> log) {
    return reinterpret_cast<IUnknown*>(new RecordsetObject(std::move(spec), std::move(log)));
}

// Ownership is as for CreateRecordset. Recordsets that Execute creates write to the same log, so
// its live count covers them as well.
IUnknown* CreateConnection(ConnectionSpec spec, std::shared_ptr<Log> log) {
    return reinterpret_cast<IUnknown*>(new ConnectionObject(std::move(spec), std::move(log)));
}

}  // namespace verlanto::fake
