#include "ado/AdoProvider.h"

#include <adoid.h>
#include <adoint.h>

#include <algorithm>
#include <vector>

#include "ado/AdoRowset.h"
#include "datasource/Errors.h"
#include "platform/win/Com.h"
#include "platform/win/WideText.h"

namespace verlanto {

namespace {

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The description of the error information the thread holds, if any; taking it clears it.
std::string TakeErrorInfo() {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.Out()) != S_OK || !info) return {};
    Bstr description;
    if (FAILED(info->GetDescription(description.Out()))) return {};
    return Trimmed(Utf8FromWide(description.View()));
}

// The descriptions in the connection's Errors collection, each once, in order.
std::vector<std::string> ErrorsCollectionLines(_ADOConnection* connection) {
    std::vector<std::string> lines;
    if (connection == nullptr) return lines;
    ComPtr<ADOErrors> errors;
    if (FAILED(connection->get_Errors(errors.Out())) || !errors) return lines;
    long count = 0;
    if (FAILED(errors->get_Count(&count))) return lines;
    for (long i = 0; i < count; ++i) {
        const VARIANT index = IntegerArgument(i);
        ComPtr<ADOError> error;
        if (FAILED(errors->get_Item(index, error.Out())) || !error) continue;
        Bstr description;
        if (FAILED(error->get_Description(description.Out()))) continue;
        std::string line = Trimmed(Utf8FromWide(description.View()));
        // Providers often report the same failure once per layer.
        if (!line.empty() && std::find(lines.begin(), lines.end(), line) == lines.end())
            lines.push_back(std::move(line));
    }
    return lines;
}

// Before a call whose failure is reported: the Errors collection keeps the provider's
// messages (warnings too) until the next provider error, and the thread's error
// information stays until someone takes it, so both are emptied first and whatever they
// hold after a failure belongs to that call.
void BeforeCall(_ADOConnection* connection) {
    SetErrorInfo(0, nullptr);
    ComPtr<ADOErrors> errors;
    if (SUCCEEDED(connection->get_Errors(errors.Out())) && errors) errors->Clear();
}

[[noreturn]] void ThrowAdoFailure(HRESULT result, _ADOConnection* connection,
                                  const char* operation) {
    throw EOleException(AdoErrorText(result, connection, operation));
}

class AdoSession : public ProviderSession {
  public:
    AdoSession(ComPtr<_ADOConnection> connection, long blockRows)
        : connection_(std::move(connection)), blockRows_(blockRows) {}
    ~AdoSession() override { connection_->Close(); }

    std::shared_ptr<const ResultSet> Execute(const std::string& commandText) override {
        const Bstr text(WideFromUtf8(commandText));
        ScopedVariant affected;
        ComPtr<_ADORecordset> recordset;
        BeforeCall(connection_.Get());
        // adCmdUnknown: ADO works out whether the text is SQL or the archive provider's
        // request, as it does for the commands of the original program.
        const HRESULT hr =
            connection_->Execute(text.Get(), affected.Out(), adCmdUnknown, recordset.Out());
        if (FAILED(hr)) ThrowAdoFailure(hr, connection_.Get(), "running the command");
        if (!recordset) return nullptr;
        _ADOConnection* connection = connection_.Get();
        // A command that succeeded may have left warnings ("Changed database context").
        BeforeCall(connection);
        auto result = ReadRecordset(
            recordset.Get(),
            [connection](HRESULT failure, const char* operation) {
                ThrowAdoFailure(failure, connection, operation);
            },
            blockRows_);
        recordset->Close();
        return result;
    }

  private:
    ComPtr<_ADOConnection> connection_;
    long blockRows_;
};

_ADOConnection* CreateAdoConnection() {
    _ADOConnection* connection = nullptr;
    const HRESULT hr =
        CoCreateInstance(CLSID_CADOConnection, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                         IID_IADOConnection, reinterpret_cast<void**>(&connection));
    if (FAILED(hr) || !connection) {
        throw EOleException("ADO (Microsoft ActiveX Data Objects) cannot be used: " +
                            ResultCodeText(FAILED(hr) ? hr : E_NOINTERFACE));
    }
    return connection;
}

}  // namespace

std::string AdoErrorText(HRESULT result, _ADOConnection* connection, const char* operation) {
    // The failing call's own error information first (taken before asking the Errors
    // collection, which may replace it), then the provider's further messages.
    std::vector<std::string> lines;
    if (std::string info = TakeErrorInfo(); !info.empty()) lines.push_back(std::move(info));
    for (auto& line : ErrorsCollectionLines(connection)) {
        if (std::find(lines.begin(), lines.end(), line) == lines.end())
            lines.push_back(std::move(line));
    }
    if (lines.empty()) return ResultCodeText(result) + " while " + operation;
    std::string text;
    for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

AdoProvider::AdoProvider(ConnectionFactory factory, long blockRows)
    : factory_(factory ? std::move(factory) : ConnectionFactory(CreateAdoConnection)),
      blockRows_(blockRows > 0 ? blockRows : 4096) {}

std::unique_ptr<ProviderSession> AdoProvider::Open(const ConnectionClauses& clauses) {
    ComPtr<_ADOConnection> connection(factory_());
    HRESULT hr = connection->put_CursorLocation(adUseClient);
    if (FAILED(hr)) ThrowAdoFailure(hr, connection.Get(), "choosing a client-side cursor");
    const Bstr text(WideFromUtf8(clauses.Text()));
    const Bstr none(L"");
    BeforeCall(connection.Get());
    // The string goes as Open's argument, not only as the property: some ADO
    // implementations ignore the property when the argument is missing.
    hr = connection->Open(text.Get(), none.Get(), none.Get(), adConnectUnspecified);
    if (FAILED(hr)) ThrowAdoFailure(hr, connection.Get(), "opening the connection");
    return std::make_unique<AdoSession>(std::move(connection), blockRows_);
}

void RegisterAdoProvider(ProviderRegistry& registry) {
    registry.SetFallback(std::make_shared<AdoProvider>());
}

}  // namespace verlanto
