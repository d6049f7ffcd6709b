// The text file writer on POSIX systems: errno numbers become the file error codes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileHandle.h"
#include "platform/TextFileWriter.h"

namespace verlanto {

namespace {

struct Meaning {
    int systemError;
    int code;
};

// The system errors that mean one of the causes the user knows. An error that is not
// listed is reported with its own number rather than as a cause it might not be.
constexpr Meaning kMeanings[] = {
    {ENOENT, kFileNotFound},      // the file or a directory of its path is missing
    {ENOTDIR, kInvalidFilename},  // a part of the path is a file
    {ENAMETOOLONG, kInvalidFilename},
    {EILSEQ, kInvalidFilename},  // a name the file system cannot hold
    {EMFILE, kTooManyOpenFiles},
    {ENFILE, kTooManyOpenFiles},
    {EACCES, kFileAccessDenied},
    {EPERM, kFileAccessDenied},
    {EROFS, kFileAccessDenied},    // a read-only file system
    {EISDIR, kFileAccessDenied},   // the name is a directory's
    {ETXTBSY, kFileAccessDenied},  // a program that is running
    {ENOSPC, kDiskFull},
    {EDQUOT, kDiskFull},  // the user's quota
    {EFBIG, kDiskFull},   // the largest file the file system or the process may write
};

}  // namespace

int InOutCodeOf(int systemError) {
    for (const Meaning& meaning : kMeanings) {
        if (meaning.systemError == systemError) return meaning.code;
    }
    return kOtherInOutError;
}

TextFileWriter::TextFileWriter(std::filesystem::path file, std::size_t bufferSize)
    : file_(std::move(file)), capacity_(bufferSize) {
    fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        const int error = errno;
        // With these flags only a name the file system refuses (a "?" on a FAT volume)
        // makes open() fail with EINVAL; elsewhere EINVAL means other things.
        if (error == EINVAL) ThrowInOutCode(kInvalidFilename, error, file_);
        ThrowInOutError(error, file_);
    }
    buffer_.reserve(capacity_ + 4096);
}

int WriteToFile(int fd, const char* data, std::size_t size, std::size_t& written) {
    for (;;) {
        const ssize_t result = ::write(fd, data, size);
        if (result >= 0) {
            written = static_cast<std::size_t>(result);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

int CloseFile(int fd) { return ::close(fd) != 0 && errno != EINTR ? errno : 0; }

}  // namespace verlanto
