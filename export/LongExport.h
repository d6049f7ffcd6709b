#pragma once

#include <string>

#include "export/CsvExport.h"

namespace verlanto {

class ProgressSink;
class TextSink;
struct ArchiveObjects;
struct ViewInputs;

// A time stamp in ISO 8601, UTC, to the millisecond: "2024-01-15T12:01:00.000Z".
void AppendIsoTimestamp(std::string& out, double oleDays);

// The shortest text that reads back as the same double, whatever the regional
// settings: "1.5", "100", "1e+23", "-0.001", "inf", "-inf".
void AppendShortestValue(std::string& out, double value);

// Where the long CSV's lines are formatted: on a thread of their own while the caller
// writes the ones before (Beside), or on the caller's thread between writes (InTurn).
// The bytes are the same.
enum class LongFormatting { Beside, InTurn };

// The long (tidy) CSV: the header "Timestamp,Tag,Value,Quality,Flags", then one line per
// value of the archive, none dropped: class database by class database, time stamp by
// time stamp, tags in tag-list order, a tag's values at one stamp in the order given.
// The tag is its column name (quoted as RFC 4180 asks), a null value an empty field,
// quality and flags decimal integers; lines end in CR LF.
CsvExportResult ExportLongCsv(const ViewInputs& inputs, const ClassSelection& selection,
                              ArchiveObjects& archive, TextSink& out, ProgressSink* progress,
                              ReadMode reading = ReadMode::Ahead,
                              LongFormatting formatting = LongFormatting::Beside);

}  // namespace verlanto
