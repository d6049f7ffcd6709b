#pragma once

#include <string>
#include <vector>

#include "app/DataBackends.h"
#include "export/ExportJob.h"

namespace verlanto {

// What a command line of verlanto-export asks for.
struct ExportCommand {
    enum class Action { Export, Help, ListClasses, ListTags };
    Action action = Action::Export;
    ExportJob job;  // for ListTags: the connection strings and the class
    bool quiet = false;
    StationChoice station = StationChoice::System;  // --demo-station: the embedded one
};

// Reads the arguments (without the program name). Options take their value as the next
// argument or after "=" (--format=long); a value may begin with "-" (--begin -24h).
// Throws EExportUsage with a one-line reason for anything it cannot run.
ExportCommand ParseExportArguments(const std::vector<std::string>& arguments);

// The short usage that follows a usage error, and the whole help of --help.
extern const char* const kExportUsage;
extern const char* const kExportHelp;

}  // namespace verlanto
