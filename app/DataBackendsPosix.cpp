// The data backends on POSIX systems: there is no SQL Server and no archive provider, so
// every choice is the embedded station.
#include "app/DataBackends.h"
#include "station/Station.h"
#include "station/StationEnumerator.h"

namespace verlanto {

BackendSession::BackendSession() = default;
BackendSession::~BackendSession() = default;

void RegisterDataBackends(StationChoice) {
    RegisterEmbeddedStation();
    RegisterStationEnumerator();
}

}  // namespace verlanto
