#include "export/LongExport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "datasource/OleDateTime.h"
#include "export/TextSink.h"

namespace verlanto {

namespace {

// The longest texts std::to_chars gives: a shortest double ("-2.2250738585072014e-308")
// and a 64-bit integer, with room to spare.
constexpr std::size_t kValueText = 32;
constexpr std::size_t kIntegerText = 24;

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
    char text[32];
    out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

namespace {

// Lines written straight into the sink's buffer through a pointer: the buffer is grown
// ahead (a stamp's lines at a time) and cut back to what was written before each
// commit, so a line costs no capacity check per field.
class LineWriter {
  public:
    explicit LineWriter(TextSink& sink) : sink_(sink) {}
    // Room for at least `bytes` more after `p`; nullptr starts after what the sink holds.
    char* Room(char* p, std::size_t bytes) {
        if (p != nullptr && std::size_t(limit_ - p) >= bytes) return p;
        std::string& buffer = sink_.Buffer();
        const std::size_t used = p == nullptr ? buffer.size() : std::size_t(p - buffer.data());
        buffer.resize(used + std::max(bytes, kGrowth));
        limit_ = buffer.data() + buffer.size();
        return buffer.data() + used;
    }
    // Ends what was written at `p` and lets the sink write it out.
    void Commit(char* p) {
        std::string& buffer = sink_.Buffer();
        buffer.resize(std::size_t(p - buffer.data()));
        limit_ = nullptr;
        sink_.Commit();
    }

  private:
    static constexpr std::size_t kGrowth = std::size_t(1) << 16;
    TextSink& sink_;
    char* limit_ = nullptr;
};

// Quality and flags are almost always single digits.
char* WriteInteger(char* p, std::int64_t value) {
    if (value >= 0 && value < 10) {
        *p = char('0' + value);
        return p + 1;
    }
    return std::to_chars(p, p + kIntegerText, value).ptr;
}

}  // namespace

CsvExportResult ExportLongCsv(const ViewInputs& inputs, const ClassSelection& selection,
                              ArchiveObjects& archive, TextSink& out, ProgressSink* progress,
                              ReadMode reading) {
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
    LineWriter writer(out);
    std::string stamp;
    std::vector<AnsweredTag::Cells> cells;
    while (reader.Next(answers)) {
        cells.clear();
        for (const AnsweredTag& tag : answers.tags) cells.push_back(tag.DirectCells());
        ForEachStamp(answers, [&](double time, const auto& ranges) {
            // Every row of a stamp has the same time text: rows at one stamp lie within
            // the same millisecond.
            stamp.clear();
            AppendIsoTimestamp(stamp, time);
            stamp += ',';
            const std::size_t lineBound =
                stamp.size() + longestName + kValueText + 2 * kIntegerText + 5;
            std::int64_t lines = 0;
            for (const auto& [begin, end] : ranges) lines += end - begin;
            char* p = writer.Room(nullptr, std::size_t(std::min<std::int64_t>(lines, 1024)) * lineBound);
            for (std::size_t n = 0; n < ranges.size(); ++n) {
                const AnsweredTag& tag = answers.tags[n];
                const AnsweredTag::Cells& direct = cells[n];
                const std::string& name = names[n];
                for (std::int64_t row = ranges[n].first; row < ranges[n].second; ++row) {
                    p = writer.Room(p, lineBound);
                    std::memcpy(p, stamp.data(), stamp.size());
                    p += stamp.size();
                    std::memcpy(p, name.data(), name.size());
                    p += name.size();
                    *p++ = ',';
                    double value = 0;
                    const bool isValue = direct.values != nullptr
                                             ? !std::isnan(value = direct.values[row])
                                             : tag.Value(row, value);
                    if (isValue) p = std::to_chars(p, p + kValueText, value).ptr;
                    *p++ = ',';
                    p = WriteInteger(p, direct.uniformQuality ? direct.quality : tag.Quality(row));
                    *p++ = ',';
                    p = WriteInteger(p, direct.uniformFlags ? direct.flags : tag.Flags(row));
                    *p++ = '\r';
                    *p++ = '\n';
                }
            }
            writer.Commit(p);
            result.rows += lines;
        });
        state.done += state.databaseShare;
        state.Set(state.done);
    }
    return result;
}

}  // namespace verlanto
