#include <windows.h>

#include "platform/Console.h"

namespace verlanto {

namespace {

void (*gCleanUp)() = nullptr;

// Runs on a thread of its own; the system's handler, called after it, ends the process.
BOOL WINAPI Stop(DWORD /*event*/) {
    if (gCleanUp != nullptr) gCleanUp();
    return FALSE;
}

}  // namespace

bool StandardErrorIsTerminal() {
    // A console, not a file or a pipe that a scheduled task's output goes to.
    DWORD mode = 0;
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    return error != nullptr && error != INVALID_HANDLE_VALUE &&
           GetFileType(error) == FILE_TYPE_CHAR && GetConsoleMode(error, &mode) != 0;
}

void EndStandardErrorLine() noexcept {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), "\r\n", 2, &written, nullptr);
}

void CleanUpOnStop(void (*cleanUp)()) {
    gCleanUp = cleanUp;
    SetConsoleCtrlHandler(Stop, TRUE);
}

}  // namespace verlanto
