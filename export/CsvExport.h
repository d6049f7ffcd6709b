#pragma once

#include <cstdint>
#include <string>

#include "viewer/TagBuffers.h"

namespace verlanto {

class ProgressSink;
class TextFileWriter;
struct ArchiveObjects;
struct ViewInputs;

// A header field: the column name as it stands, or between double quotes with inner
// quotes doubled when it holds a comma, a double quote, CR or LF (it would otherwise
// split the column or the line).
void AppendCsvHeaderField(std::string& out, const std::string& name);

struct CsvExportResult {
    std::int64_t rows = 0;
    std::size_t tags = 0;
    AlignmentReport report;
};

// Writes the wide CSV of the whole class into an open file: the header line, then every
// class database's rows, moving the progress as the buffered view does. The caller
// creates the file and closes it.
CsvExportResult ExportCsv(const ViewInputs& inputs, ArchiveObjects& archive, TextFileWriter& file,
                          ProgressSink* progress);

}  // namespace verlanto
