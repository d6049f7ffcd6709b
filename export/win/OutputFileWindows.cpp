#include <windows.h>
#include <io.h>

#include "export/OutputFile.h"

namespace verlanto {

namespace {

int LastError() { return static_cast<int>(GetLastError()); }

}  // namespace

int ExamineOutput(const std::filesystem::path& file, OutputTarget& target) {
    target = OutputTarget{};
    // A name under \\.\ is a device (NUL, a named pipe): written as it is, never replaced.
    // The system tells no attributes of it.
    if (file.native().rfind(L"\\\\.\\", 0) == 0) {
        target.exists = true;
        return 0;
    }
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const int error = LastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
    }
    target.exists = true;
    target.folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    target.regular = !target.folder;
    return 0;
}

int IsAFolderError() { return ERROR_ACCESS_DENIED; }
int NotAFolderError() { return ERROR_PATH_NOT_FOUND; }

int CheckWritable(const std::filesystem::path& file) {
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? ERROR_ACCESS_DENIED : 0;
}

int CheckFolder(const std::filesystem::path& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ERROR_PATH_NOT_FOUND;
}

int OpenExistingOutput(const std::filesystem::path& file, int& handle) {
    const HANDLE opened =
        CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return LastError();
    handle = HandleToLong(opened);
    return 0;
}

int CreateNewOutput(const std::filesystem::path& file, int& handle) {
    // Others may read the file while it is written; it is renamed when complete.
    const HANDLE created =
        CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) return LastError();
    handle = HandleToLong(created);
    return 0;
}

// Windows keeps access rights in the folder's inherited lists, which the new file in the
// same folder gets as well.
void CopyPermissions(int /*handle*/, unsigned /*permissions*/) {}

int RenameOutput(const std::filesystem::path& from, const std::filesystem::path& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : LastError();
}

void RemoveOutput(const std::filesystem::path::value_type* file) noexcept { DeleteFileW(file); }

int OutputOfDescriptor(int descriptor) {
    return HandleToLong(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)));
}

}  // namespace verlanto
