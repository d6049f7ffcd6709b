// The text file writer on POSIX systems: errno numbers become the file error codes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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

TextFileWriter::~TextFileWriter() {
    if (fd_ < 0) return;
    try {
        Flush();
    } catch (...) {
        // Closing after a failure keeps what reached the file; the failure was reported.
    }
    ::close(fd_);
}

void TextFileWriter::Write(std::string_view text) {
    buffer_.append(text);
    Commit();
}

void TextFileWriter::Flush() {
    if (fd_ < 0) ThrowInOutCode(kFileNotOpen, 0, file_);
    if (failure_ != 0) ThrowInOutError(failure_, file_);
    const char* data = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0) {
        const ssize_t written = ::write(fd_, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            failure_ = error;
            buffer_.clear();
            ThrowInOutError(error, file_);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    buffer_.clear();
}

void TextFileWriter::Close() {
    if (fd_ < 0) return;
    try {
        Flush();
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
    const int result = ::close(fd_);
    fd_ = -1;
    if (result != 0 && errno != EINTR) ThrowInOutError(errno, file_);
}

}  // namespace verlanto
