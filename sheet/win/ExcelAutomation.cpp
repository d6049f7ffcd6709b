#include "sheet/win/ExcelAutomation.h"

#include <vector>

#include "datasource/Errors.h"
#include "datasource/Value.h"
#include "platform/win/Com.h"
#include "platform/win/WideText.h"

namespace verlanto {

namespace {

// Excel's dispatch ids that the export's calls rely on.
constexpr DISPID kValue = 6;
constexpr DISPID kNext = 502;

[[noreturn]] void Fail(HRESULT hr, const EXCEPINFO& exception, const char* call) {
    std::string text;
    if (exception.bstrDescription) {
        text = Utf8FromWide(exception.bstrDescription, SysStringLen(exception.bstrDescription));
    }
    if (text.empty()) text = ResultCodeText(FAILED(exception.scode) ? exception.scode : hr);
    throw EOleException("Excel: " + std::string(call) + " failed: " + text);
}

DISPID IdOf(IDispatch* object, const wchar_t* name) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    const HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) {
        EXCEPINFO none{};
        Fail(hr, none, Utf8FromWide(name).c_str());
    }
    return id;
}

// One late-bound call. `arguments` are in Excel's order; a put passes the value last.
void Call(IDispatch* object, DISPID id, WORD kind, std::vector<VARIANT> arguments, VARIANT* result,
          LCID lcid, const char* what) {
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
    UINT wrongArgument = 0;
    const HRESULT hr =
        object->Invoke(id, IID_NULL, lcid, kind, &parameters, result, &exception, &wrongArgument);
    if (FAILED(hr)) {
        const auto free = [&] {
            SysFreeString(exception.bstrSource);
            SysFreeString(exception.bstrDescription);
            SysFreeString(exception.bstrHelpFile);
        };
        try {
            Fail(hr, exception, what);
        } catch (...) {
            free();
            throw;
        }
    }
}

ComPtr<IDispatch> GetDispatch(IDispatch* object, DISPID id, std::vector<VARIANT> arguments,
                              const char* what) {
    ScopedVariant result;
    Call(object, id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, std::move(arguments), result.Out(), 0,
         what);
    if (V_VT(&result.Get()) != VT_DISPATCH || V_DISPATCH(&result.Get()) == nullptr) {
        EXCEPINFO none{};
        Fail(DISP_E_TYPEMISMATCH, none, what);
    }
    IDispatch* dispatch = V_DISPATCH(&result.Get());
    dispatch->AddRef();
    return ComPtr<IDispatch>(dispatch);
}

}  // namespace

ExcelAutomation::~ExcelAutomation() = default;

void ExcelAutomation::Connect() {
    if (application_) return;
    CLSID excel{};
    HRESULT hr = CLSIDFromProgID(L"Excel.Application", &excel);
    if (FAILED(hr)) {
        throw EOleException(
            "Excel is not installed: the class \"Excel.Application\" is not registered. (" +
            ResultCodeText(hr) + ")");
    }
    ComPtr<IUnknown> running;
    if (SUCCEEDED(GetActiveObject(excel, nullptr, running.Out())) && running &&
        SUCCEEDED(running->QueryInterface(IID_IDispatch, application_.OutVoid()))) {
        return;
    }
    hr = CoCreateInstance(excel, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER, IID_IDispatch,
                          application_.OutVoid());
    if (FAILED(hr)) throw EOleException("Excel could not be started. (" + ResultCodeText(hr) + ")");
}

void ExcelAutomation::Disconnect() { application_.Reset(); }

void ExcelAutomation::WorkbookCollection::Add(const verlanto::Value& Template, int lcid) {
    IDispatch* application = application_.application_.Get();
    if (!application) throw EOleException("Excel: not connected");
    if (!Template.IsNull()) throw EOleException("Excel: Workbooks.Add takes no template here");
    ComPtr<IDispatch> workbooks =
        GetDispatch(application, IdOf(application, L"Workbooks"), {}, "Workbooks");
    VARIANT none;
    VariantInit(&none);
    V_VT(&none) = VT_NULL;
    ScopedVariant added;
    Call(workbooks.Get(), IdOf(workbooks.Get(), L"Add"), DISPATCH_METHOD, {none}, added.Out(),
         static_cast<LCID>(lcid), "Workbooks.Add");
}

ExcelAutomation::Cell ExcelAutomation::ActiveCell() {
    if (!application_) throw EOleException("Excel: not connected");
    return Cell(
        GetDispatch(application_.Get(), IdOf(application_.Get(), L"ActiveCell"), {}, "ActiveCell"));
}

ExcelAutomation::Cell ExcelAutomation::Range(const std::string& Cell1) {
    if (!application_) throw EOleException("Excel: not connected");
    const Bstr address(WideFromUtf8(Cell1));
    VARIANT argument;
    VariantInit(&argument);
    V_VT(&argument) = VT_BSTR;
    V_BSTR(&argument) = address.Get();
    return Cell(
        GetDispatch(application_.Get(), IdOf(application_.Get(), L"Range"), {argument}, "Range"));
}

void ExcelAutomation::Visible(int lcid, bool visible) {
    if (!application_) throw EOleException("Excel: not connected");
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = VT_BOOL;
    V_BOOL(&value) = visible ? VARIANT_TRUE : VARIANT_FALSE;
    Call(application_.Get(), IdOf(application_.Get(), L"Visible"), DISPATCH_PROPERTYPUT, {value},
         nullptr, static_cast<LCID>(lcid), "Visible");
}

void ExcelAutomation::Cell::Value(int rangeValueDataType, const std::string& text) const {
    const Bstr value(WideFromUtf8(text));
    const VARIANT type = IntegerArgument(rangeValueDataType);
    VARIANT content;
    VariantInit(&content);
    V_VT(&content) = VT_BSTR;
    V_BSTR(&content) = value.Get();
    Call(range_->Get(), kValue, DISPATCH_PROPERTYPUT, {type, content}, nullptr, 0, "Range.Value");
}

ExcelAutomation::Cell ExcelAutomation::Cell::Next() const {
    return Cell(GetDispatch(range_->Get(), kNext, {}, "Range.Next"));
}

}  // namespace verlanto
