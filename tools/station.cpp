// verlanto-station: writes the demo station and describes the stations there are.
#include "station/Station.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "platform/Utf8Path.h"
#include "station/StationDemo.h"
#include "station/StationRequest.h"

namespace {

// Hands `code` back so that a caller prints the text and ends in one statement: standard output
// with 0 when help was asked for, standard error with 2 after a command line that fits no command.
int Usage(std::ostream& out, int code) {
    out << "Usage: verlanto-station create-demo [--force]\n"
           "       verlanto-station info\n"
           "\n"
           "create-demo  writes the demo plant as instance WINCC under the station root,\n"
           "             with values up to now; an existing instance is kept unless --force.\n"
           "info         lists the instances, their databases, tag and row counts and times.\n"
           "\n"
           "Station root: $VERLANTO_STATIONS, else $XDG_DATA_HOME/verlanto/stations\n"
           "(~/.local/share/verlanto/stations).\n";
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace verlanto;
    if (argc < 2) return Usage(std::cerr, 2);
    const std::string command = argv[1];
    try {
        // The count is tested before argv[2] is read. A misspelt option or a fourth argument fails
        // the whole condition and falls through to the usage at the end, so nothing is written.
        if (command == "create-demo" &&
            (argc == 2 || (argc == 3 && std::strcmp(argv[2], "--force") == 0))) {
            // The condition above admits a third argument only if it is --force, so argc == 3
            // alone stands for the option here.
            const auto result =
                CreateDemoStation(StationRoot(), StationNowMilliseconds(), argc == 3);
            // A station kept as it was also ends with 0, so a script can repeat the command.
            if (!result.created) {
                std::cout << "The demo station is there already: "
                          << Utf8FromPath(result.instanceDir) << " (--force writes it anew)\n";
            } else {
                std::cout << "Wrote the demo station " << Utf8FromPath(result.instanceDir) << ": "
                          << result.databases << " databases, " << result.rows << " archive rows\n";
            }
            return 0;
        }
        if (command == "info" && argc == 2) {
            std::cout << DescribeStations(StationRoot());
            return 0;
        }
        // Unlike the commands above, help ignores further arguments.
        if (command == "--help" || command == "-h" || command == "help") return Usage(std::cout, 0);
    } catch (const std::exception& error) {
        // Status 1 means a well-formed command failed; 2 is kept for the command line itself.
        std::cerr << "verlanto-station: " << error.what() << "\n";
        return 1;
    }
    return Usage(std::cerr, 2);
}
