#include "viewer/TagBuffers.h"

#include <algorithm>

#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/DataSet.h"
#include "datasource/Provider.h"
#include "datasource/Recordset.h"
#include "viewer/ArchiveAccess.h"
#include "viewer/DisplayFormatter.h"
#include "viewer/Progress.h"
#include "viewer/ResultTable.h"

namespace verlanto {

std::string AlignmentReport::Message() const {
    if (tags.empty()) return std::string();
    std::string text =
        "Some tags did not yield one value per row of the first tag; their values were paired by "
        "position:\n";
    constexpr std::size_t kListed = 20;
    for (std::size_t i = 0; i < tags.size() && i < kListed; ++i) {
        const auto& t = tags[i];
        text += "  " + t.database + ": '" + t.tag.name + "' (ValueID " +
                std::to_string(t.tag.valueId) + ") " + std::to_string(t.values) + " values for " +
                std::to_string(t.rows) + " rows\n";
    }
    if (tags.size() > kListed) text += "  and " + std::to_string(tags.size() - kListed) + " more\n";
    text += std::to_string(droppedValues) + " surplus values were dropped, " +
            std::to_string(emptyCells) + " cells were left empty.";
    return text;
}

void ProgressState::Set(double position) const {
    if (sink) sink->SetPosition(RoundHalfEven(position));
}

ProgressState StartProgress(ProgressSink* sink, std::size_t databases, std::size_t tags) {
    ProgressState state;
    state.sink = sink;
    state.databaseShare = 100.0 / static_cast<double>(databases);
    state.tagStep = (1 * state.databaseShare) / static_cast<double>(tags + 1);
    state.done = 0;
    return state;
}

std::int64_t FillTagBuffers(const std::string& database, const std::vector<ArchivedTag>& tags,
                            const ViewInputs& inputs, ArchiveObjects& archive, TagBuffers& buffers,
                            ProgressState& progress, AlignmentReport& report) {
    PointArchiveAt(archive, inputs, database);
    const std::size_t tagCount = tags.size();
    double part = 0;
    std::int64_t b = 0;
    for (std::size_t n = 1; n <= tagCount; ++n) {
        archive.command.SetCommandText(BuildTagRequest(inputs.request, tags[n - 1].valueId));
        archive.connection.Open();
        archive.dataSet.SetRecordset(archive.command.Execute());
        DataSet& answer = archive.dataSet;
        if (n == 1) {
            b = answer.RecordCount();
            if (b > buffers.capacity) {
                buffers.values.resize(tagCount * static_cast<std::size_t>(b));
                buffers.present.resize(tagCount * static_cast<std::size_t>(b));
                buffers.times.resize(static_cast<std::size_t>(b));
                buffers.capacity = b;
            }
        }
        // Each tag owns exactly b cells, so a tag that yields more rows than the first
        // can never write into the next tag's cells or past the buffer.
        const std::size_t first = (n - 1) * static_cast<std::size_t>(b);
        // The cells are read from the answer itself, as the data set's fields would give
        // them row by row: this runs once per value of the class, and the field checks
        // hold for every row once they hold for the first.
        Recordset& records = answer.Records();
        const std::int64_t start = records.Bookmark();
        const std::int64_t yielded = records.RecordCount() - start;
        const std::int64_t read = std::min(yielded, b);
        if (read > 0) {
            records.Field(2);
            const ResultSet& result = records.Result();
            double* values = buffers.values.data() + first;
            unsigned char* present = buffers.present.data() + first;
            for (std::int64_t k = 0; k < read; ++k) {
                double value = 0;
                const bool isPresent = result.GetDouble(start + k, 2, value);
                values[k] = isPresent ? value : 0.0;
                present[k] = isPresent ? 1 : 0;
                if (n == 1) {
                    double time = 0;
                    buffers.times[static_cast<std::size_t>(k)] =
                        result.GetDouble(start + k, 1, time) ? time : 0.0;
                }
            }
        }
        while (!answer.Eof()) answer.Next();
        if (yielded < b) {
            std::fill(buffers.present.begin() + static_cast<std::ptrdiff_t>(first + yielded),
                      buffers.present.begin() + static_cast<std::ptrdiff_t>(first + b), 0);
        }
        if (yielded != b) {
            report.tags.push_back({database, tags[n - 1], b, yielded});
            report.droppedValues += std::max<std::int64_t>(0, yielded - b);
            report.emptyCells += std::max<std::int64_t>(0, b - yielded);
        }
        CloseArchive(archive);
        part += progress.tagStep;
        progress.Set(progress.done + part);
    }
    return b;
}

void TransferBuffers(const TagBuffers& buffers, std::int64_t rows, std::size_t tags,
                     ClientDataSet& table) {
    const std::size_t b = static_cast<std::size_t>(rows);
    for (std::size_t k = 0; k < b; ++k) {
        table.Append();
        table.SetDateTime(0, buffers.times[k]);
        for (std::size_t n = 1; n <= tags; ++n) {
            const std::size_t cell = (n - 1) * b + k;
            if (buffers.present[cell]) table.SetFloat(static_cast<int>(n), buffers.values[cell]);
        }
    }
}

}  // namespace verlanto
