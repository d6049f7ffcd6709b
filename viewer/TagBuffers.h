#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "viewer/TagColumns.h"

namespace verlanto {

class ClientDataSet;
class ProgressSink;
class ResultSet;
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

// One tag's answer in one class database, kept as the provider returned it: the
// buffered route reads the values where they lie instead of copying them.
struct AnsweredTag {
    std::shared_ptr<const ResultSet> result;
    std::int64_t first = 0;  // the row the answer started on
    std::int64_t count = 0;  // the rows the tag yielded

    // Row k of the answer (0 <= k < count). A null time stamp reads as 0.
    double Time(std::int64_t k) const;
    bool Value(std::int64_t k, double& value) const;  // false for a null value
    std::int64_t Quality(std::int64_t k) const;
    std::int64_t Flags(std::int64_t k) const;

    // For a pass over every row: the columns where the provider keeps them side by
    // side, read without a call per cell. A pointer is null, or a flag false, where the
    // accessors above must be used instead.
    struct Cells {
        const double* times = nullptr;     // times[k]; a NaN is a null time stamp
        const double* values = nullptr;    // values[k]; a NaN is a null value
        const double* stampsMs = nullptr;  // times[k] in whole milliseconds, where kept
        bool uniformQuality = false;       // every row's quality is `quality`
        bool uniformFlags = false;         // every row's flags are `flags`
        std::int64_t quality = 0;
        std::int64_t flags = 0;
    };
    Cells DirectCells() const;
};

// One class database as the buffered route read it: every tag's answer, in tag
// order, and b, the row count the first tag's answer reported.
struct DatabaseAnswers {
    std::string database;
    std::int64_t rows = 0;
    std::vector<AnsweredTag> tags;
};

// Joins the answers of every class database into the answers of one (ViewInputs::join):
// the class reader hands it each database in turn, then returns what Finish gives as the
// class's only database.
class AnswerJoin {
  public:
    virtual ~AnswerJoin() = default;
    virtual void Take(const DatabaseAnswers& answers) = 0;
    virtual void Finish(DatabaseAnswers& joined) = 0;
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

// How the class databases are read: the next one on a thread of its own while the
// caller works on the current one, or each in its turn on the caller's thread.
enum class ReadMode { Ahead, InTurn };

// Reads the class databases one after the other, one request per tag and database.
//
// Ahead, the next database is read on a thread of its own, over a connection of its
// own, while the caller formats, writes or transfers the current one; at most two
// databases are held at a time (the caller's and the one being read). The bar moves on
// the caller's thread, after every tag in the order the tags were read, exactly as when
// reading in turn. A failure of the reading thread reaches the caller from the Next()
// that would have returned that database, so everything before it is handled first.
// When done, the caller's archive objects are left as reading in turn leaves them.
class ClassReader {
  public:
    ClassReader(const ViewInputs& inputs, std::vector<std::string> databases,
                std::vector<ArchivedTag> tags, ArchiveObjects& archive, ProgressState& progress,
                ReadMode mode = ReadMode::Ahead);
    ~ClassReader();  // stops the reading thread and waits for it; never throws
    ClassReader(const ClassReader&) = delete;
    ClassReader& operator=(const ClassReader&) = delete;

    // The next class database, in list order, into `answers` (which first lets go of
    // the database it held); false after the last one. With a join, the joined answers
    // of all of them, once.
    bool Next(DatabaseAnswers& answers);

  private:
    class Ahead;

    bool NextDatabase(DatabaseAnswers& answers);
    bool joined_ = false;

    const ViewInputs& inputs_;
    std::vector<std::string> databases_;
    std::vector<ArchivedTag> tags_;
    ArchiveObjects& archive_;
    ProgressState& progress_;
    std::size_t next_ = 0;
    std::unique_ptr<Ahead> ahead_;
};

// Counts the tags of one class database that did not yield b values.
void AccountAlignment(const DatabaseAnswers& answers, const std::vector<ArchivedTag>& tags,
                      AlignmentReport& report);

// Appends one class database's rows to the result table, each row complete: row k holds
// the first tag's k-th time stamp and every tag's k-th value.
void TransferAnswers(const DatabaseAnswers& answers, ClientDataSet& table);

}  // namespace verlanto
