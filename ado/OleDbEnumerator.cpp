/*
 * Lists the data sources an OLE DB enumerator finds, by passing its rowset through an ADO
 * Recordset. CreateOleDbEnumerator turns a ProgID into an enumerator object and gives its
 * reference to OleDbSources. GetSourcesRowset then asks for the rowset, wraps it with the
 * recordset function chosen at construction, and has ReadRecordset copy it. COM must already be
 * initialized on the calling thread.
 */
#include "ado/OleDbEnumerator.h"

#include <adoid.h>
#include <adoint.h>
#include <oledb.h>

#include "ado/AdoProvider.h"
#include "ado/AdoRowset.h"
#include "datasource/Errors.h"
#include "platform/win/Com.h"
#include "platform/win/WideText.h"

namespace verlanto {

namespace {

// Has the signature of AdoFailure, so it also serves as ReadRecordset's failure handler. There is
// no ADO connection here, hence the null: the message comes from the thread's error information
// or, failing that, from the result code.
[[noreturn]] void ThrowServerListFailure(HRESULT result, const char* operation) {
    throw EOleException("The server list could not be read: " +
                        AdoErrorText(result, nullptr, operation));
}

// The ComPtr releases the recordset if a later step throws; Detach at the end hands its single
// reference to the caller.
_ADORecordset* AdoRecordsetFromRowset(IUnknown* rowset) {
    ComPtr<_ADORecordset> recordset;
    HRESULT hr =
        CoCreateInstance(CLSID_CADORecordset, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                         IID_IADORecordset, recordset.OutVoid());
    if (FAILED(hr) || !recordset) {
        throw EOleException("ADO (Microsoft ActiveX Data Objects) cannot be used: " +
                            ResultCodeText(FAILED(hr) ? hr : E_NOINTERFACE));
    }
    ComPtr<ADORecordsetConstruction> construction;
    hr = recordset->QueryInterface(IID_IADORecordsetConstruction, construction.OutVoid());
    if (FAILED(hr) || !construction) {
        ThrowServerListFailure(FAILED(hr) ? hr : E_NOINTERFACE,
                               "asking ADO's recordset for its construction interface");
    }
    // Attaching the rowset is what opens the recordset; no Open call follows.
    if (FAILED(hr = construction->put_Rowset(rowset))) {
        ThrowServerListFailure(hr, "putting the enumerator's rowset into a recordset");
    }
    return recordset.Detach();
}

}  // namespace

OleDbSources::OleDbSources(ISourcesRowset* enumerator, RecordsetFromRowset recordsetFromRowset)
    : enumerator_(enumerator),
      recordsetFromRowset_(recordsetFromRowset ? std::move(recordsetFromRowset)
                                               : RecordsetFromRowset(AdoRecordsetFromRowset)) {}

// Gives back the reference taken over by the constructor.
OleDbSources::~OleDbSources() {
    if (enumerator_) enumerator_->Release();
}

std::shared_ptr<const ResultSet> OleDbSources::GetSourcesRowset() {
    ComPtr<IUnknown> rowset;
    HRESULT hr = enumerator_->GetSourcesRowset(nullptr, IID_IRowset, 0, nullptr, rowset.Out());
    if (FAILED(hr) || !rowset) {
        ThrowServerListFailure(FAILED(hr) ? hr : E_POINTER,
                               "asking the enumerator for its sources");
    }
    // The ComPtr takes over the one reference the function returns, so the recordset is released
    // even if reading throws.
    ComPtr<_ADORecordset> recordset(recordsetFromRowset_(rowset.Get()));
    // The rows are copied in full here, so the recordset can be closed before the result is used.
    auto result = ReadRecordset(recordset.Get(), ThrowServerListFailure);
    recordset->Close();
    // A recordset that did not open on the rowset has nothing to list; it is no empty list.
    if (!result) {
        throw EOleException(
            "The server list could not be read: no recordset opened on the enumerator's sources");
    }
    return result;
}

std::unique_ptr<SourcesRowset> CreateOleDbEnumerator(const std::string& progId) {
    CLSID clsid;
    const std::wstring name = WideFromUtf8(progId);
    HRESULT hr = CLSIDFromProgID(name.c_str(), &clsid);
    if (FAILED(hr)) {
        throw EOleException(ResultCodeText(hr) + " (ProgID \"" + progId + "\")");
    }
    ISourcesRowset* enumerator = nullptr;
    // The raw pointer owns one reference from here until OleDbSources takes it over below.
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ISourcesRowset,
                          reinterpret_cast<void**>(&enumerator));
    if (FAILED(hr) || !enumerator) {
        throw EOleException(ResultCodeText(FAILED(hr) ? hr : E_NOINTERFACE) + " (ProgID \"" +
                            progId + "\")");
    }
    return std::make_unique<OleDbSources>(enumerator);
}

// The fallback receives the requested ProgID, so one function covers every name without a class of
// its own.
void RegisterOleDbEnumerators(EnumeratorClasses& classes) {
    classes.SetFallback(CreateOleDbEnumerator);
}

}  // namespace verlanto
