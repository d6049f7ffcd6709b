// An automation server that answers as Excel's Application object does for the calls the
// export makes, and writes every call it receives, one line each, to the file named by
// VERLANTO_EXCEL_LOG. With VERLANTO_EXCEL_FAIL_AT=n the n-th call fails as a refused
// automation call does; with "n+" that call and every later one fail, as when the user
// closed Excel. With VERLANTO_EXCEL_BUSY=n:k the n-th call is rejected k times as a busy
// Excel rejects a call (RPC_E_CALL_REJECTED, writing "busy") before it is taken; with
// "n:*" every call from the n-th on is. Registered in the test's Wine prefix as
// "Excel.Application", in process (this file as a DLL) or out of process (built with
// VERLANTO_LOCAL_SERVER: a program that COM starts, which ends once the client let go of its last
// object and writes "started" and "ended" to the file named by VERLANTO_EXCEL_SERVERS).
#include <windows.h>
#include <oaidl.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace {

// Counts the instances of Object alive. The constructor and destructor keep it. DllCanUnloadNow
// and the local server's message loop read it to tell whether a client still holds something.
std::atomic<long> objects{0};
// Calls taken since the last CreateInstance, so the first call is number 1. A call rejected as
// busy is not counted, but a refused one is.
long calls = 0;
// Rejections since the last CreateInstance, summed over all calls rather than kept per call.
long busyRejections = 0;
// Set by the out-of-process server: the last object gone ends it.
void (*lastObjectGone)() = nullptr;

// Gives an empty string for a variable that is unset, empty or too long. For a value that does not
// fit, the API returns the size needed, which is 1024 or more, so the upper bound catches it.
std::wstring Environment(const wchar_t* name) {
    wchar_t buffer[1024];
    const DWORD length = GetEnvironmentVariableW(name, buffer, 1024);
    return length > 0 && length < 1024 ? std::wstring(buffer, length) : std::wstring();
}

// Does nothing when the variable is not set. The file is opened and closed for each line, so a
// line is in the file by the time the call it describes returns, and the append access puts it
// after what other writers left there.
void Log(const std::wstring& line, const wchar_t* fileVariable = L"VERLANTO_EXCEL_LOG") {
    const std::wstring file = Environment(fileVariable);
    if (file.empty()) return;
    const std::wstring text = line + L"\n";
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), size,
                        nullptr, nullptr);
    const HANDLE handle =
        CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(handle);
}

// True when this call is the one to refuse.
bool Refuse(EXCEPINFO* exception) {
    // Counted before the setting is read, so the numbering is the same with and without a failure
    // asked for.
    ++calls;
    const std::wstring failAt = Environment(L"VERLANTO_EXCEL_FAIL_AT");
    if (failAt.empty()) return false;
    // stol stops at the "+", so "3+" gives 3. It throws on text that does not begin with a number.
    // With "3" only call 3 is refused, with "3+" calls 3, 4, 5 and so on.
    const long first = std::stol(failAt);
    const bool onwards = failAt.back() == L'+';
    if (calls != first && !(onwards && calls > first)) return false;
    Log(L"refused");
    // A caller may pass no EXCEPINFO. When it does pass one, the strings allocated here become the
    // caller's to free.
    if (exception) {
        *exception = EXCEPINFO{};
        exception->scode = RPC_E_DISCONNECTED;
        exception->bstrSource = SysAllocString(L"Microsoft Excel");
        exception->bstrDescription =
            SysAllocString(L"The object invoked has disconnected from its clients.");
    }
    return true;
}

// True when Excel is to be busy for this call.
bool RejectAsBusy() {
    const std::wstring busy = Environment(L"VERLANTO_EXCEL_BUSY");
    const std::size_t colon = busy.find(L':');
    if (busy.empty() || colon == std::wstring::npos) return false;
    // The call is not counted yet, so calls + 1 is the number it would get. With "2:3" and one
    // call taken, the next attempts are rejected three times while calls stays 1. The fourth
    // attempt is then taken as call 2, and later calls pass because the rejections are used up.
    if (calls + 1 < std::stol(busy.substr(0, colon))) return false;
    const std::wstring times = busy.substr(colon + 1);
    // The star is compared first because stol would throw on it.
    if (times != L"*" && busyRejections >= std::stol(times)) return false;
    ++busyRejections;
    Log(L"busy");
    return true;
}

