#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace verlanto {

// A file error, with the code and the text the user knows from the platform: "File
// not found" (2), "Invalid filename" (3), "Too many open files" (4), "File access
// denied" (5), "Disk full" (101), "I/O error <code>" for the rest. The message names
// the file.
class EInOutError : public std::runtime_error {
  public:
    EInOutError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int Code() const { return code_; }

  private:
    int code_;
};

// Maps a system error number to the code and text above.
int InOutCodeOf(int systemError);
std::string InOutText(int code);
[[noreturn]] void ThrowInOutError(int systemError, const std::filesystem::path& file);

// A buffered writer of one text file. Every write to the file is checked; the first
// failure throws EInOutError and the writer stays failed.
class TextFileWriter {
  public:
    // Creates the file, or empties an existing one.
    explicit TextFileWriter(std::filesystem::path file, std::size_t bufferSize = 1 << 20);
    ~TextFileWriter();  // closes the file, keeping what was written; never throws
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;

    void Write(std::string_view text);
    // The buffer to append to directly; Commit() after appending. Saves a copy per field.
    std::string& Buffer() { return buffer_; }
    void Commit() {
        if (buffer_.size() >= capacity_) Flush();
    }
    void Flush();
    // Writes what is buffered and closes; a failure of either throws.
    void Close();

  private:
    std::filesystem::path file_;
    std::string buffer_;
    std::size_t capacity_;
    int fd_ = -1;
    int failure_ = 0;  // the system error that stopped the writer, 0 while it works
};

}  // namespace verlanto
