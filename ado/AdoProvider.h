#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "datasource/Provider.h"

struct _ADOConnection;

namespace verlanto {

// The provider of every ProgID on Windows: ADO, which finds the OLE DB provider the
// connection string names ("SQLOLEDB.1", "WinCCOLEDBProvider.1", any other installed).
// The connection string goes to ADO exactly as the user typed it; connections use a
// client-side cursor, so that every result is complete when Execute returns. Failures
// throw EOleException with the provider's own description (the failing call's error
// information and ADO's Errors collection).
class AdoProvider : public Provider {
  public:
    // Makes a new ADO Connection object, one reference; a failure throws.
    using ConnectionFactory = std::function<_ADOConnection*()>;
    // By default ADO's Connection class, created in process or as a local server.
    explicit AdoProvider(ConnectionFactory factory = {}, long blockRows = 4096);
    std::unique_ptr<ProviderSession> Open(const ConnectionClauses& clauses) override;

  private:
    ConnectionFactory factory_;
    long blockRows_;
};

// ADO serves every ProgID that no other provider of the registry is registered under.
void RegisterAdoProvider(ProviderRegistry& registry = ProviderRegistry::Instance());

// The message of a failed ADO call: the error information the failing call left, then
// the further descriptions in the connection's Errors collection (emptied before each
// call, so that none is older than the call), else the system's text for the result
// code. `connection` may be null.
std::string AdoErrorText(HRESULT result, _ADOConnection* connection, const char* operation);

}  // namespace verlanto
