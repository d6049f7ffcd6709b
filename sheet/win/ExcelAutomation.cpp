/*
 * Drives Excel through late-bound COM calls, gathering cell texts in memory so that many rows
 * cross to Excel in one put. Connect attaches to a running Excel or starts one; ActiveCell and
 * Range open a block or extend it, Put stores texts in it, and Flush sends it as one array. A
 * block goes out when ActiveCell or Range has to start another, or when Visible is called, so
 * Visible must come after the last cell and before Disconnect, which drops what is still gathered.
 * Calls that Excel turns away because it is busy are repeated until busyWait_ has passed.
 */
#include "sheet/win/ExcelAutomation.h"

#include <algorithm>
#include <exception>
#include <new>
#include <vector>

#include "datasource/Errors.h"
#include "datasource/Value.h"
#include "platform/win/Com.h"
#include "platform/win/WideText.h"

namespace verlanto {

namespace {

// Excel's dispatch ids that the export's calls rely on.
constexpr DISPID kValue = 6;

using Milliseconds = std::chrono::milliseconds;

bool Busy(HRESULT hr) { return hr == RPC_E_CALL_REJECTED || hr == RPC_E_SERVERCALL_RETRYLATER; }

// Picks the most telling text there is: Excel's own description, then the advice for a busy Excel,
// then the text of the result code. The wait is quoted in whole seconds from one second up, so
// 1500 ms reads "1 s" and 500 ms reads "500 ms".
[[noreturn]] void Fail(HRESULT hr, const EXCEPINFO& exception, const char* call,
                       Milliseconds busy) {
    std::string text;
    if (exception.bstrDescription) {
        text = Utf8FromWide(exception.bstrDescription, SysStringLen(exception.bstrDescription));
    }
    if (text.empty() && Busy(hr)) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(busy).count();
        text =
            "Excel was busy and did not accept the call within " +
            (seconds >= 1 ? std::to_string(seconds) + " s" : std::to_string(busy.count()) + " ms") +
            ". Close any dialog box open in Excel, finish editing its cell, and export "
            "again. (" +
            ResultCodeText(hr) + ")";
    }
    // With an exception, hr itself may be only the general DISP_E_EXCEPTION; a failing scode tells
    // the actual cause.
    if (text.empty()) text = ResultCodeText(FAILED(exception.scode) ? exception.scode : hr);
    throw EOleException("Excel: " + std::string(call) + " failed: " + text);
}

// Makes `call` (a cross-process call answering an HRESULT) until Excel accepts it or
// the busy wait has passed. A call Excel rejected did not run there, so it can be made
// again. Where COM already retried it through the message filter, this waits no longer.
template <class Call>
HRESULT WhileBusy(Milliseconds wait, Call call) {
    // The deadline is tested after a call, so even a wait of zero makes the call once.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const HRESULT hr = call();
        if (!Busy(hr)) return hr;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return hr;
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - now);
        // Sleeps at most 100 ms and no longer than the time left: with 40 ms to go it sleeps 40,
        // then tries again.
        Sleep(static_cast<DWORD>(std::min<Milliseconds::rep>(left.count(), 100)));
    }
}

// Looks the member up by name in the object itself, which is the first of two calls for each
// late-bound use. Excel can be busy here too, so the lookup has the same retry as the call that
// follows. The cast is needed because GetIDsOfNames takes a non-const pointer, though it only
// reads the name.
DISPID IdOf(IDispatch* object, const wchar_t* name, Milliseconds busy) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    const HRESULT hr = WhileBusy(
        busy, [&] { return object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id); });
    if (FAILED(hr)) {
        EXCEPINFO none{};
        Fail(hr, none, Utf8FromWide(name).c_str(), busy);
    }
    return id;
}

