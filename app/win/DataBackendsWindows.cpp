// The data backends on Windows: ADO serves both ProgIDs (and any other provider the
// connection strings name), the system's OLE DB enumerator the server list; the embedded
// station only when chosen.
#include <windows.h>
#include <objbase.h>

#include <stdexcept>

#include "ado/AdoProvider.h"
#include "ado/OleDbEnumerator.h"
#include "app/DataBackends.h"
#include "datasource/Enumerator.h"
#include "datasource/Provider.h"
#include "platform/win/Com.h"
#include "station/Station.h"
#include "station/StationEnumerator.h"

namespace verlanto {

BackendSession::BackendSession() {
    // The toolkit enters the same single-threaded apartment for drag and drop; whichever
    // comes first, the other is told it is already in (S_FALSE) and both stand.
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) throw std::runtime_error("COM could not be started: " + ResultCodeText(hr));
    entered_ = true;
}

BackendSession::~BackendSession() {
    if (entered_) CoUninitialize();
}

void RegisterDataBackends(StationChoice choice) {
    if (choice == StationChoice::Embedded) {
        RegisterEmbeddedStation();
        RegisterStationEnumerator();
        return;
    }
    // Nothing is registered under the two ProgIDs, so ADO, the fallback, serves both.
    RegisterAdoProvider(ProviderRegistry::Instance());
    RegisterOleDbEnumerators(EnumeratorClasses::Instance());
}

}  // namespace verlanto
