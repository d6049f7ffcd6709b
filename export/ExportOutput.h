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
// over its owner and permissions as far as the user may give them. A name that ends in
// ".gz" is written gzip-compressed (zlib, streaming). Devices and pipes (/dev/null, a
// FIFO) are written directly. A link, working or dangling, is followed: the file it leads
// to is the one written, and the link stays.
//
// Unless told otherwise, Finish() puts the file on the disk before it takes the name and
// the folder's entry after, so that a power loss right after a successful run finds the
// old file or the whole new one under the name, never an empty or short one.
//
// Temporary files of earlier runs for the same target whose process is gone (a run that
// was killed outright cleans up nothing) are removed when the object is made.
//
// The target is checked when the object is made, before any database is read: a
// folder, a file under a missing folder or a file that may not be written fails at
// once with EInOutError naming it.
class ExportOutput : public TextSink {
  public:
    static constexpr int kGzipLevel = 6;  // gzip's own default: the size users expect

    // `durable`: whether Finish() waits for the disk (see above); off for throw-away files.
    explicit ExportOutput(const std::string& target, int standardOutput = 1, bool durable = true);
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

    // For a library that writes a whole file by its name (the workbook): the name to give
    // it, instead of Write(). For a plain file that is the temporary file itself; for
    // standard output, a device or a compressed file it is a scratch file without a name
    // in any folder where the system allows (else one removed on every stop the process
    // sees), whose bytes Finish() sends on. Messages still name the target.
    std::filesystem::path FileForWriter();
    // Where such a library may keep its own temporary files: the target's folder, or
    // empty (the system's) for standard output and devices.
    std::filesystem::path FolderForWriter() const;
    // The name the user gave, as messages show it.
    std::string Shown() const;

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
    void SendScratch();

    std::filesystem::path target_;     // the file as named (a link resolved)
    std::filesystem::path temporary_;  // empty when written directly
    std::string buffer_;
    std::unique_ptr<Deflater> deflater_;
    std::filesystem::path scratchName_;  // the writer's name of the scratch file
    std::filesystem::path scratchFile_;  // its name in a folder, when it needs one
    int scratch_ = -1;
    int fd_ = -1;
    bool ownsDescriptor_ = true;
    bool durable_ = true;
    bool byName_ = false;  // the temporary file is written by a library, not by Write()
    bool finished_ = false;
};

// Removes the temporary files of the output being written, if any. Safe in a signal
// handler: a job stopped by SIGTERM or Ctrl-C leaves no partial file behind either.
void RemovePartialOutput() noexcept;

// A file name as a message quotes it: shortened when very long, control characters
// shown as \xHH so that the message stays on one line.
std::string ShownName(const std::string& name);

}  // namespace verlanto
