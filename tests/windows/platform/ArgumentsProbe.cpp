// Writes the arguments it was started with, as the program's tools read them, to its
// standard output: each in UTF-8 followed by a line feed.
#include <windows.h>

#include <string>

#include "platform/ProgramArguments.h"

int main(int argc, char** argv) {
    std::string out;
    for (const std::string& argument : verlanto::ProgramArguments(argc, argv))
        out += argument + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written,
              nullptr);
    return 0;
}
