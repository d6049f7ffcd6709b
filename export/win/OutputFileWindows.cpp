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
    // Others may read the file while it is written; it is renamed when complete. A library
    // that writes the whole file by its name (the workbook) opens it a second time.
    const HANDLE created = CreateFileW(file.c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) return LastError();
    handle = HandleToLong(created);
    return 0;
}

// Windows keeps access rights in the folder's inherited lists, which the new file in the
// same folder gets as well; its owner is the user who writes it.
void CopyOwnership(int /*handle*/, const OutputTarget& /*target*/) {}

int SyncFile(int handle) { return FlushFileBuffers(LongToHandle(handle)) ? 0 : LastError(); }

// The rename is made with MOVEFILE_WRITE_THROUGH, which returns once it is on the disk.
int SyncFolder(const std::filesystem::path& /*folder*/) { return 0; }

int RenameOutput(const std::filesystem::path& from, const std::filesystem::path& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : LastError();
}

void RemoveOutput(const std::filesystem::path::value_type* file) noexcept { DeleteFileW(file); }

int CreateScratchFile(const std::filesystem::path& /*folder*/,
                      const std::filesystem::path& fallback, int& handle,
                      std::filesystem::path& name, bool& named) {
    // The library opens the file by its name, so it cannot be one that deletes itself on
    // closing (the library's open would not share that); the caller removes it.
    const HANDLE created =
        CreateFileW(fallback.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (created == INVALID_HANDLE_VALUE) return LastError();
    handle = HandleToLong(created);
    name = fallback;
    named = true;
    return 0;
}

int ReadFileAt(int handle, char* data, std::size_t size, std::uint64_t offset, std::size_t& read) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD done = 0;
    if (!ReadFile(LongToHandle(handle), data, chunk, &done, &at)) {
        const DWORD error = GetLastError();
        if (error != ERROR_HANDLE_EOF) return static_cast<int>(error);
    }
    read = done;
    return 0;
}

bool ProcessRunning(unsigned long processId) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(processId));
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

int OutputOfDescriptor(int descriptor) {
    return HandleToLong(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)));
}

}  // namespace verlanto
