#include "export/ExportOutput.h"

#include <zlib.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <system_error>

#include "export/MessageText.h"
#include "export/OutputFile.h"
#include "platform/FileHandle.h"
#include "platform/Process.h"
#include "platform/TextFileWriter.h"

namespace verlanto {

namespace fs = std::filesystem;

namespace {

// Room for the pid, a counter and the suffix within a file name of at most 255 bytes.
constexpr std::size_t kTemporaryStem = 200;

bool EndsWithGz(const std::string& name) {
    if (name.size() < 3) return false;
    const std::string_view end = std::string_view(name).substr(name.size() - 3);
    return end[0] == '.' && (end[1] == 'g' || end[1] == 'G') && (end[2] == 'z' || end[2] == 'Z');
}

[[noreturn]] void ThrowFor(int systemError, const fs::path& file, const std::string& detail = "") {
    const int code = InOutCodeOf(systemError);
    throw EInOutError(
        code, systemError,
        InOutText(code, systemError) + " (" + ShownName(file.string()) + ")" + detail);
}

// The temporary file being written, for RemovePartialOutput: a fixed buffer, since a
// signal handler may neither allocate nor lock.
fs::path::value_type gPartial[4096];
std::atomic<bool> gHasPartial{false};

void NotePartial(const fs::path& file) {
    gHasPartial.store(false);
    const fs::path::string_type& name = file.native();
    if (name.empty() || name.size() >= std::size(gPartial)) return;
    std::memcpy(gPartial, name.c_str(), (name.size() + 1) * sizeof(fs::path::value_type));
    gHasPartial.store(true);
}

void ForgetPartial() { gHasPartial.store(false); }

fs::path TemporaryBeside(const fs::path& target) {
    static std::atomic<unsigned> serial{0};
    std::string stem = target.filename().string();
    if (stem.size() > kTemporaryStem) stem.resize(kTemporaryStem);
    const std::string name =
        "." + stem + "." + std::to_string(ProcessId()) + "-" + std::to_string(++serial) + ".part";
    return target.parent_path() / name;
}

}  // namespace

class ExportOutput::Deflater {
  public:
    Deflater() {
        // 15 window bits, +16: a gzip header and trailer rather than a zlib one.
        if (deflateInit2(&stream_, ExportOutput::kGzipLevel, Z_DEFLATED, 15 + 16, 8,
                         Z_DEFAULT_STRATEGY) != Z_OK) {
            throw std::bad_alloc();
        }
        out_.resize(kOut);
    }
    ~Deflater() { deflateEnd(&stream_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Compresses `size` bytes (all of them when finishing) and hands every full piece
    // of output to `write`.
    template <typename Write>
    void Run(const char* data, std::size_t size, bool finish, Write&& write) {
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        stream_.avail_in = static_cast<uInt>(size);
        const int flush = finish ? Z_FINISH : Z_NO_FLUSH;
        for (;;) {
            stream_.next_out = reinterpret_cast<Bytef*>(out_.data());
            stream_.avail_out = static_cast<uInt>(out_.size());
            const int result = deflate(&stream_, flush);
            if (result == Z_STREAM_ERROR) throw std::runtime_error("zlib: the stream broke");
            const std::size_t produced = out_.size() - stream_.avail_out;
            if (produced > 0) write(out_.data(), produced);
            if (finish ? result == Z_STREAM_END : stream_.avail_out != 0) break;
        }
    }

  private:
    static constexpr std::size_t kOut = std::size_t(256) << 10;
    z_stream stream_{};
    std::string out_;
};

std::string ShownName(const std::string& name) { return QuotedForMessage(name); }

void RemovePartialOutput() noexcept {
    if (gHasPartial.exchange(false)) RemoveOutput(gPartial);
}

ExportOutput::ExportOutput(const std::string& target, int standardOutput) {
    buffer_.reserve(kChunk + 4096);
    if (target == "-") {
        fd_ = OutputOfDescriptor(standardOutput);
        ownsDescriptor_ = false;
        return;
    }
    fs::path file(target);
    OutputTarget status;
    if (const int error = ExamineOutput(file, status)) ThrowFor(error, file);
    const bool exists = status.exists;
    if (exists && status.folder) ThrowFor(IsAFolderError(), file, ": it is a folder");
    // A link is followed: the file it leads to is the one replaced, the link stays.
    std::error_code ignored;
    if (exists && fs::is_symlink(fs::symlink_status(file, ignored))) {
        const fs::path resolved = fs::canonical(file, ignored);
        if (!ignored) file = resolved;
    }
    target_ = file;
    if (EndsWithGz(target)) deflater_ = std::make_unique<Deflater>();

    if (exists && !status.regular) {
        // A device or a pipe cannot be replaced; it takes the bytes as they come.
        if (const int error = OpenExistingOutput(file, fd_)) ThrowFor(error, file);
        return;
    }
    if (exists) {
        if (const int error = CheckWritable(file)) ThrowFor(error, file);
    }
    if (!exists) {
        // A missing folder is named as the file's failure, as creating it would be.
        const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
        if (const int error = CheckFolder(folder)) ThrowFor(error, file);
    }
    temporary_ = TemporaryBeside(file);
    // Noted before it exists: a stop that comes the moment it appears removes it too.
    NotePartial(temporary_);
    if (const int error = CreateNewOutput(temporary_, fd_)) {
        ForgetPartial();
        fd_ = -1;
        temporary_.clear();
        ThrowFor(error, file);
    }
    if (exists) CopyPermissions(fd_, status.permissions);
}

ExportOutput::~ExportOutput() {
    if (!finished_) Discard();
}

void ExportOutput::Discard() noexcept {
    if (ownsDescriptor_ && fd_ >= 0) CloseFile(fd_);
    fd_ = -1;
    if (!temporary_.empty()) {
        ForgetPartial();
        RemoveOutput(temporary_.c_str());
    }
    temporary_.clear();
}

void ExportOutput::Write(std::string_view bytes) {
    buffer_.append(bytes);
    Commit();
}

void ExportOutput::Fail(int systemError) {
    Discard();
    finished_ = true;
    ThrowFor(systemError, target_.empty() ? fs::path("standard output") : target_);
}

void ExportOutput::WriteOut(const char* data, std::size_t size) {
    if (fd_ < 0)
        throw EInOutError(kFileNotOpen, 0,
                          InOutText(kFileNotOpen, 0) + " (" + ShownName(target_.string()) + ")");
    while (size > 0) {
        std::size_t written = 0;
        if (const int error = WriteToFile(fd_, data, size, written)) Fail(error);
        data += written;
        size -= written;
    }
}

void ExportOutput::Drain() {
    if (deflater_) {
        deflater_->Run(buffer_.data(), buffer_.size(), false,
                       [this](const char* data, std::size_t size) { WriteOut(data, size); });
    } else {
        WriteOut(buffer_.data(), buffer_.size());
    }
    buffer_.clear();
}

void ExportOutput::Finish() {
    if (finished_) return;
    Drain();
    if (deflater_) {
        deflater_->Run(nullptr, 0, true,
                       [this](const char* data, std::size_t size) { WriteOut(data, size); });
    }
    if (ownsDescriptor_) {
        const int error = CloseFile(fd_);
        fd_ = -1;
        if (error != 0) Fail(error);
    }
    if (!temporary_.empty()) {
        if (const int error = RenameOutput(temporary_, target_)) Fail(error);
        ForgetPartial();
        temporary_.clear();
    }
    finished_ = true;
}

}  // namespace verlanto
