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
#include "platform/Utf8Path.h"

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
        InOutText(code, systemError) + " (" + ShownName(Utf8FromPath(file)) + ")" + detail);
}

// The temporary files being written (the output's, and a writer's scratch file while it
// has a name), for RemovePartialOutput: fixed buffers, since a signal handler may neither
// allocate nor lock.
struct PartialSlot {
    fs::path::value_type name[4096];
    std::atomic<bool> noted{false};
};
PartialSlot gPartial[2];
constexpr int kOutputSlot = 0, kScratchSlot = 1;

void NotePartial(int slot, const fs::path& file) {
    PartialSlot& partial = gPartial[slot];
    partial.noted.store(false);
    const fs::path::string_type& name = file.native();
    if (name.empty() || name.size() >= std::size(partial.name)) return;
    std::memcpy(partial.name, name.c_str(), (name.size() + 1) * sizeof(fs::path::value_type));
    partial.noted.store(true);
}

void ForgetPartial(int slot) { gPartial[slot].noted.store(false); }

std::string TemporaryStem(const fs::path& target) {
    std::string stem = Utf8FromPath(target.filename());
    if (stem.size() > kTemporaryStem) {
        // Cut on a character's first byte, so the name stays UTF-8.
        std::size_t end = kTemporaryStem;
        while (end > 0 && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80) --end;
        stem.resize(end);
    }
    return stem;
}

fs::path TemporaryBeside(const fs::path& target) {
    static std::atomic<unsigned> serial{0};
    const std::string name = "." + TemporaryStem(target) + "." + std::to_string(ProcessId()) + "-" +
                             std::to_string(++serial) + ".part";
    return target.parent_path() / PathFromUtf8(name);
}

// The process number in a temporary name of ours for `target`
// (".<name>.<pid>-<n>.part"), or 0 for any other name.
unsigned long ProcessOfTemporary(const std::string& name, const std::string& stem) {
    const std::string head = "." + stem + ".", tail = ".part";
    if (name.size() <= head.size() + tail.size() || name.rfind(head, 0) != 0 ||
        !name.ends_with(tail)) {
        return 0;
    }
    const std::string middle = name.substr(head.size(), name.size() - head.size() - tail.size());
    const auto dash = middle.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == middle.size() || dash > 10) return 0;
    unsigned long pid = 0;
    for (std::size_t i = 0; i < middle.size(); ++i) {
        if (i == dash) continue;
        if (middle[i] < '0' || middle[i] > '9') return 0;
        if (i < dash) pid = pid * 10 + static_cast<unsigned long>(middle[i] - '0');
    }
    return pid;
}

// Removes the temporary files that runs for the same target left when they were killed
// outright: only names of our own form for this target, only when their process is gone.
void RemoveStaleTemporaries(const fs::path& target) {
    const std::string stem = TemporaryStem(target);
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = Utf8FromPath(it->path().filename());
        const unsigned long pid = ProcessOfTemporary(name, stem);
        if (pid == 0 || pid == ProcessId() || ProcessRunning(pid)) continue;
        std::error_code kind;
        if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
        RemoveOutput(it->path().c_str());
    }
}

// A link is followed to the file it names, also when that file is not there yet (so a
// link that works and one that dangles mean the same: the file they lead to).
fs::path FollowLinks(fs::path file, int& error) {
    error = 0;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code status;
        if (!fs::is_symlink(fs::symlink_status(file, status))) return file;
        std::error_code read;
        const fs::path leads = fs::read_symlink(file, read);
        if (read) {
            error = read.value();
            return file;
        }
        file = leads.is_absolute() ? leads : (file.parent_path() / leads).lexically_normal();
    }
    error = TooManyLinksError();
    return file;
}

fs::path FolderOf(const fs::path& file) {
    return file.parent_path().empty() ? fs::path(".") : file.parent_path();
}

fs::path SystemTemporaryFolder() {
    std::error_code ignored;
    fs::path folder = fs::temp_directory_path(ignored);
    return ignored ? fs::path(".") : folder;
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
    for (PartialSlot& partial : gPartial) {
        if (partial.noted.exchange(false)) RemoveOutput(partial.name);
    }
}

