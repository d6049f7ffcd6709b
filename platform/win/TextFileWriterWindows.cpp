// The text file writer on Windows: the file is named in UTF-16, and the system's error
// codes become the file error codes. The handle is kept in the writer's int: Windows
// handles are 32-bit values even in 64-bit processes (HandleToLong/LongToHandle), and an
// invalid one is -1 there too.
#include <windows.h>

#include "platform/FileHandle.h"
#include "platform/TextFileWriter.h"

namespace verlanto {

namespace {

HANDLE AsHandle(int fd) { return LongToHandle(fd); }

struct Meaning {
    DWORD systemError;
    int code;
};

// The Windows errors that mean one of the causes the user knows; their codes are the
// Windows codes themselves, as the runtime reports them. Every other error is reported
// with its own number (a file another program holds: "I/O error 32").
constexpr Meaning kMeanings[] = {
    {ERROR_FILE_NOT_FOUND, kFileNotFound},
    {ERROR_PATH_NOT_FOUND, kInvalidFilename},        // a folder of the path is missing
    {ERROR_INVALID_NAME, kInvalidFilename},          // a character no file name may hold
    {ERROR_FILENAME_EXCED_RANGE, kInvalidFilename},  // a name or path too long
    {ERROR_TOO_MANY_OPEN_FILES, kTooManyOpenFiles},
    {ERROR_ACCESS_DENIED, kFileAccessDenied},
    {ERROR_DISK_FULL, kDiskFull},
    {ERROR_HANDLE_DISK_FULL, kDiskFull},
};

}  // namespace

int InOutCodeOf(int systemError) {
    for (const Meaning& meaning : kMeanings) {
        if (static_cast<int>(meaning.systemError) == systemError) return meaning.code;
    }
    return kOtherInOutError;
}

TextFileWriter::TextFileWriter(std::filesystem::path file, std::size_t bufferSize)
    : file_(std::move(file)), capacity_(bufferSize) {
    // Others may read the file while it is written, as with the runtime's own files.
    const HANDLE handle = CreateFileW(file_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) ThrowInOutError(static_cast<int>(GetLastError()), file_);
    fd_ = HandleToLong(handle);
    buffer_.reserve(capacity_ + 4096);
}

int WriteToFile(int fd, const char* data, std::size_t size, std::size_t& written) {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD done = 0;
    if (!WriteFile(AsHandle(fd), data, chunk, &done, nullptr) || done == 0) {
        const DWORD error = GetLastError();
        // A short write without an error code is the disk filling up.
        return error != ERROR_SUCCESS ? static_cast<int>(error) : ERROR_DISK_FULL;
    }
    written = done;
    return 0;
}

int CloseFile(int fd) { return CloseHandle(AsHandle(fd)) ? 0 : static_cast<int>(GetLastError()); }

}  // namespace verlanto
