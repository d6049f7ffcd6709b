// The texts of file errors, the same on every system; the system's own codes are mapped to
// them by its writer (InOutCodeOf).
#include <string>

#include "platform/TextFileWriter.h"

namespace verlanto {

std::string InOutText(int code) {
    switch (code) {
        case 2: return "File not found";
        case 3: return "Invalid filename";
        case 4: return "Too many open files";
        case 5: return "File access denied";
        case 101: return "Disk full";
        default: return "I/O error " + std::to_string(code);
    }
}

void ThrowInOutError(int systemError, const std::filesystem::path& file) {
    const int code = InOutCodeOf(systemError);
    // The file's name as UTF-8 on every system (path::string() would use the ANSI code
    // page on Windows and fail on names it cannot hold).
    const std::u8string name = file.u8string();
    throw EInOutError(code, InOutText(code) + " (" + std::string(name.begin(), name.end()) + ")");
}

}  // namespace verlanto
