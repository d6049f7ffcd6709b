#include "export/CsvExport.h"

#include "export/TextSink.h"
#include "platform/TextFileWriter.h"
#include "viewer/ArchiveAccess.h"
#include "viewer/DisplayFormatter.h"
#include "viewer/TagColumns.h"

namespace verlanto {

namespace {

void WriteHeader(TextSink& sink, const std::vector<ArchivedTag>& tags) {
    std::string& out = sink.Buffer();
    out += "Timestamp";
    for (const auto& tag : tags) {
        out += ',';
        AppendCsvHeaderField(out, tag.name);
    }
    out += "\r\n";
    sink.Commit();
}

// Puts the field that starts at `start` between double quotes, inner quotes doubled.
void QuoteFieldFrom(std::string& out, std::size_t start) {
    const std::string field = out.substr(start);
    out.resize(start);
    AppendCsvHeaderField(out, field);
}

// A line per row: the time text in the regional formats, then per tag "," and the
// 23-character value text, or nothing where the tag has no value. Some regional formats
// put a comma in the time text (Egyptian Arabic: "12 03, 2024"); such a text is quoted,
// or it would shift every value of the line one column to the right.
class CsvLines : public WideRowSink {
  public:
    explicit CsvLines(TextSink& sink) : sink_(sink) {}
    void Row(double time, const std::vector<double>& values,
             const std::vector<unsigned char>& present) override {
        std::string& out = sink_.Buffer();
        const std::size_t start = out.size();
        formatter_.AppendDateTime(out, time);
        if (out.find_first_of(",\"\r\n", start) != std::string::npos) QuoteFieldFrom(out, start);
        for (std::size_t n = 0; n < values.size(); ++n) {
            out += ',';
            if (present[n]) AppendCsvValueText(out, values[n]);
        }
        out += "\r\n";
        sink_.Commit();
        ++lines_;
    }
    std::int64_t Lines() const { return lines_; }

  private:
    TextSink& sink_;
    const DisplayFormatter formatter_;
    std::int64_t lines_ = 0;
};

}  // namespace

void AppendCsvHeaderField(std::string& out, const std::string& name) {
    if (name.find_first_of(",\"\r\n") == std::string::npos) {
        out += name;
        return;
    }
    out += '"';
    for (const char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

CsvExportResult ExportCsv(const ViewInputs& inputs, ArchiveObjects& archive, TextFileWriter& file,
                          ProgressSink* progress) {
    ClassSelection selection;
    selection.databases = ClassDatabasesOf(inputs);
    selection.tags = ReadClassTags(selection.databases, inputs.mainConnectionString);
    FileTextSink sink(file);
    return ExportCsv(inputs, selection, archive, sink, progress);
}

CsvExportResult ExportCsv(const ViewInputs& inputs, const ClassSelection& selection,
                          ArchiveObjects& archive, TextSink& out, ProgressSink* progress,
                          const WideLayout& layout) {
    CsvExportResult result;
    result.tags = selection.tags.size();
    WriteHeader(out, selection.tags);
    CsvLines lines(out);
    WriteWideRows(inputs, selection, archive, lines, progress, layout, result.report);
    result.rows = lines.Lines();
    return result;
}

}  // namespace verlanto