// Turns a column number counted from 1 into letters, last letter first. There is no letter for
// zero, hence the column - 1: 26 gives "Z", and 28 gives "B" and then "A" in front, "AB". Zero or
// less gives an empty string.
std::wstring Column(int column) {
    std::wstring letters;
    for (; column > 0; column = (column - 1) / 26)
        letters.insert(letters.begin(), wchar_t(L'A' + (column - 1) % 26));
    return letters;
}

// These numbers link GetIDsOfNames to Invoke. A caller that passes numbers without asking for them
// by name depends on these exact values.
enum Id : DISPID {
    kWorkbooks = 1,
    kAdd = 2,
    kActiveCell = 3,
    kRange = 4,
    kVisible = 5,
    kValue = 6,
    kResize = 256,
    kNext = 502
};

// A block's values as "{"a", "b"; "c", ""}", rows apart by ";", a cell never given as
// "empty"; or what is wrong with them.
std::wstring BlockText(VARIANT& values, int rows, int columns) {
    // The type must match exactly, so an array of strings or a VARIANT by reference is reported
    // too. The complaint is returned as text and ends up in the log line in place of the values.
    if (V_VT(&values) != (VT_ARRAY | VT_VARIANT)) return L"not an array of VARIANTs";
    SAFEARRAY* array = V_ARRAY(&values);
    if (SafeArrayGetDim(array) != 2) return L"not 2-D";
    LONG lower[2], upper[2];
    for (UINT d = 0; d < 2; ++d) {
        // The API counts dimensions from 1. The first holds the rows, the second the columns.
        SafeArrayGetLBound(array, d + 1, &lower[d]);
        SafeArrayGetUBound(array, d + 1, &upper[d]);
    }
    // Sizes come from both bounds, so an array from 0 to 2 and one from 1 to 3 both count as three
    // rows.
    if (upper[0] - lower[0] + 1 != rows || upper[1] - lower[1] + 1 != columns)
        return L"a block of another size";
    std::wstring text = L"{";
    for (LONG r = lower[0]; r <= upper[0]; ++r) {
        if (r > lower[0]) text += L"; ";
        for (LONG c = lower[1]; c <= upper[1]; ++c) {
            if (c > lower[1]) text += L", ";
            LONG index[2] = {r, c};
            VARIANT cell;
            VariantInit(&cell);
            // This gives a copy of the element, including its string, which is why the cell is
            // cleared at the end of each round.
            SafeArrayGetElement(array, index, &cell);
            if (V_VT(&cell) == VT_BSTR)
                text += L"\"" + std::wstring(V_BSTR(&cell), SysStringLen(V_BSTR(&cell))) + L"\"";
            else
                text +=
                    V_VT(&cell) == VT_EMPTY ? L"empty" : L"type " + std::to_wstring(V_VT(&cell));
            VariantClear(&cell);
        }
    }
    return text + L"}";
}

// "B7" or "B7:D9": the first cell and the size.
void ParseAddress(const std::wstring& address, int& row, int& column, int& rows, int& columns) {
    const auto cell = [](const std::wstring& text, int& r, int& c) {
        // The reverse of Column: "AB12" gives 1 * 26 + 2 = 28 for the column and 12 for the row.
        // Only capital letters are read, and stoi throws when no number follows them.
        c = 0;
        std::size_t i = 0;
        for (; i < text.size() && text[i] >= L'A' && text[i] <= L'Z'; ++i)
            c = c * 26 + (text[i] - L'A' + 1);
        r = std::stoi(text.substr(i));
    };
    const std::size_t colon = address.find(L':');
    // Without a colon, find returns npos and substr yields the whole address.
    cell(address.substr(0, colon), row, column);
    rows = columns = 1;
    if (colon != std::wstring::npos) {
        int lastRow = 0, lastColumn = 0;
        cell(address.substr(colon + 1), lastRow, lastColumn);
        // Both corners belong to the block: "B7:D9" gives 9 - 7 + 1 = 3 rows and 4 - 2 + 1 = 3
        // columns.
        rows = lastRow - row + 1;
        columns = lastColumn - column + 1;
    }
}

