#include "export/CsvExport.h"

#include "datasource/DataSet.h"
#include "platform/TextFileWriter.h"
#include "viewer/ArchiveAccess.h"
#include "viewer/DisplayFormatter.h"
#include "viewer/TagColumns.h"

namespace verlanto {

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
    CsvExportResult result;
    const std::vector<std::string> databases = ClassDatabasesOf(inputs);
    std::vector<ArchivedTag> tags;
    {
        DataSet tagList;
        OpenTagList(tagList, databases, inputs.mainConnectionString);
        std::string& out = file.Buffer();
        out += "Timestamp";
        tags = ReadTagList(tagList);
        for (const auto& tag : tags) {
            out += ',';
            AppendCsvHeaderField(out, tag.name);
        }
        out += "\r\n";
        file.Commit();
    }
    result.tags = tags.size();
    const DisplayFormatter formatter;
    ProgressState state = StartProgress(progress, databases.size(), tags.size());
    TagBuffers buffers;
    for (const auto& database : databases) {
        const std::int64_t b =
            FillTagBuffers(database, tags, inputs, archive, buffers, state, result.report);
        const std::size_t rows = static_cast<std::size_t>(b);
        for (std::size_t k = 0; k < rows; ++k) {
            std::string& out = file.Buffer();
            formatter.AppendDateTime(out, buffers.times[k]);
            for (std::size_t n = 1; n <= tags.size(); ++n) {
                const std::size_t cell = (n - 1) * rows + k;
                out += ',';
                if (buffers.present[cell]) AppendCsvValueText(out, buffers.values[cell]);
            }
            out += "\r\n";
            file.Commit();
        }
        result.rows += b;
        state.done += state.databaseShare;
        state.Set(state.done);
    }
    return result;
}

}  // namespace verlanto
