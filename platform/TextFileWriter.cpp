// The buffering and failure rules of the text file writer, the same on every system; the
// system's own calls are in FileHandle.h.
#include "platform/TextFileWriter.h"

#include "platform/FileHandle.h"

namespace verlanto {

TextFileWriter::~TextFileWriter() {
    if (fd_ < 0) return;
    try {
        Flush();
    } catch (...) {
        // Closing after a failure keeps what reached the file; the failure was reported.
    }
    CloseFile(fd_);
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
        std::size_t written = 0;
        if (const int error = WriteToFile(fd_, data, left, written); error != 0) {
            failure_ = error;
            buffer_.clear();
            ThrowInOutError(error, file_);
        }
        data += written;
        left -= written;
    }
    buffer_.clear();
}

void TextFileWriter::Close() {
    if (fd_ < 0) return;
    try {
        Flush();
    } catch (...) {
        CloseFile(fd_);
        fd_ = -1;
        throw;
    }
    const int error = CloseFile(fd_);
    fd_ = -1;
    if (error != 0) ThrowInOutError(error, file_);
}

}  // namespace verlanto
