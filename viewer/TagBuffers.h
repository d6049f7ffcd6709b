#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/TagColumns.h"

namespace verlanto {

class ClientDataSet;
class ProgressSink;
struct ArchiveObjects;
struct ViewInputs;

// A tag whose answer in one class database had more or fewer rows than the first
// tag's, so that its values could not be paired row by row.
struct MisalignedTag {
    std::string database;
    ArchivedTag tag;
    std::int64_t rows = 0;    // rows of the first tag in that database
    std::int64_t values = 0;  // values the tag yielded there
};

// What the buffered wide views and the CSV export tell the user after they finish.
struct AlignmentReport {
    std::vector<MisalignedTag> tags;
    std::int64_t droppedValues = 0;  // surplus values that had no row
    std::int64_t emptyCells = 0;     // rows the tag had no value for
    bool Empty() const { return tags.empty(); }
    std::string Message() const;  // one message for the user; empty when all lined up
};

// The two buffers of the buffered route, sized for the largest class database met.
struct TagBuffers {
    std::vector<double> values;          // T x capacity: tag n's row k at (n - 1) * b + k
    std::vector<unsigned char> present;  // 0 where a cell stays empty (missing or null value)
    std::vector<double> times;           // capacity time stamps of the first tag
    std::int64_t capacity = 0;
};

// The buffered route's progress arithmetic.
struct ProgressState {
    ProgressSink* sink = nullptr;
    double databaseShare = 0;
    double tagStep = 0;
    double done = 0;
    void Set(double position) const;
};
ProgressState StartProgress(ProgressSink* sink, std::size_t databases, std::size_t tags);

// Reads one class database into the buffers; returns b, the first tag's row count.
std::int64_t FillTagBuffers(const std::string& database, const std::vector<ArchivedTag>& tags,
                            const ViewInputs& inputs, ArchiveObjects& archive, TagBuffers& buffers,
                            ProgressState& progress, AlignmentReport& report);

// Appends one class database's rows to the result table, each row complete.
void TransferBuffers(const TagBuffers& buffers, std::int64_t rows, std::size_t tags,
                     ClientDataSet& table);

}  // namespace verlanto