// One late-bound call. `arguments` are in Excel's order; a put passes the value last.
void Call(IDispatch* object, DISPID id, WORD kind, std::vector<VARIANT> arguments, VARIANT* result,
          LCID lcid, const char* what, Milliseconds busy) {
    // DISPPARAMS holds its arguments last to first. For a put this moves the value to index 0,
    // where the single named argument DISPID_PROPERTYPUT expects it. The VARIANTs are copied bit
    // for bit, so the caller still owns their contents and must keep them alive until the call
    // returns.
    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    DISPPARAMS parameters{};
    DISPID named = DISPID_PROPERTYPUT;
    parameters.cArgs = static_cast<UINT>(reversed.size());
    parameters.rgvarg = reversed.empty() ? nullptr : reversed.data();
    if (kind == DISPATCH_PROPERTYPUT) {
        parameters.cNamedArgs = 1;
        parameters.rgdispidNamedArgs = &named;
    }
    EXCEPINFO exception{};
    const auto free = [&] {
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
        exception = EXCEPINFO{};
    };
    const HRESULT hr = WhileBusy(busy, [&] {
        // Each attempt starts with an empty EXCEPINFO; strings left by a rejected attempt would
        // otherwise leak when Invoke fills it again.
        free();
        UINT wrongArgument = 0;
        return object->Invoke(id, IID_NULL, lcid, kind, &parameters, result, &exception,
                              &wrongArgument);
    });
    if (FAILED(hr)) {
        try {
            Fail(hr, exception, what, busy);
        } catch (...) {
            // The strings can go only now, because Fail reads the description while it builds its
            // message.
            free();
            throw;
        }
    }
}

// Gets an object from a property or a method. Both flags are passed because a late-bound property
// with arguments, such as Range or Resize, looks the same as a method call. An answer that is not
// an object, or is a null one, is raised as a type mismatch, so callers need no null check.
ComPtr<IDispatch> GetDispatch(IDispatch* object, DISPID id, std::vector<VARIANT> arguments,
                              const char* what, Milliseconds busy) {
    ScopedVariant result;
    Call(object, id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, std::move(arguments), result.Out(), 0,
         what, busy);
    if (V_VT(&result.Get()) != VT_DISPATCH || V_DISPATCH(&result.Get()) == nullptr) {
        EXCEPINFO none{};
        Fail(DISP_E_TYPEMISMATCH, none, what, busy);
    }
    IDispatch* dispatch = V_DISPATCH(&result.Get());
    // The variant keeps its own reference, so the pointer handed out needs one more to outlive it.
    dispatch->AddRef();
    return ComPtr<IDispatch>(dispatch);
}

// Borrows the string without copying it: the Bstr must outlive the call, and the VARIANT must not
// be cleared.
VARIANT TextArgument(const Bstr& text) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = text.Get();
    return v;
}

// Base 26 without a zero digit, hence the column - 1 at each step: 26 gives "Z", and 28 gives "B",
// then 27 / 26 = 1 gives "A" in front, so "AB". Column 0 gives an empty text.
std::string ColumnLetters(std::size_t column) {  // 1-based
    std::string letters;
    for (; column > 0; column = (column - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (column - 1) % 26));
    return letters;
}

// The row of an address "A<row>", the first cell of a row; 0 for any other address.
std::int64_t RowOfColumnA(const std::string& address) {
    // At most 11 digits pass, so the sum below cannot overflow 64 bits. "A12" gives 12, while
    // "B1", "AA1" and "A1:B2" all end as 0.
    if (address.size() < 2 || address.size() > 12 || address[0] != 'A') return 0;
    std::int64_t row = 0;
    for (std::size_t i = 1; i < address.size(); ++i) {
        if (address[i] < '0' || address[i] > '9') return 0;
        row = row * 10 + (address[i] - '0');
    }
    return row;
}