// One class plays every object of the model, and kind_ decides which calls Invoke accepts.
// Position and size matter only to a Range. A new object starts with one reference, which belongs
// to whoever created it and must be handed on or released.
class Object : public IDispatch {
  public:
    enum class Kind { Application, Workbooks, Workbook, Range };
    Object(Kind kind, int row = 1, int column = 1, int rows = 1, int columns = 1)
        : kind_(kind), row_(row), column_(column), rows_(rows), columns_(columns) {
        ++objects;
    }
    virtual ~Object() {
        // The callback is set only in the local server. In the DLL it stays null.
        if (--objects == 0 && lastObjectGone != nullptr) lastObjectGone();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            AddRef();
            *out = static_cast<IDispatch*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because the members are gone after the delete.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        static const std::pair<const wchar_t*, DISPID> known[] = {
            {L"Workbooks", kWorkbooks}, {L"Add", kAdd},         {L"ActiveCell", kActiveCell},
            {L"Range", kRange},         {L"Visible", kVisible}, {L"Value", kValue},
            {L"Resize", kResize},       {L"Next", kNext}};
        // Names are compared without regard to case. The first unknown name ends the lookup,
        // leaving the ids after it unwritten.
        for (UINT i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            for (const auto& [name, id] : known)
                if (lstrcmpiW(names[i], name) == 0) ids[i] = id;
            if (ids[i] == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID lcid, WORD flags,
                                     DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                                     UINT*) override {
        // The busy check must come before Refuse, which counts the call: a client's retry of a
        // rejected call then keeps the same number.
        if (RejectAsBusy()) return RPC_E_CALL_REJECTED;
        if (Refuse(exception)) return DISP_E_EXCEPTION;
        std::wstring here = Column(column_) + std::to_wstring(row_);
        // Used in the log lines. Column 2, row 7 with three rows and three columns reads "B7:D9".
        // A plain cell reads "B7", while a one-cell block reads "B7:B7".
        if (rows_ > 1 || columns_ > 1 || (kind_ == Kind::Range && block_)) {
            here += L":" + Column(column_ + columns_ - 1) + std::to_wstring(row_ + rows_ - 1);
        }
        // Passes the object's first reference to the caller through the result. When the caller
        // wants no result, that reference is dropped, which destroys the object.
        auto give = [&](Object* object) {
            if (result) {
                VariantInit(result);
                V_VT(result) = VT_DISPATCH;
                V_DISPATCH(result) = object;
            } else {
                object->Release();
            }
            return S_OK;
        };
        const UINT count = parameters ? parameters->cArgs : 0;
        switch (kind_) {
            case Kind::Application:
                if (id == kWorkbooks && count == 0) {
                    Log(L"Application.Workbooks");
                    return give(new Object(Kind::Workbooks));
                }
                if (id == kActiveCell && count == 0) {
                    Log(L"Application.ActiveCell");
                    return give(new Object(Kind::Range, 1, 1));
                }
                if (id == kRange && count == 1 && V_VT(&parameters->rgvarg[0]) == VT_BSTR) {
                    const std::wstring address = V_BSTR(&parameters->rgvarg[0]);
                    Log(L"Application.Range(" + address + L")");
                    int row = 0, column = 0, rows = 0, columns = 0;
                    ParseAddress(address, row, column, rows, columns);
                    auto* range = new Object(Kind::Range, row, column, rows, columns);
                    // Kept apart from the size, since "A1" and "A1:A1" both parse to one row and
                    // one column.
                    range->block_ = address.find(L':') != std::wstring::npos;
                    return give(range);
                }
                if (id == kVisible && (flags & DISPATCH_PROPERTYPUT) && count == 1 &&
                    V_VT(&parameters->rgvarg[0]) == VT_BOOL) {
                    Log(L"Application.Visible(lcid " + std::to_wstring(lcid) + L", " +
                        (V_BOOL(&parameters->rgvarg[0]) ? L"true" : L"false") + L")");
                    return S_OK;
                }
                break;
            case Kind::Workbooks:
                if (id == kAdd && count == 1) {
                    Log(L"Workbooks.Add(Template " +
                        std::wstring(V_VT(&parameters->rgvarg[0]) == VT_NULL ? L"null" : L"given") +
                        L", lcid " + std::to_wstring(lcid) + L")");
                    return give(new Object(Kind::Workbook));
                }
                break;
            case Kind::Range:
                // Arguments arrive in reverse order, so rgvarg[1] is the property's own parameter
                // and rgvarg[0] the new value. A property put must also name that value with
                // DISPID_PROPERTYPUT.
                if (id == kValue && (flags & DISPATCH_PROPERTYPUT) && count == 2 &&
                    parameters->cNamedArgs == 1 &&
                    parameters->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT &&
                    V_VT(&parameters->rgvarg[1]) == VT_I4 &&
                    V_VT(&parameters->rgvarg[0]) == VT_BSTR) {
                    Log(here + L".Value(" + std::to_wstring(V_I4(&parameters->rgvarg[1])) +
                        L", \"" + V_BSTR(&parameters->rgvarg[0]) + L"\")");
                    return S_OK;
                }
                // Any array is let in here, whatever its elements, so that BlockText can log what
                // is wrong with it.
                if (id == kValue && (flags & DISPATCH_PROPERTYPUT) && count == 2 &&
                    parameters->cNamedArgs == 1 &&
                    parameters->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT &&
                    V_VT(&parameters->rgvarg[1]) == VT_I4 &&
                    (V_VT(&parameters->rgvarg[0]) & VT_ARRAY)) {
                    Log(here + L".Value(" + std::to_wstring(V_I4(&parameters->rgvarg[1])) + L", " +
                        BlockText(parameters->rgvarg[0], rows_, columns_) + L")");
                    return S_OK;
                }
                if (id == kResize && count == 2 && V_VT(&parameters->rgvarg[1]) == VT_I4 &&
                    V_VT(&parameters->rgvarg[0]) == VT_I4) {
                    // The reverse order again: Resize(3, 2) arrives with 3 in rgvarg[1] and 2 in
                    // rgvarg[0]. The top left cell stays where it is.
                    const int rows = V_I4(&parameters->rgvarg[1]);
                    const int columns = V_I4(&parameters->rgvarg[0]);
                    Log(here + L".Resize(" + std::to_wstring(rows) + L", " +
                        std::to_wstring(columns) + L")");
                    auto* range = new Object(Kind::Range, row_, column_, rows, columns);
                    range->block_ = true;
                    return give(range);
                }
                if (id == kNext && count == 0) {
                    Log(here + L".Next");
                    // The result is a single cell one column right of the range's first cell: B7
                    // leads to C7.
                    return give(new Object(Kind::Range, row_, column_ + 1));
                }
                break;
            default:
                break;
        }
        // Reached by a Workbook for every call, and by the others when the id, flags, argument
        // count or types do not match. The call has already been counted.
        Log(L"unexpected call " + std::to_wstring(id));
        return DISP_E_MEMBERNOTFOUND;
    }

    bool block_ = false;  // named by a block's address: "A1:A1" as well

  private:
    Kind kind_;
    int row_, column_, rows_, columns_;
    std::atomic<ULONG> references_{1};
};

// The one instance is static and never deleted, so the reference counts are fixed and
// QueryInterface adds none.
class Factory : public IClassFactory {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        // Each new Application starts the numbering again, so the failure and busy settings apply
        // afresh to every connection.
        calls = 0;
        busyRejections = 0;
        Log(L"connect");
        auto* application = new Object(Object::Kind::Application);
        const HRESULT hr = application->QueryInterface(riid, out);
        // Drops the creator's reference. If the interface was refused, this destroys the object.
        application->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory factory;

}  // namespace

#ifdef VERLANTO_LOCAL_SERVER

// The thread is a single-threaded apartment, so COM delivers the client's calls through the
// message loop below.
int main() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    Log(L"started", L"VERLANTO_EXCEL_SERVERS");
    // Set before the class is registered, so that it is in place for the first object.
    // PostQuitMessage acts on the calling thread's queue, which the apartment makes this one.
    lastObjectGone = [] { PostQuitMessage(0); };
    CLSID excel{};
    CLSIDFromString(L"{00024500-0000-0000-C000-000000000046}", &excel);
    DWORD cookie = 0;
    // One client per server, as each export starts its own: no client meets a server
    // that is ending.
    if (SUCCEEDED(CoRegisterClassObject(excel, &factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE,
                                        &cookie))) {
        // A server that nobody connects to ends as well.
        SetTimer(nullptr, 0, 30000, nullptr);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            // The timer belongs to no window and fires every 30 seconds. It ends the loop only
            // while no object is alive, so a connected client can take longer.
            if (message.message == WM_TIMER && message.hwnd == nullptr && objects == 0) break;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        CoRevokeClassObject(cookie);
    }
    CoUninitialize();
    Log(L"ended", L"VERLANTO_EXCEL_SERVERS");
    return 0;
}

#else

// The class asked for is not looked at: any class ID gets the same factory.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    DllGetClassObject(REFCLSID, REFIID riid, void** out) {
    return factory.QueryInterface(riid, out);
}

// Only objects count here. A client holding just the factory does not keep the DLL loaded.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return objects == 0 ? S_OK : S_FALSE;
}

// Objects alive in the server: the client must have released every one.
extern "C" __declspec(dllexport) long VerlantoExcelTestObjects() { return objects; }

#endif
