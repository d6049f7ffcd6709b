// Where the embedded station lives and what this computer is called, on POSIX systems.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "station/Station.h"

namespace verlanto {

std::filesystem::path StationRoot() {
    const char* stations = std::getenv("VERLANTO_STATIONS");
    if (stations && *stations) return stations;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is invalid and is ignored, as the base directory rules say.
    if (dataHome && *dataHome == '/')
        return std::filesystem::path(dataHome) / "verlanto" / "stations";
    const char* home = std::getenv("HOME");
    std::string homeDir = home && *home ? home : "";
    if (homeDir.empty()) {
        if (const passwd* user = getpwuid(getuid())) homeDir = user->pw_dir;
    }
    return std::filesystem::path(homeDir) / ".local" / "share" / "verlanto" / "stations";
}

std::string ThisHostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "localhost";
    return name;
}

}  // namespace verlanto
