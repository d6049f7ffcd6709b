// The texts of file errors, the same on every system; each system's writer maps its own
// error numbers to the codes (InOutCodeOf, in TextFileWriterPosix.cpp and
// win/TextFileWriterWindows.cpp).
#include <string>

#include "platform/TextFileWriter.h"

namespace verlanto {

std::string InOutText(int code, int systemError) {
    switch (code) {
        case kFileNotFound:
            return "File not found";
        case kInvalidFilename:
            return "Invalid filename";
        case kTooManyOpenFiles:
            return "Too many open files";
        case kFileAccessDenied:
            return "File access denied";
        case kDiskFull:
            return "Disk full";
        case kFileNotOpen:
            return "File not open";
        default:
            return "I/O error " + std::to_string(systemError);
    }
}

void ThrowInOutCode(int code, int systemError, const std::filesystem::path& file) {
    // The file's name in UTF-8 on every system: path::string() would use the ANSI code
    // page on Windows and fail on names it cannot hold.
    const std::u8string name = file.u8string();
    throw EInOutError(
        code, systemError,
        InOutText(code, systemError) + " (" + std::string(name.begin(), name.end()) + ")");
}

void ThrowInOutError(int systemError, const std::filesystem::path& file) {
    ThrowInOutCode(InOutCodeOf(systemError), systemError, file);
}

}  // namespace verlanto
