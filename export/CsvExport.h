#pragma once

#include <cstdint>
#include <string>

#include "export/WideRows.h"
#include "viewer/TagBuffers.h"

namespace verlanto {

class ProgressSink;
class TextFileWriter;
class TextSink;
struct ArchiveObjects;
struct ViewInputs;

// A header field: the column name as it stands, or between double quotes with inner
// quotes doubled when it holds a comma, a double quote, CR or LF (it would otherwise
// split the column or the line).
void AppendCsvHeaderField(std::string& out, const std::string& name);

struct CsvExportResult {
    std::int64_t rows = 0;  // data lines written
    std::size_t tags = 0;
    AlignmentReport report;
};

// "Export to CSV": writes the wide CSV of the whole class into an open file: the header
// line, then every class database's rows, moving the progress as the buffered view
// does. The caller creates the file and closes it.
CsvExportResult ExportCsv(const ViewInputs& inputs, ArchiveObjects& archive, TextFileWriter& file,
                          ProgressSink* progress);

// The same file for a selection of the class's tags, with the rows laid out as asked.
// With the whole tag list and the default layout, the bytes of "Export to CSV".
CsvExportResult ExportCsv(const ViewInputs& inputs, const ClassSelection& selection,
                          ArchiveObjects& archive, TextSink& out, ProgressSink* progress,
                          const WideLayout& layout = {});

}  // namespace verlanto
