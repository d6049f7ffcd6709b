#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "export/TextSink.h"

namespace verlanto {

// The file a command-line export writes. "-" is standard output. Any other name is
// written under a hidden temporary name in the same folder and renamed into place by
// Finish(), so that a run that fails or is stopped leaves no file that looks complete;
// an existing file of that name keeps its content until then, and the new one takes
// over its permissions. A name that ends in ".gz" is written gzip-compressed (zlib,
// streaming). Devices and pipes (/dev/null, a FIFO) are written directly.
//
// The target is checked when the object is made, before any database is read: a
// folder, a file under a missing folder or a file that may not be written fails at
// once with EInOutError naming it.
class ExportOutput : public TextSink {
  public:
    static constexpr int kGzipLevel = 6;  // gzip's own default: the size users expect

    explicit ExportOutput(const std::string& target, int standardOutput = 1);
    ~ExportOutput() override;  // without Finish(), removes the temporary file
    ExportOutput(const ExportOutput&) = delete;
    ExportOutput& operator=(const ExportOutput&) = delete;

    std::string& Buffer() override { return buffer_; }
    void Commit() override {
        if (buffer_.size() >= kChunk) Drain();
    }
    void Write(std::string_view bytes);
    // Writes what is left, ends the compressed stream, closes the file and puts it in
    // place. Throws EInOutError on any failure; the temporary file is gone then.
    void Finish();

    bool Compressed() const { return deflater_ != nullptr; }
    bool ToStandardOutput() const { return !ownsDescriptor_; }
    // The file that is being written now (the temporary one); empty for standard output.
    const std::filesystem::path& Writing() const { return temporary_; }

  private:
    static constexpr std::size_t kChunk = std::size_t(1) << 20;
    class Deflater;

    void Drain();
    void WriteOut(const char* data, std::size_t size);
    [[noreturn]] void Fail(int systemError);
    void Discard() noexcept;

    std::filesystem::path target_;     // the file as named (a link resolved)
    std::filesystem::path temporary_;  // empty when written directly
    std::string buffer_;
    std::unique_ptr<Deflater> deflater_;
    int fd_ = -1;
    bool ownsDescriptor_ = true;
    bool finished_ = false;
};

// Removes the temporary file of the output being written, if any. Safe in a signal
// handler: a job stopped by SIGTERM or Ctrl-C leaves no partial file behind either.
void RemovePartialOutput() noexcept;

// A file name as a message quotes it: shortened when very long, control characters
// shown as \xHH so that the message stays on one line.
std::string ShownName(const std::string& name);

}  // namespace verlanto