// The texts of a block as Excel takes a block's values: a 2-D array of VARIANTs,
// (row, column) from 1, cells given no text left empty.
void FillArray(VARIANT& out, const std::vector<std::vector<std::wstring>>& rows,
               std::size_t width) {
    // Rows are the first dimension and columns the second, each counted from 1. SafeArrayCreate
    // zeroes the elements, so the cells past the end of a shorter row remain VT_EMPTY.
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rows.size()), 1},
                                {static_cast<ULONG>(width), 1}};
    SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
    if (array == nullptr) throw std::bad_alloc();
    V_VT(&out) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(&out) = array;  // the caller's VARIANT owns it from here
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) throw std::bad_alloc();
    // The leftmost index (the row) varies fastest.
    auto* cells = static_cast<VARIANT*>(data);
    bool allocated = true;
    for (std::size_t r = 0; r < rows.size() && allocated; ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            // With 3 rows, the cell at r = 1, c = 2 is element 1 + 2 * 3 = 7.
            VARIANT& cell = cells[r + c * rows.size()];
            const std::wstring& text = rows[r][c];
            V_VT(&cell) = VT_BSTR;
            V_BSTR(&cell) = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            if (V_BSTR(&cell) == nullptr) {
                V_VT(&cell) = VT_EMPTY;
                allocated = false;
                break;
            }
        }
    }
    // Must come before the throw: a locked array cannot be destroyed, and the caller's VARIANT has
    // to free it.
    SafeArrayUnaccessData(array);
    if (!allocated) throw std::bad_alloc();
}

// Lets COM itself wait while Excel answers "retry later", for up to the given time. It is
// registered for the thread in place of any earlier filter, so it has to answer for incoming calls
// and pending messages as well.
class BusyMessageFilter final : public IMessageFilter {
  public:
    explicit BusyMessageFilter(Milliseconds wait) : wait_(wait) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IMessageFilter) {
            AddRef();
            *out = static_cast<IMessageFilter*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override {
        return SERVERCALL_ISHANDLED;
    }
    DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD elapsed, DWORD rejectType) override {
        // A flat rejection is not retried here; it returns to WhileBusy, which repeats the call
        // while its own time lasts.
        if (rejectType == SERVERCALL_RETRYLATER && elapsed < static_cast<DWORD>(wait_.count()))
            return 100;                 // again in 100 ms
        return static_cast<DWORD>(-1);  // cancelled: the call fails as rejected
    }
    DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override {
        // Keeps waiting for the reply, with COM's default handling of window messages meanwhile,
        // instead of cancelling the call.
        return PENDINGMSG_WAITDEFPROCESS;
    }

  private:
    Milliseconds wait_;
    LONG references_ = 1;
};

}  // namespace

// The object starts with a count of one, and that reference passes to the returned pointer.
ComPtr<IMessageFilter> MakeBusyMessageFilter(std::chrono::milliseconds wait) {
    return ComPtr<IMessageFilter>(new BusyMessageFilter(wait));
}

ExcelAutomation::~ExcelAutomation() { Disconnect(); }

// Does nothing when already connected. The class is looked up before the filter is registered, so
// a missing Excel leaves nothing to undo.
void ExcelAutomation::Connect() {
    if (application_) return;
    CLSID excel{};
    HRESULT hr = CLSIDFromProgID(L"Excel.Application", &excel);
    if (FAILED(hr)) {
        throw EOleException(
            "Excel is not installed: the class \"Excel.Application\" is not registered. (" +
            ResultCodeText(hr) + ")");
    }
    RegisterFilter();
    ComPtr<IUnknown> running;
    // A running Excel is preferred. If there is none, or it gives no IDispatch, a new one is
    // started below.
    if (SUCCEEDED(GetActiveObject(excel, nullptr, running.Out())) && running &&
        SUCCEEDED(running->QueryInterface(IID_IDispatch, application_.OutVoid()))) {
        return;
    }
    hr = CoCreateInstance(excel, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER, IID_IDispatch,
                          application_.OutVoid());
    if (FAILED(hr)) {
        RevokeFilter();
        throw EOleException("Excel could not be started. (" + ResultCodeText(hr) + ")");
    }
}

