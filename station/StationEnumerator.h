#pragma once

namespace verlanto {

// Registers the station's enumerator of SQL Server data sources under the ProgID
// "SQLOLEDB Enumerator": one source of type 1 per instance directory of the station.
void RegisterStationEnumerator();

}  // namespace verlanto