ExportOutput::ExportOutput(const std::string& target, int standardOutput, bool durable)
    : durable_(durable) {
    buffer_.reserve(kChunk + 4096);
    if (target == "-") {
        fd_ = OutputOfDescriptor(standardOutput);
        ownsDescriptor_ = false;
        return;
    }
    const fs::path named(target);
    OutputTarget status;
    if (const int error = ExamineOutput(named, status)) ThrowFor(error, named);
    const bool exists = status.exists;
    if (exists && status.folder) ThrowFor(IsAFolderError(), named, ": it is a folder");
    // A link is followed: the file it leads to is the one replaced, the link stays.
    int linkError = 0;
    const fs::path file = FollowLinks(named, linkError);
    if (linkError != 0) ThrowFor(linkError, named);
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
    RemoveStaleTemporaries(file);
    temporary_ = TemporaryBeside(file);
    // Noted before it exists: a stop that comes the moment it appears removes it too.
    NotePartial(kOutputSlot, temporary_);
    if (const int error = CreateNewOutput(temporary_, fd_)) {
        ForgetPartial(kOutputSlot);
        fd_ = -1;
        temporary_.clear();
        ThrowFor(error, file);
    }
    if (exists) CopyOwnership(fd_, status);
}

std::string ExportOutput::Shown() const {
    return ownsDescriptor_ ? ShownName(Utf8FromPath(target_)) : "standard output";
}

fs::path ExportOutput::FolderForWriter() const {
    if (temporary_.empty()) return fs::path();
    return temporary_.parent_path().empty() ? fs::path(".") : temporary_.parent_path();
}

fs::path ExportOutput::FileForWriter() {
    if (byName_) return temporary_;
    if (!scratchName_.empty()) return scratchName_;
    if (!temporary_.empty() && !deflater_ && buffer_.empty()) {
        byName_ = true;
        return temporary_;
    }
    const fs::path folder = temporary_.empty() ? SystemTemporaryFolder() : FolderForWriter();
    const fs::path fallback =
        temporary_.empty() ? TemporaryBeside(folder / "verlanto-export") : TemporaryBeside(target_);
    NotePartial(kScratchSlot, fallback);
    bool named = false;
    if (const int error = CreateScratchFile(folder, fallback, scratch_, scratchName_, named)) {
        ForgetPartial(kScratchSlot);
        scratch_ = -1;
        scratchName_.clear();
        if (temporary_.empty()) {
            ThrowFor(error, ownsDescriptor_ ? target_ : fs::path("standard output"),
                     ": the workbook is built in " + ShownName(Utf8FromPath(folder)) + " first");
        }
        ThrowFor(error, target_);
    }
    if (named) {
        scratchFile_ = fallback;
    } else {
        ForgetPartial(kScratchSlot);
    }
    return scratchName_;
}

void ExportOutput::SendScratch() {
    std::string chunk(kChunk, '\0');
    for (std::uint64_t offset = 0;;) {
        std::size_t read = 0;
        if (const int error = ReadFileAt(scratch_, chunk.data(), chunk.size(), offset, read)) {
            Fail(error);
        }
        if (read == 0) break;
        Write(std::string_view(chunk.data(), read));
        offset += read;
    }
}

ExportOutput::~ExportOutput() {
    if (!finished_) Discard();
}

void ExportOutput::Discard() noexcept {
    if (ownsDescriptor_ && fd_ >= 0) CloseFile(fd_);
    fd_ = -1;
    if (scratch_ >= 0) CloseFile(scratch_);
    scratch_ = -1;
    if (!scratchFile_.empty()) {
        ForgetPartial(kScratchSlot);
        RemoveOutput(scratchFile_.c_str());
    }
    scratchFile_.clear();
    scratchName_.clear();
    if (!temporary_.empty()) {
        ForgetPartial(kOutputSlot);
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
        throw EInOutError(
            kFileNotOpen, 0,
            InOutText(kFileNotOpen, 0) + " (" + ShownName(Utf8FromPath(target_)) + ")");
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
    if (scratch_ >= 0) {
        SendScratch();
        CloseFile(scratch_);
        scratch_ = -1;
        if (!scratchFile_.empty()) {
            ForgetPartial(kScratchSlot);
            RemoveOutput(scratchFile_.c_str());
            scratchFile_.clear();
        }
    }
    if (!byName_) Drain();
    if (deflater_) {
        deflater_->Run(nullptr, 0, true,
                       [this](const char* data, std::size_t size) { WriteOut(data, size); });
    }
    // On the disk before it takes the name: a power loss then finds the old file or the
    // whole new one, never a new one that is empty or short.
    if (durable_ && !temporary_.empty()) {
        if (const int error = SyncFile(fd_)) Fail(error);
    }
    if (ownsDescriptor_) {
        const int error = CloseFile(fd_);
        fd_ = -1;
        if (error != 0) Fail(error);
    }
    if (!temporary_.empty()) {
        if (const int error = RenameOutput(temporary_, target_)) Fail(error);
        ForgetPartial(kOutputSlot);
        temporary_.clear();
        if (durable_) {
            if (const int error = SyncFolder(FolderOf(target_))) {
                finished_ = true;
                ThrowFor(error, target_,
                         ": it is complete, but its folder could not be written "
                         "to the disk");
            }
        }
    }
    finished_ = true;
}

}  // namespace verlanto