// Drops gathered rows without writing them and releases Excel without asking it to quit. The
// object references go before the filter, so the filter is still in place while they are released.
void ExcelAutomation::Disconnect() {
    block_ = Block{};
    gathering_ = false;
    application_.Reset();
    RevokeFilter();
}

// Only a single-threaded apartment has message filters; elsewhere the calls' own retries
// remain.
void ExcelAutomation::RegisterFilter() {
    if (filter_) return;
    ComPtr<IMessageFilter> filter = MakeBusyMessageFilter(busyWait_);
    // previous_ receives the filter that was in place, for RevokeFilter to put back. filter_ is
    // set only on success, so it also records whether there is anything to revoke.
    if (SUCCEEDED(CoRegisterMessageFilter(filter.Get(), previous_.Out())))
        filter_ = std::move(filter);
}

// Message filters belong to a thread, so this must run on the thread that registered ours. COM
// hands our filter back through the second argument.
void ExcelAutomation::RevokeFilter() {
    if (!filter_) return;
    ComPtr<IMessageFilter> ours;
    CoRegisterMessageFilter(previous_.Get(), ours.Out());
    previous_.Reset();
    filter_.Reset();
}

void ExcelAutomation::WorkbookCollection::Add(const verlanto::Value& Template, int lcid) {
    IDispatch* application = application_.application_.Get();
    if (!application) throw EOleException("Excel: not connected");
    if (!Template.IsNull()) throw EOleException("Excel: Workbooks.Add takes no template here");
    const Milliseconds busy = application_.busyWait_;
    ComPtr<IDispatch> workbooks =
        GetDispatch(application, IdOf(application, L"Workbooks", busy), {}, "Workbooks", busy);
    VARIANT none;
    VariantInit(&none);
    V_VT(&none) = VT_NULL;
    ScopedVariant added;
    Call(workbooks.Get(), IdOf(workbooks.Get(), L"Add", busy), DISPATCH_METHOD, {none}, added.Out(),
         static_cast<LCID>(lcid), "Workbooks.Add", busy);
}

// Starts a block at whatever cell is active in Excel. Its row number is not known here, so the
// block keeps the cell object as its anchor, and Range cannot add rows to it.
ExcelAutomation::Cell ExcelAutomation::ActiveCell() {
    if (!application_) throw EOleException("Excel: not connected");
    Flush();
    ComPtr<IDispatch> cell =
        GetDispatch(application_.Get(), IdOf(application_.Get(), L"ActiveCell", busyWait_), {},
                    "ActiveCell", busyWait_);
    block_ = Block{};
    block_.anchor = std::move(cell);
    block_.rows.emplace_back();
    gathering_ = true;
    return Cell(this, 0, 0);
}

// Joins a row to the current block when it follows directly: with firstRow 2 and three rows
// gathered, "A5" fits since 5 = 2 + 3. Any other address, or a block that has reached kBlockCells,
// writes out the old block and starts a new one. Only addresses outside column A need a call to
// Excel here, as the others can be worked out from the row number.
ExcelAutomation::Cell ExcelAutomation::Range(const std::string& Cell1) {
    if (!application_) throw EOleException("Excel: not connected");
    const std::int64_t row = RowOfColumnA(Cell1);
    // The next row of the block being gathered.
    if (row > 0 && gathering_ && !block_.anchor &&
        row == block_.firstRow + static_cast<std::int64_t>(block_.rows.size()) &&
        block_.cells < kBlockCells) {
        block_.rows.emplace_back();
        return Cell(this, block_.rows.size() - 1, 0);
    }
    Flush();
    block_ = Block{};
    if (row > 0) {
        block_.firstRow = row;
    } else {
        const Bstr address(WideFromUtf8(Cell1));
        block_.anchor =
            GetDispatch(application_.Get(), IdOf(application_.Get(), L"Range", busyWait_),
                        {TextArgument(address)}, "Range", busyWait_);
    }
    block_.rows.emplace_back();
    gathering_ = true;
    return Cell(this, 0, 0);
}

