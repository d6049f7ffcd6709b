/*
 * Picks the embedded station when an argument after the program name is exactly "--demo-station",
 * otherwise the system one.
 */
#include "app/DataBackends.h"

#include <string_view>

namespace verlanto {

StationChoice StationChoiceFromArguments(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && std::string_view(argv[i]) == "--demo-station")
            return StationChoice::Embedded;
    }
    return StationChoice::System;
}

}  // namespace verlanto
