#pragma once

#include <string>
#include <vector>

namespace verlanto {

// The program's command-line arguments after its name, in UTF-8. On Windows they are
// read from the wide command line: the narrow `argv` of main holds them in the ANSI code
// page, in which a tag, class or connection string in another script arrives as "?".
// Elsewhere `argv` as it stands.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace verlanto
