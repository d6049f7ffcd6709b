#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "viewer/TagBuffers.h"

namespace verlanto {

class ClientDataSet;
class ProgressSink;
struct ArchiveObjects;
struct ViewInputs;

// What an export reads: the class databases, and the tags whose columns it writes (the
// whole tag list, or a part of it in tag-list order).
struct ClassSelection {
    std::vector<std::string> databases;
    std::vector<ArchivedTag> tags;
};

// How the tags' values are put on rows.
enum class RowAlignment {
    // Row k of a class database pairs every tag's k-th value with the first tag's k-th
    // time stamp; values past the first tag's rows are dropped and reported.
    Position,
    // One row per distinct time stamp (to the millisecond) of any tag in any class
    // database, ascending over the whole class; a tag with no value at a stamp leaves its
    // field empty, and a tag with several values at one stamp (in one database or in
    // several whose times overlap) puts its k-th value on that stamp's k-th row. Nothing
    // is dropped.
    Time,
};

struct WideLayout {
    RowAlignment align = RowAlignment::Position;
    // With Time: a tag without a value at a stamp shows its last value, never one before
    // its first; a null value shows empty and is what is held until the next value.
    bool holdValues = false;
    ReadMode reading = ReadMode::Ahead;
};

// Takes the rows of the wide table one by one: the time stamp (an OLE date), and per
// selected tag a value and whether there is one.
class WideRowSink {
  public:
    virtual ~WideRowSink() = default;
    virtual void Row(double time, const std::vector<double>& values,
                     const std::vector<unsigned char>& present) = 0;
};

// A time stamp to the millisecond, as rows are told apart by Time alignment.
std::int64_t StampOf(double oleDays);

// Walks one class database's answers stamp by stamp (ascending, to the millisecond):
// `visit` gets the stamp's time (its first row's) and, per tag, the range [begin, end)
// of the tag's rows at that stamp. Every row of every tag is in exactly one range.
using StampVisitor = std::function<void(
    double time, const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges)>;
void ForEachStamp(const DatabaseAnswers& answers, const StampVisitor& visit);

// Reads the class database by database and hands every row of the wide table to the
// sink, moving the progress as the buffered view does. With Position alignment the
// databases are read in list order and the report lists the tags that did not line up.
// With Time alignment they are read in the order of the time their names say they begin
// (SegmentBeginOf; names that say none first), and each is held only while the stamps
// written may still meet its values. A database that holds a value before a line
// already written (its name said it begins later) stops the export with an error.
void WriteWideRows(const ViewInputs& inputs, const ClassSelection& selection,
                   ArchiveObjects& archive, WideRowSink& sink, ProgressSink* progress,
                   const WideLayout& layout, AlignmentReport& report);

// The wide table of the selection as a result table (the one "View All (Fast)" fills
// for the whole tag list): its columns defined anew, then every row appended.
void FillWideTable(const ViewInputs& inputs, const ClassSelection& selection,
                   ArchiveObjects& archive, ClientDataSet& table, ProgressSink* progress,
                   const WideLayout& layout, AlignmentReport& report);

}  // namespace verlanto
