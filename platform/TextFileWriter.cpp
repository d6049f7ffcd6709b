// The text file writer on POSIX systems: errno codes become the file error codes.
#include "platform/TextFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace verlanto {

int InOutCodeOf(int systemError) {
    switch (systemError) {
        case ENOENT: return 2;
        case ENOTDIR:
        case ENAMETOOLONG:
        case EINVAL:
        case EILSEQ: return 3;
        case EMFILE:
        case ENFILE: return 4;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY: return 5;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return 101;
        default: return systemError;
    }
}

TextFileWriter::TextFileWriter(std::filesystem::path file, std::size_t bufferSize)
    : file_(std::move(file)), capacity_(bufferSize) {
    fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) ThrowInOutError(errno, file_);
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
    if (fd_ < 0) throw EInOutError(103, "File not open (" + file_.string() + ")");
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
