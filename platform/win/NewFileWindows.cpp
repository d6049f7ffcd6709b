/*
 * Creates an empty file only if the name is still free, leaving check and creation to one system
 * call so that no other process can get in between.
 */
#include <windows.h>

#include "platform/NewFile.h"
#include "platform/win/WideText.h"

namespace verlanto {

bool CreateNewFile(const std::string& path, std::error_code& error) {
    const HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // Both codes become the portable file_exists; other failures keep their Windows number.
        error = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS
                    ? std::make_error_code(std::errc::file_exists)
                    : std::error_code(static_cast<int>(code), std::system_category());
        return false;
    }
    CloseHandle(file);
    error.clear();
    return true;
}

}  // namespace verlanto
