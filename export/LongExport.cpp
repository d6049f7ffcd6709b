#include "export/LongExport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "datasource/OleDateTime.h"
#include "export/TextSink.h"

namespace verlanto {

namespace {

// The longest texts std::to_chars gives: a shortest double ("-2.2250738585072014e-308")
// and a 64-bit integer, with room to spare.
constexpr std::size_t kValueText = 32;
constexpr std::size_t kIntegerText = 24;

// The shortest text that reads back as the same double, at `p`.
char* WriteShortestValue(char* p, double value) {
    return std::to_chars(p, p + kValueText, value).ptr;
}

void AppendDigits(std::string& out, long long value, int width) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value < 0 ? -value : value).ptr;
    if (value < 0) out += '-';
    for (int pad = width - static_cast<int>(end - digits); pad > 0; --pad) out += '0';
    out.append(digits, end);
}

}  // namespace

void AppendIsoTimestamp(std::string& out, double oleDays) {
    const DateTimeParts p = DecodeOleDate(oleDays);
    AppendDigits(out, p.year, 4);
    out += '-';
    AppendDigits(out, p.month, 2);
    out += '-';
    AppendDigits(out, p.day, 2);
    out += 'T';
    AppendDigits(out, p.hour, 2);
    out += ':';
    AppendDigits(out, p.minute, 2);
    out += ':';
    AppendDigits(out, p.second, 2);
    out += '.';
    AppendDigits(out, p.millisecond, 3);
    out += 'Z';
}

void AppendShortestValue(std::string& out, double value) {
    char text[kValueText];
    out.append(text, WriteShortestValue(text, value));
}

namespace {

// Quality and flags are almost always single digits.
char* WriteInteger(char* p, std::int64_t value) {
    if (value >= 0 && value < 10) {
        *p = char('0' + value);
        return p + 1;
    }
    return std::to_chars(p, p + kIntegerText, value).ptr;
}

// Finished lines, written through a pointer: `bytes` is kept at its size between
// blocks (so it is zero-filled once, not per stamp) and `used` says how much holds text.
struct Block {
    std::string bytes;
    std::size_t used = 0;
    char* Room(char* p, std::size_t needed) {
        const std::size_t at = std::size_t(p - bytes.data());
        if (bytes.size() - at >= needed) return p;
        bytes.resize(at + std::max(needed, bytes.size()));
        return bytes.data() + at;
    }
};

// The formatted text of a database, passed from the formatting thread to the writing
// one a block at a time; at most a few blocks are held, whichever side is faster.
class BlockQueue {
  public:
    // A block to fill: an empty one, or one the writer has finished; nullopt once the
    // writer has given up.
    std::optional<Block> Take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || full_.size() < kHeld; });
        if (stopped_) return std::nullopt;
        if (spare_.empty()) return Block{};
        Block block = std::move(spare_.back());
        spare_.pop_back();
        block.used = 0;
        return block;
    }
    void Put(Block block) {
        std::lock_guard lock(mutex_);
        full_.push_back(std::move(block));
        changed_.notify_all();
    }
    // The formatter's end; `failure` is what stopped it, if anything did.
    void Finish(std::exception_ptr failure) {
        std::lock_guard lock(mutex_);
        finished_ = true;
        failure_ = std::move(failure);
        changed_.notify_all();
    }
    // The next block in order; nullopt after the last. Rethrows the formatter's failure.
    std::optional<Block> Next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_ || !full_.empty(); });
        if (!full_.empty()) {
            Block block = std::move(full_.front());
            full_.pop_front();
            changed_.notify_all();
            return block;
        }
        if (failure_) std::rethrow_exception(failure_);
        return std::nullopt;
    }
    void Recycle(Block block) {
        std::lock_guard lock(mutex_);
        spare_.push_back(std::move(block));
    }
    // The writer gives up: the formatter stops at its next block.
    void Stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

  private:
    static constexpr std::size_t kHeld = 2;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> full_;
    std::vector<Block> spare_;
    bool finished_ = false;
    bool stopped_ = false;
    std::exception_ptr failure_;
};

// The time text with its comma ("2024-01-15T12:01:00.000Z,"), and the room a tag name
// takes in a line before the rest overwrites what is past it.
constexpr std::size_t kStampSlot = 25;
constexpr std::size_t kNameSlot = 32;

// One database's lines: every stamp's time text once, then a line per row.
class DatabaseLines {
  public:
    DatabaseLines(const DatabaseAnswers& answers, const std::vector<std::string>& names,
                  std::size_t longestName)
        : answers_(answers), names_(names), longestName_(longestName) {
        cells_.reserve(answers.tags.size());
        for (const AnsweredTag& tag : answers.tags) cells_.push_back(tag.DirectCells());
        // Names that fit a slot are copied a whole slot at a time (a copy of a size known
        // here, not a call), the line then going on after the name's own length.
        if (longestName_ <= kNameSlot) {
            slots_.assign(names_.size() * kNameSlot, '\0');
            for (std::size_t n = 0; n < names_.size(); ++n) {
                std::memcpy(slots_.data() + n * kNameSlot, names_[n].data(), names_[n].size());
            }
        }
    }

