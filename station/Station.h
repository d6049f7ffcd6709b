#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "datasource/Provider.h"

namespace verlanto {

// The directory that holds the station instances: VERLANTO_STATIONS, else
// $XDG_DATA_HOME/verlanto/stations, with XDG_DATA_HOME defaulting to ~/.local/share.
std::filesystem::path StationRoot();

// This computer's host name ("localhost" when the system tells none).
std::string ThisHostName();

// True when a host named in a Data Source is this computer: ".", "(local)",
// "localhost", "127.0.0.1" or this machine's host name, in any letter case.
bool IsThisComputer(const std::string& host);

// One instance directory of the station root.
struct StationInstance {
    std::string name;  // the directory's name
    std::filesystem::path dir;
};

// The instance a Data Source value ("HOST\INSTANCE", or "HOST" for MSSQLSERVER) names.
// Throws EOleException naming the data source when the host is another computer, the
// instance does not exist, or two directories differ only in letter case.
StationInstance ResolveStationInstance(const std::string& dataSource);

// A database of an instance: the name as the catalogue holds it and its file.
struct StationDatabase {
    std::string name;
    std::filesystem::path file;
};

// True when a database name can be a plain file name in the instance directory.
bool IsSafeDatabaseName(const std::string& name);

// The database `name` of an instance (exact name first, then without regard to letter
// case, as the server's catalogue compares). "master" is the catalogue itself. Throws
// EOleException naming the database when the name is unsafe, not in the catalogue, or
// its file is missing.
StationDatabase ResolveStationDatabase(const StationInstance& instance, const std::string& name);

// The databases listed in the catalogue (master.db) of an instance, trailing blanks
// removed, in catalogue order. Throws EOleException when it cannot be read.
std::vector<std::string> ReadStationCatalogue(const StationInstance& instance);

// The server list of the embedded station: "<host name>\<instance directory>" with the
// source type 1 for every instance directory under the station root, sorted by name.
std::vector<std::pair<std::string, int>> EnumerateStationSources();

// Serves the embedded station under "SQLOLEDB.1" and "WinCCOLEDBProvider.1".
void RegisterEmbeddedStation(ProviderRegistry& registry = ProviderRegistry::Instance());

}  // namespace verlanto
