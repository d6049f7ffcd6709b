#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "aggregate/Aggregate.h"
#include "export/TimeWindow.h"
#include "export/WideRows.h"
#include "viewer/ArchiveAccess.h"
#include "viewer/TagBuffers.h"

namespace verlanto {

class ProgressSink;

enum class ExportFormat {
    Csv,   // the wide CSV of "Export to CSV"
    Long,  // one line per archive value: Timestamp,Tag,Value,Quality,Flags
    Xlsx,  // the workbook of "Export to Excel" over the wide table
};

// One export of a class as the command-line tool runs it.
struct ExportJob {
    // Connection strings and class; the request when one was given.
    ViewInputs inputs;
    bool requestGiven = false;
    // The time window, when given instead of a request.
    std::optional<TimePoint> begin, end;
    // The SQL clause (a condition) and the time step the request gets.
    std::optional<std::string> where;
    std::optional<TimeStep> timeStep;
    // Tags named exactly, and a pattern for more; neither means every tag.
    std::vector<std::string> tagNames;
    std::optional<std::string> tagPattern;
    ExportFormat format = ExportFormat::Csv;
    WideLayout layout;
    std::string output;  // a file, or "-" for standard output
    // Whether the file is on the disk before it takes its name (off: --no-sync).
    bool durable = true;
    // The embedded station serves the job (everywhere but with the installed providers on
    // Windows): a given request is checked against its syntax before anything is read,
    // and an instance it lacks in the provider's connection string is not found.
    bool embeddedStation = true;
};

struct ExportSummary {
    std::int64_t lines = 0;  // data lines or rows written
    std::size_t tags = 0;
    AlignmentReport report;
};

// The request text the job sends: the one given, the one its time window composes, or
// the viewer's default, with the condition and the time step after it. Throws EExportUsage
// for a window beyond the years a request can name or a given request the station cannot
// read, and EExportNotFound for a window that ends before it begins, given either way.
std::string JobRequest(const ExportJob& job, std::int64_t now, double tomorrow);

// Runs the export: checks the output first (a folder, a missing folder, a file that may
// not be written fail before the station is read), then the class, the window and the
// tags, then writes. A file appears under its name only when everything was written.
// Throws EExportNotFound, EExportUsage, or the error that stopped it.
ExportSummary RunExportJob(const ExportJob& job, ProgressSink* progress, int standardOutput = 1);

// The database classes of the server, as the main window lists them.
std::vector<std::string> ListClasses(const std::string& mainConnectionString);

// The column names of a class's tags, in tag-list order.
std::vector<std::string> ListTags(const ViewInputs& inputs);

// The lines of the warnings about tags that did not line up, names and databases quoted
// as messages quote them (a tag name may hold a line feed).
std::vector<std::string> ReportLines(const AlignmentReport& report);

// A name as a listing prints it, one per line: control characters as \xHH.
std::string ListedName(const std::string& name);

// How the tool ends for a failure: 2 for a usage error, 3 when the station, class, tag
// or time window is not found, 4 for everything else (provider, file).
int ExitStatusOf(const std::exception_ptr& failure);

}  // namespace verlanto