    // Formats every line into blocks of about `blockBytes`, handing each full one to
    // `put` and taking the next from `take` (false: stop). Returns the lines formatted.
    template <typename Take, typename Put>
    std::int64_t Format(std::size_t blockBytes, Take take, Put put) {
        std::int64_t lines = 0;
        std::optional<Block> block = take();
        if (!block) return lines;
        std::string stamp;
        bool stopped = false;
        ForEachStamp(answers_, [&](double time, const auto& ranges) {
            if (stopped) return;
            stamp.clear();
            // Every row of a stamp has the same time text: rows at one stamp lie within
            // the same millisecond.
            AppendIsoTimestamp(stamp, time);
            stamp += ',';
            const std::size_t lineBound = std::max(stamp.size(), kStampSlot) +
                                          std::max(longestName_, kNameSlot) + kValueText +
                                          2 * kIntegerText + 5;
            char* p = block->bytes.data() + block->used;
            for (std::size_t n = 0; n < ranges.size(); ++n) {
                for (std::int64_t row = ranges[n].first; row < ranges[n].second; ++row) {
                    p = block->Room(p, lineBound);
                    p = Line(p, stamp, n, row);
                    ++lines;
                }
            }
            block->used = std::size_t(p - block->bytes.data());
            if (block->used >= blockBytes) {
                put(std::move(*block));
                block = take();
                stopped = !block;
            }
        });
        if (block && block->used > 0) put(std::move(*block));
        return lines;
    }

  private:
    char* Line(char* p, const std::string& stamp, std::size_t n, std::int64_t row) const {
        const AnsweredTag& tag = answers_.tags[n];
        const AnsweredTag::Cells& direct = cells_[n];
        const std::string& name = names_[n];
        if (stamp.size() == kStampSlot) {
            std::memcpy(p, stamp.data(), kStampSlot);
        } else {
            std::memcpy(p, stamp.data(), stamp.size());
        }
        p += stamp.size();
        if (!slots_.empty()) {
            std::memcpy(p, slots_.data() + n * kNameSlot, kNameSlot);
        } else {
            std::memcpy(p, name.data(), name.size());
        }
        p += name.size();
        *p++ = ',';
        double value = 0;
        const bool isValue = direct.values != nullptr ? !std::isnan(value = direct.values[row])
                                                      : tag.Value(row, value);
        if (isValue) p = WriteShortestValue(p, value);
        *p++ = ',';
        p = WriteInteger(p, direct.uniformQuality ? direct.quality : tag.Quality(row));
        *p++ = ',';
        p = WriteInteger(p, direct.uniformFlags ? direct.flags : tag.Flags(row));
        *p++ = '\r';
        *p++ = '\n';
        return p;
    }

    const DatabaseAnswers& answers_;
    const std::vector<std::string>& names_;
    std::size_t longestName_;
    std::vector<AnsweredTag::Cells> cells_;
    std::string slots_;
};

constexpr std::size_t kBlockBytes = std::size_t(1) << 20;

void Write(TextSink& out, const Block& block) {
    out.Buffer().append(block.bytes.data(), block.used);
    out.Commit();
}

// Formats on this thread and writes each block as it fills.
std::int64_t WriteInTurn(DatabaseLines& lines, TextSink& out) {
    Block spare;
    return lines.Format(
        kBlockBytes, [&] { return std::optional<Block>(std::move(spare)); },
        [&](Block block) {
            Write(out, block);
            block.used = 0;
            spare = std::move(block);
        });
}

// Formats on a thread of its own while this one writes: writing the text costs the
// system about as much as formatting it. The blocks are written in the order formatted,
// so the bytes are those of WriteInTurn.
std::int64_t WriteBeside(DatabaseLines& lines, TextSink& out) {
    BlockQueue queue;
    std::int64_t formatted = 0;
    std::thread formatter([&] {
        std::exception_ptr failure;
        try {
            formatted = lines.Format(
                kBlockBytes, [&] { return queue.Take(); },
                [&](Block block) { queue.Put(std::move(block)); });
        } catch (...) {
            failure = std::current_exception();
        }
        queue.Finish(failure);
    });
    try {
        while (std::optional<Block> block = queue.Next()) {
            Write(out, *block);
            queue.Recycle(std::move(*block));
        }
    } catch (...) {
        queue.Stop();
        formatter.join();
        throw;
    }
    formatter.join();
    return formatted;
}

}  // namespace

CsvExportResult ExportLongCsv(const ViewInputs& inputs, const ClassSelection& selection,
                              ArchiveObjects& archive, TextSink& out, ProgressSink* progress,
                              ReadMode reading, LongFormatting formatting) {
    CsvExportResult result;
    result.tags = selection.tags.size();
    out.Buffer() += "Timestamp,Tag,Value,Quality,Flags\r\n";
    out.Commit();
    // Each name is quoted once, not once per line.
    std::vector<std::string> names;
    std::size_t longestName = 0;
    for (const auto& tag : selection.tags) {
        std::string field;
        AppendCsvHeaderField(field, tag.name);
        longestName = std::max(longestName, field.size());
        names.push_back(std::move(field));
    }
    ProgressState state = StartProgress(progress, selection.databases.size(), names.size());
    ClassReader reader(inputs, selection.databases, selection.tags, archive, state, reading);
    DatabaseAnswers answers;
    while (reader.Next(answers)) {
        DatabaseLines lines(answers, names, longestName);
        result.rows += formatting == LongFormatting::Beside ? WriteBeside(lines, out)
                                                            : WriteInTurn(lines, out);
        state.done += state.databaseShare;
        state.Set(state.done);
    }
    return result;
}

}  // namespace verlanto