// Only stores the text; errors from Excel appear later, when the block is flushed. The row is an
// index into the current block, so a Cell must be used before ActiveCell or Range starts another
// one.
void ExcelAutomation::Put(std::size_t row, std::size_t column, int valueType,
                          const std::string& text) {
    if (!application_) throw EOleException("Excel: not connected");
    if (!gathering_ || row >= block_.rows.size()) throw EOleException("Excel: no such cell");
    auto& cells = block_.rows[row];
    if (cells.size() <= column) {
        // Counts the cells skipped over too: column 3 in a row holding one cell adds 3 + 1 - 1 =
        // 3. This total is what Range compares with kBlockCells.
        block_.cells += column + 1 - cells.size();
        cells.resize(column + 1);
    }
    cells[column] = WideFromUtf8(text);
    // The whole block is sent with one put, so the last type given holds for all its cells.
    block_.valueType = valueType;
}

void ExcelAutomation::Flush() {
    if (!gathering_) return;
    // Taken out first: whatever the write does, nothing is written twice.
    Block block = std::move(block_);
    block_ = Block{};
    gathering_ = false;
    std::size_t width = 0;
    for (const auto& cells : block.rows) width = std::max(width, cells.size());
    // Nothing was put in the block, so Excel is not called.
    if (width == 0) return;
    const long rows = static_cast<long>(block.rows.size());
    ComPtr<IDispatch> range;
    if (block.anchor) {
        range = GetDispatch(block.anchor.Get(), IdOf(block.anchor.Get(), L"Resize", busyWait_),
                            {IntegerArgument(rows), IntegerArgument(static_cast<long>(width))},
                            "Range.Resize", busyWait_);
    } else {
        // Three rows from firstRow 2 with a width of 4 give "A2:D4".
        const Bstr address(WideFromUtf8("A" + std::to_string(block.firstRow) + ":" +
                                        ColumnLetters(width) +
                                        std::to_string(block.firstRow + rows - 1)));
        range = GetDispatch(application_.Get(), IdOf(application_.Get(), L"Range", busyWait_),
                            {TextArgument(address)}, "Range", busyWait_);
    }
    ScopedVariant values;
    FillArray(values.Get(), block.rows, width);
    // The array has its own copies, so the gathered texts are freed before the possibly long call.
    block.rows.clear();
    Call(range.Get(), kValue, DISPATCH_PROPERTYPUT,
         {IntegerArgument(block.valueType), values.Get()}, nullptr, 0, "Range.Value", busyWait_);
}

// Writes the last block, then sets visibility even if that write failed, so the user can still see
// the rows that did arrive. The write's error is kept and raised at the end; it also wins over an
// error from the put of Visible, as it came first.
void ExcelAutomation::Visible(int lcid, bool visible) {
    if (!application_) throw EOleException("Excel: not connected");
    std::exception_ptr unwritten;
    try {
        Flush();
    } catch (...) {
        unwritten = std::current_exception();
    }
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = VT_BOOL;
    V_BOOL(&value) = visible ? VARIANT_TRUE : VARIANT_FALSE;
    try {
        Call(application_.Get(), IdOf(application_.Get(), L"Visible", busyWait_),
             DISPATCH_PROPERTYPUT, {value}, nullptr, static_cast<LCID>(lcid), "Visible", busyWait_);
    } catch (...) {
        if (unwritten) std::rethrow_exception(unwritten);
        throw;
    }
    if (unwritten) std::rethrow_exception(unwritten);
}

void ExcelAutomation::Cell::Value(int rangeValueDataType, const std::string& text) const {
    owner_->Put(row_, column_, rangeValueDataType, text);
}

// Just a step in the block, with no call to Excel; the cell takes up room only once a text is put
// in it.
ExcelAutomation::Cell ExcelAutomation::Cell::Next() const {
    return Cell(owner_, row_, column_ + 1);
}

}  // namespace verlanto
