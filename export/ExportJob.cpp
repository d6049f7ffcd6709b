#include "export/ExportJob.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/Discovery.h"
#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/DataSet.h"
#include "datasource/Errors.h"
#include "datasource/Provider.h"
#include "datasource/TextCompare.h"
#include "export/ClassAggregation.h"
#include "export/CsvExport.h"
#include "export/ExcelExport.h"
#include "export/ExportErrors.h"
#include "export/ExportOutput.h"
#include "export/LongExport.h"
#include "export/MessageText.h"
#include "export/TagSelection.h"
#include "platform/TextFileWriter.h"
#include "platform/Utf8Path.h"
#include "sheet/DocumentOpener.h"
#include "sheet/ExcelApplication.h"
#include "station/Station.h"
#include "station/StationClause.h"
#include "station/StationRequest.h"
#include "viewer/ArchiveViews.h"
#include "viewer/DisplayFormatter.h"
#include "viewer/Progress.h"
#include "viewer/ResultTable.h"
#include "viewer/TagColumns.h"

namespace verlanto {

namespace fs = std::filesystem;

namespace {

std::string DataSourceOf(const std::string& connectionString) {
    return ConnectionClauses(connectionString).Find("Data Source").value_or("");
}

// A catalogue that cannot be read because the embedded station has no such instance
// is a station not found; any other failure is the provider's.
template <typename Work>
auto OnStation(const std::string& mainConnectionString, Work&& work) {
    try {
        return work();
    } catch (const EOleException& e) {
        bool served = true;
        try {
            ResolveStationInstance(DataSourceOf(mainConnectionString));
        } catch (const std::exception&) {
            served = false;
        }
        if (!served) throw EExportNotFound(e.what());
        throw;
    }
}

std::vector<std::string> RequireClass(const ViewInputs& inputs) {
    std::vector<std::string> databases =
        OnStation(inputs.mainConnectionString, [&] { return ClassDatabasesOf(inputs); });
    if (!databases.empty()) return databases;
    std::string hint;
    try {
        const auto classes = ListDatabaseClasses(inputs.mainConnectionString);
        for (const auto& name : ClosestNames(inputs.className, classes)) {
            hint +=
                (hint.empty() ? "; the closest are '" : ", '") + QuotedForMessage(name, 80) + "'";
        }
    } catch (const std::exception&) {
        // Only a hint: the class is missing either way.
    }
    throw EExportNotFound("No database of class '" + QuotedForMessage(inputs.className, 80) +
                          "' on " + QuotedForMessage(DataSourceOf(inputs.mainConnectionString)) +
                          hint);
}

std::string WindowEndsFirst(std::int64_t from, std::int64_t to) {
    return "The time window ends at " + RequestTimeText(to) + " UTC, before it begins at " +
           RequestTimeText(from) + " UTC";
}

// The workbook is handed to no program: the tool's user opens it where they want.
class KeepClosed : public DocumentOpener {
  public:
    void Open(const std::string&) override {}
};

// The workbook is built where the output says (the hidden temporary file beside the
// target, or a scratch file for standard output) and streamed row by row from the class
// databases, as the CSV is: no table is held, and a stop removes what was begun.
ExportSummary WriteWorkbook(const ViewInputs& inputs, const ClassSelection& selection,
                            ArchiveObjects& archive, ExportOutput& out, ProgressSink* progress,
                            const WideLayout& layout) {
    ExportSummary summary;
    ExcelApplication excel(std::make_shared<KeepClosed>());
    const std::string scratch = Utf8FromPath(out.FolderForWriter());
    excel.SetOutputFolder(scratch.empty() ? "." : scratch);
    excel.SetScratchFolder(scratch);
    excel.SetWorkbookName(inputs.className);
    excel.SetSaveFile(Utf8FromPath(out.FileForWriter()), out.Shown());
    std::vector<std::string> columns{"Timestamp"};
    for (const auto& tag : selection.tags) columns.push_back(tag.name);
    summary.lines = SendWideRowsToExcel(columns, excel, [&](WideRowSink& rows) {
        WriteWideRows(inputs, selection, archive, rows, progress, layout, summary.report);
    });
    return summary;
}

// The window's request, or the one given.
std::string BaseRequest(const ExportJob& job, std::int64_t now, double tomorrow);

}  // namespace

std::string JobRequest(const ExportJob& job, std::int64_t now, double tomorrow) {
    std::string request = BaseRequest(job, now, tomorrow);
    if (!job.where && !job.timeStep) return request;
    const auto parsed = ParseStationRequest(request);
    if (parsed.request && (parsed.request->clause || parsed.request->timeStep)) {
        throw EExportUsage(
            "--where and --every add to a request without an SQL clause or a time step of its "
            "own");
    }
    if (job.where) {
        // The condition alone, or a whole clause as a request carries it.
        const std::string_view text = TrimBlanks(*job.where);
        const bool clause =
            text.size() >= 6 && (SameTextIgnoringCase(text.substr(0, 6), "WHERE ") ||
                                 SameTextIgnoringCase(text.substr(0, 6), "ORDER "));
        request += ",'" + std::string(clause ? "" : "WHERE ") + std::string(text) + "'";
    }
    if (job.timeStep) request += "," + TimeStepField(*job.timeStep);
    return request;
}

namespace {

std::string BaseRequest(const ExportJob& job, std::int64_t now, double tomorrow) {
    if (job.requestGiven) {
        if (!job.embeddedStation) return job.inputs.request;
        // Refused here as the embedded station would refuse it, before any file is made:
        // no retry can mend a request's syntax, and a window that ends before it begins
        // is the same fault however it was written.
        const StationRequestParse parsed = ParseStationRequest(job.inputs.request);
        if (!parsed.request) throw EExportUsage("--request: " + parsed.error);
        const StationRequest& request = *parsed.request;
        if (!request.isSpan && request.endMs < request.beginMs) {
            throw EExportNotFound(WindowEndsFirst(request.beginMs, request.endMs));
        }
        return job.inputs.request;
    }
    if (!job.begin && !job.end) return DefaultRequestText();
    std::optional<std::int64_t> begin, end;
    if (job.begin) begin = ResolveTimePoint(*job.begin, now);
    if (job.end) end = ResolveTimePoint(*job.end, now);
    for (const auto& [value, option] : {std::pair{begin, "--begin"}, std::pair{end, "--end"}}) {
        if (value && !IsRequestTime(*value)) {
            throw EExportUsage(std::string(option) +
                               " lies outside the years 1 to 9999, which a request can name");
        }
    }
    const std::int64_t from = begin.value_or(EarliestRequestTime());
    const std::int64_t to = end ? *end : std::llround(tomorrow * 86400000.0);
    if (to < from) throw EExportNotFound(WindowEndsFirst(from, to));
    return WindowRequest(begin, end, tomorrow);
}

}  // namespace

ExportSummary RunExportJob(const ExportJob& job, ProgressSink* progress, int standardOutput) {
    ExportOutput out(job.output, standardOutput, job.durable);
    ViewInputs inputs = job.inputs;
    const bool window = !job.requestGiven && (job.begin || job.end);
    inputs.request = JobRequest(job, window ? StationNowMilliseconds() : 0, TomorrowOleDate());

    ClassSelection selection;
    selection.databases = RequireClass(inputs);
    const std::vector<ArchivedTag> tags =
        ReadClassTags(selection.databases, inputs.mainConnectionString);
    if (job.tagNames.empty() && !job.tagPattern) {
        selection.tags = tags;
    } else {
        selection.tags =
            SelectTags(tags, job.tagNames, job.tagPattern ? &*job.tagPattern : nullptr);
    }
    // A time step is worked out here over the whole class, from the raw values of every
    // database, so that an interval across two databases gives one row.
    if (const auto split = SplitTimeStep(inputs.request)) {
        inputs.request = split->rawRequest;
        inputs.join = std::make_shared<ClassAggregation>(split->step, split->beginMs, split->endMs,
                                                         selection.tags, inputs.className);
    }

    Connection connection;
    Command command(connection);
    DataSet dataSet;
    ArchiveObjects archive{connection, command, dataSet};
    ExportSummary summary;
    const auto write = [&] {
        switch (job.format) {
            case ExportFormat::Csv: {
                const CsvExportResult result =
                    ExportCsv(inputs, selection, archive, out, progress, job.layout);
                summary = {result.rows, result.tags, result.report};
                break;
            }
            case ExportFormat::Long: {
                const CsvExportResult result =
                    ExportLongCsv(inputs, selection, archive, out, progress, job.layout.reading);
                summary = {result.rows, result.tags, result.report};
                break;
            }
            case ExportFormat::Xlsx:
                summary = WriteWorkbook(inputs, selection, archive, out, progress, job.layout);
                summary.tags = selection.tags.size();
                break;
        }
    };
    // An instance the embedded station does not have, named by the provider's connection
    // string, is a station not found, as one named by the main connection string is.
    if (job.embeddedStation) {
        OnStation(inputs.providerConnectionString, write);
    } else {
        write();
    }
    connection.Close();
    out.Finish();
    return summary;
}

std::vector<std::string> ListClasses(const std::string& mainConnectionString) {
    return OnStation(mainConnectionString,
                     [&] { return ListDatabaseClasses(mainConnectionString); });
}

std::vector<std::string> ListTags(const ViewInputs& inputs) {
    const std::vector<std::string> databases = RequireClass(inputs);
    std::vector<std::string> names;
    for (const auto& tag : ReadClassTags(databases, inputs.mainConnectionString))
        names.push_back(tag.name);
    return names;
}

std::vector<std::string> ReportLines(const AlignmentReport& report) {
    AlignmentReport quoted = report;
    for (auto& tag : quoted.tags) {
        tag.tag.name = ListedName(tag.tag.name);
        tag.database = ListedName(tag.database);
    }
    std::vector<std::string> lines;
    const std::string message = quoted.Message();
    for (std::size_t start = 0; start < message.size();) {
        const std::size_t end = message.find('\n', start);
        lines.push_back(message.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string ListedName(const std::string& name) { return QuotedForMessage(name, 4 * name.size()); }

int ExitStatusOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EExportUsage&) {
        return 2;
    } catch (const EExportNotFound&) {
        return 3;
    } catch (...) {
        return 4;
    }
}

}  // namespace verlanto
