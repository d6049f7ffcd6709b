// Where the embedded station lives on Windows: VERLANTO_STATIONS, else the user's local
// application data (%LOCALAPPDATA%\Verlanto\stations), the place for data that stays on
// this machine.
#include <windows.h>

#include <cstdlib>

#include "platform/win/KnownFolders.h"
#include "station/Station.h"

namespace verlanto {

std::filesystem::path StationRoot() {
    // The wide environment: a folder name outside the ANSI code page survives.
    if (const wchar_t* stations = _wgetenv(L"VERLANTO_STATIONS"); stations && *stations)
        return std::filesystem::path(stations);
    std::filesystem::path base = LocalAppDataFolder();
    if (base.empty()) {
        if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"); local && *local) base = local;
    }
    return base / L"Verlanto" / L"stations";
}

}  // namespace verlanto
