#include "export/LongExport.h"

#include <charconv>

#include "datasource/OleDateTime.h"
#include "export/TextSink.h"

namespace verlanto {

namespace {

void AppendDigits(std::string& out, long long value, int width) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value < 0 ? -value : value).ptr;
    if (value < 0) out += '-';
    for (int pad = width - static_cast<int>(end - digits); pad > 0; --pad) out += '0';
    out.append(digits, end);
}

void AppendInteger(std::string& out, std::int64_t value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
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

CsvExportResult ExportLongCsv(const ViewInputs& inputs, const ClassSelection& selection,
                              ArchiveObjects& archive, TextSink& out, ProgressSink* progress,
                              ReadMode reading) {
    CsvExportResult result;
    result.tags = selection.tags.size();
    out.Buffer() += "Timestamp,Tag,Value,Quality,Flags\r\n";
    out.Commit();
    // Each name is quoted once, not once per line.
    std::vector<std::string> names;
    for (const auto& tag : selection.tags) {
        std::string field;
        AppendCsvHeaderField(field, tag.name);
        names.push_back(std::move(field));
    }
    ProgressState state = StartProgress(progress, selection.databases.size(), names.size());
    ClassReader reader(inputs, selection.databases, selection.tags, archive, state, reading);
    DatabaseAnswers answers;
    while (reader.Next(answers)) {
        std::string stamp;
        ForEachStamp(answers, [&](double time, const auto& ranges) {
            // Every row of a stamp has the same time text: rows at one stamp lie within
            // the same millisecond.
            stamp.clear();
            AppendIsoTimestamp(stamp, time);
            stamp += ',';
            for (std::size_t n = 0; n < ranges.size(); ++n) {
                const AnsweredTag& tag = answers.tags[n];
                for (std::int64_t row = ranges[n].first; row < ranges[n].second; ++row) {
                    std::string& line = out.Buffer();
                    line += stamp;
                    line += names[n];
                    line += ',';
                    double value = 0;
                    if (tag.Value(row, value)) AppendShortestValue(line, value);
                    line += ',';
                    AppendInteger(line, tag.Quality(row));
                    line += ',';
                    AppendInteger(line, tag.Flags(row));
                    line += "\r\n";
                    out.Commit();
                    ++result.rows;
                }
            }
        });
        state.done += state.databaseShare;
        state.Set(state.done);
    }
    return result;
}

}  // namespace verlanto
