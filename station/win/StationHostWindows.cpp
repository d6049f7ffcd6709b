// Where the embedded station lives and what this computer is called, on Windows: the
// station under VERLANTO_STATIONS, else the user's local application data
// (%LOCALAPPDATA%\Verlanto\stations), the place for data that stays on this machine.
#include <windows.h>

#include <cstdlib>

#include "platform/win/KnownFolders.h"
#include "platform/win/WideText.h"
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

std::string ThisHostName() {
    wchar_t name[256] = {};
    DWORD length = static_cast<DWORD>(std::size(name));
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &length) || length == 0)
        return "localhost";
    return Utf8FromWide(name, length);
}

}  // namespace verlanto
