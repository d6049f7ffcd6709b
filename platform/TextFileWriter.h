#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace verlanto {

// The codes of the file errors, with the texts the user knows from the platform.
inline constexpr int kFileNotFound = 2;      // "File not found"
inline constexpr int kInvalidFilename = 3;   // "Invalid filename"
inline constexpr int kTooManyOpenFiles = 4;  // "Too many open files"
inline constexpr int kFileAccessDenied = 5;  // "File access denied"
inline constexpr int kDiskFull = 101;        // "Disk full"
inline constexpr int kFileNotOpen = 103;     // "File not open"
// Every other system error: "I/O error <its system error number>". The system's numbers
// overlap the codes above (EIO is 5), so the number is kept apart, in SystemError(), and
// this code never means one of the causes above.
inline constexpr int kOtherInOutError = -1;

// A file error. The message is the code's text and names the file.
class EInOutError : public std::runtime_error {
  public:
    EInOutError(int code, int systemError, const std::string& message)
        : std::runtime_error(message), code_(code), systemError_(systemError) {}
    // One of the codes above.
    int Code() const { return code_; }
    // The system error number behind it; 0 where the system reported none.
    int SystemError() const { return systemError_; }

  private:
    int code_;
    int systemError_;
};

// What a system error number (errno on POSIX systems, GetLastError() on Windows) means,
// as one of the codes above; defined by each system's writer.
int InOutCodeOf(int systemError);
// The text of a code; for kOtherInOutError, the general text with the system error number.
std::string InOutText(int code, int systemError);
// Throws the error a system error number means, naming the file.
[[noreturn]] void ThrowInOutError(int systemError, const std::filesystem::path& file);
// Throws the error of a code the writer determined itself, naming the file.
[[noreturn]] void ThrowInOutCode(int code, int systemError, const std::filesystem::path& file);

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
    // The file descriptor; on Windows the file's handle, which fits an int there
    // (HandleToLong), -1 being the invalid one on both.
    int fd_ = -1;
    int failure_ = 0;  // the system error that stopped the writer, 0 while it works
};

}  // namespace verlanto
