/*
 * Reads the archived tags of one class database after another and brings their answers into a
 * table, paired by row position. ClassReader::Next delivers one database's answers at a time, read
 * either on the caller's thread or by the Ahead thread, which queues events for the caller; with a
 * join set, it delivers all databases as one. AccountAlignment records the tags whose value count
 * differs from the row count, and TransferAnswers fills the table. ClassReader moves the progress
 * bar on the caller's thread in both modes.
 */
#include "viewer/TagBuffers.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/DataSet.h"
#include "datasource/Provider.h"
#include "datasource/Recordset.h"
#include "platform/WorkerApartment.h"
#include "viewer/ArchiveAccess.h"
#include "viewer/DisplayFormatter.h"
#include "viewer/Progress.h"
#include "viewer/ResultTable.h"

namespace verlanto {

// Empty when every tag matched. The list stops after 20 tags, so 23 of them end in "and 3 more",
// while the two totals at the end cover them all.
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

namespace {

// Doubles hold every integer up to this exactly.
constexpr double kExactIntegers = 9007199254740992.0;

// Takes the quick way through a double and gives 0 where the cell yields no number. A fraction is
// cut toward zero.
std::int64_t IntegerAt(const ResultSet& result, std::int64_t row, int column) {
    double number = 0;
    if (!result.GetDouble(row, column, number)) return 0;
    // The limit itself is excluded: 9007199254740993 read as a double also arrives as
    // 9007199254740992, so from there on the cell is read again as an integer. A NaN fails the
    // comparison too and takes the same way.
    if (std::fabs(number) < kExactIntegers) return static_cast<std::int64_t>(number);
    return result.Get(row, column).AsInteger();
}

// Reads one class database through `archive`: one request per tag, in tag order, each
// answer kept whole. `tagRead` runs after every tag; `stop`, when set, ends the reading
// early (the answers are then incomplete and not used).
void ReadDatabase(const std::string& database, const std::vector<ArchivedTag>& tags,
                  const ViewInputs& inputs, ArchiveObjects& archive, DatabaseAnswers& answers,
                  const std::function<void()>& tagRead, const std::atomic<bool>* stop) {
    answers.database = database;
    answers.rows = 0;
    answers.tags.clear();
    answers.tags.reserve(tags.size());
    PointArchiveAt(archive, inputs, database);
    for (std::size_t n = 1; n <= tags.size(); ++n) {
        // Looked at only between requests, so a stop waits for the request under way to finish.
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return;
        archive.command.SetCommandText(BuildTagRequest(inputs.request, tags[n - 1].valueId));
        archive.connection.Open();
        archive.dataSet.SetRecordset(archive.command.Execute());
        Recordset& records = archive.dataSet.Records();
        // The first tag alone sets the row count; the other tags are measured against it later.
        if (n == 1) answers.rows = records.RecordCount();
        const std::int64_t start = records.Bookmark();
        // Counts from the recordset's current position: 100 records with the start at 5 yield 95
        // values.
        const std::int64_t yielded = records.RecordCount() - start;
        // An answer without a value column fails here, as reading its first value would.
        if (yielded > 0) records.Field(2);
        // The result is taken before the archive is closed, because the AnsweredTag methods go on
        // reading from it.
        answers.tags.push_back({records.SharedResult(), start, yielded});
        CloseArchive(archive);
        tagRead();
    }
}

}  // namespace

// Columns are 1 for the time, 2 for the value, 3 for quality and 4 for flags, and k counts from
// the tag's first record. The caller keeps k below count; a missing time reads as 0.
double AnsweredTag::Time(std::int64_t k) const {
    double time = 0;
    return result->GetDouble(first + k, 1, time) ? time : 0.0;
}

// False means there is no number, which lets the caller leave the cell null instead of storing 0.
bool AnsweredTag::Value(std::int64_t k, double& value) const {
    return result->GetDouble(first + k, 2, value);
}

std::int64_t AnsweredTag::Quality(std::int64_t k) const { return IntegerAt(*result, first + k, 3); }

std::int64_t AnsweredTag::Flags(std::int64_t k) const { return IntegerAt(*result, first + k, 4); }

// Offers the cells without a call per value. The pointers are shifted by first, so index k means
// the same record as in Time(k). The null tests matter: a shifted null pointer would no longer
// look absent. Quality and flags count only where their uniform flag is true.
AnsweredTag::Cells AnsweredTag::DirectCells() const {
    Cells cells;
    if (const double* times = result->DoubleCells(1)) cells.times = times + first;
    if (const double* values = result->DoubleCells(2)) cells.values = values + first;
    if (const double* stamps = result->MillisecondCells(1)) cells.stampsMs = stamps + first;
    cells.uniformQuality = result->UniformInteger(3, cells.quality);
    cells.uniformFlags = result->UniformInteger(4, cells.flags);
    return cells;
}

void ProgressState::Set(double position) const {
    if (sink) sink->SetPosition(RoundHalfEven(position));
}

ProgressState StartProgress(ProgressSink* sink, std::size_t databases, std::size_t tags) {
    ProgressState state;
    state.sink = sink;
    state.databaseShare = 100.0 / static_cast<double>(databases);
    // With 4 databases and 4 tags the share is 25 and the step 25 / 5 = 5, so the tags carry the
    // bar to 20 and the last step is left for the work after reading.
    state.tagStep = (1 * state.databaseShare) / static_cast<double>(tags + 1);
    state.done = 0;
    return state;
}

// The reading thread and what it hands to the caller: the tags read, the databases
// read and the failure that stopped it, in the order they happened.
class ClassReader::Ahead {
  public:
    // The answers are filled only for DatabaseRead and the failure only for Failed.
    struct Event {
        enum class Kind { TagRead, DatabaseRead, Failed } kind;
        DatabaseAnswers answers;
        std::exception_ptr failure;
    };

    // The thread works on its own copies of inputs, names and tags, so the caller's lists may
    // change or go meanwhile.
    Ahead(ViewInputs inputs, std::vector<std::string> databases, std::vector<ArchivedTag> tags)
        : inputs_(std::move(inputs)), databases_(std::move(databases)), tags_(std::move(tags)) {
        thread_ = std::thread([this] { Run(); });
    }
    // The thread has to be joined before the members it uses go away.
    ~Ahead() { Stop(); }
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;

    // The caller let go of every database before the one it asks for now: the thread
    // may start on the one after it.
    void Asking() {
        {
            const std::lock_guard lock(mutex_);
            ++asked_;
        }
        changed_.notify_all();
    }

    // Blocks until an event arrives, so it may be called only while one is still due.
    Event Take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !events_.empty(); });
        Event event = std::move(events_.front());
        events_.pop_front();
        return event;
    }

    // Can be called again, since a joined thread is no longer joinable. The flag is set under the
    // mutex so that a thread between testing its condition and going to sleep cannot miss the
    // wake-up.
    void Stop() noexcept {
        if (!thread_.joinable()) return;
        {
            const std::lock_guard lock(mutex_);
            stop_.store(true);
        }
        changed_.notify_all();
        thread_.join();
    }

    // Valid once stopped.
    const std::string& LastConnectionString() const { return lastConnectionString_; }
    const std::string& LastRequest() const { return lastRequest_; }

  private:
    void Push(Event event) {
        {
            const std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
    }

    // Nothing may leave the thread but events: every failure becomes the last one.
    void Run() noexcept {
        // Outlives the connection, the command and every answer's provider objects.
        const WorkerApartment apartment;
        try {
            Connection connection;
            Command command(connection);
            DataSet dataSet;
            ArchiveObjects archive{connection, command, dataSet};
            // Has its own handler so that the connection string and request are still recorded
            // below when a read fails. The outer handler takes what fails outside the reading,
            // such as creating these objects.
            try {
                for (std::size_t i = 0; i < databases_.size(); ++i) {
                    {
                        std::unique_lock lock(mutex_);
                        // Database 0 starts at once, as asked_ is 0 already; database 1 waits for
                        // the first Next, database 2 for the second. So the thread stays at most
                        // one database ahead of the caller.
                        changed_.wait(lock, [&] { return stop_.load() || asked_ >= i; });
                    }
                    if (stop_.load()) break;
                    DatabaseAnswers answers;
                    ReadDatabase(
                        databases_[i], tags_, inputs_, archive, answers,
                        [this] {
                            // Only an event is sent here; the caller moves the bar when it takes
                            // it, so the sink is not called from this thread.
                            Push({Event::Kind::TagRead, {}, nullptr});
                        },
                        &stop_);
                    // A stop may have cut the reading short, and incomplete answers must not be
                    // handed over.
                    if (stop_.load()) break;
                    Push({Event::Kind::DatabaseRead, std::move(answers), nullptr});
                }
            } catch (...) {
                Push({Event::Kind::Failed, {}, std::current_exception()});
            }
            lastConnectionString_ = connection.ConnectionString();
            lastRequest_ = command.CommandText();
        } catch (...) {
            Push({Event::Kind::Failed, {}, std::current_exception()});
        }
    }

    const ViewInputs inputs_;
    const std::vector<std::string> databases_;
    const std::vector<ArchivedTag> tags_;
    std::mutex mutex_;
    // Serves both directions: the thread waits for asked_ or stop_, the caller for events_.
    std::condition_variable changed_;
    std::deque<Event> events_;
    std::size_t asked_ = 0;  // Next() calls of the caller so far
    std::atomic<bool> stop_{false};
    std::string lastConnectionString_;
    std::string lastRequest_;
    std::thread thread_;  // last: starts once everything above is in place
};

ClassReader::ClassReader(const ViewInputs& inputs, std::vector<std::string> databases,
                         std::vector<ArchivedTag> tags, ArchiveObjects& archive,
                         ProgressState& progress, ReadMode mode)
    : inputs_(inputs),
      databases_(std::move(databases)),
      tags_(std::move(tags)),
      archive_(archive),
      progress_(progress) {
    // In Ahead mode reading begins here, before the first Next. The caller's archive objects then
    // stay untouched until the destructor.
    if (mode == ReadMode::Ahead && !databases_.empty()) {
        ahead_ = std::make_unique<Ahead>(inputs_, databases_, tags_);
    }
}

ClassReader::~ClassReader() {
    if (!ahead_) return;
    // The strings read below are written by the thread, so it must have ended first.
    ahead_->Stop();
    try {
        // As reading in turn leaves them: closed, pointed at the last database read,
        // holding the last request sent.
        archive_.dataSet.Close();
        archive_.connection.Close();
        if (!ahead_->LastConnectionString().empty()) {
            archive_.connection.SetConnectionString(ahead_->LastConnectionString());
            archive_.command.SetCommandText(ahead_->LastRequest());
        }
    } catch (...) {
        // Only bookkeeping: the work itself is over.
    }
}

// Without a join this is one database per call. With one, the first call reads them all, gives
// each to Take and returns what Finish builds; later calls return false.
bool ClassReader::Next(DatabaseAnswers& answers) {
    if (!inputs_.join) return NextDatabase(answers);
    if (joined_) {
        // A caller that asks once per class database still moves the bar by a share each
        // time; the joined answers took them all.
        answers = DatabaseAnswers();
        progress_.done -= progress_.databaseShare;
        return false;
    }
    // Set before the reading, so a call after a failure returns false and does not resume halfway.
    joined_ = true;
    while (NextDatabase(answers)) {
        inputs_.join->Take(answers);
        // NextDatabase only draws the bar and leaves done as it was, so the share is added here.
        // With 4 databases done reaches 100, is set back to 75 below, and the caller's own share
        // of 25 brings it to 100 again.
        progress_.done += progress_.databaseShare;
    }
    answers = DatabaseAnswers();
    inputs_.join->Finish(answers);
    // The caller moves the bar on by a database's share for the one it gets.
    progress_.done -= progress_.databaseShare;
    return true;
}

// In turn, a read that throws leaves next_ in place, so another call tries the same database
// again. Ahead, the events come in order: with three tags, three TagRead and then DatabaseRead.
bool ClassReader::NextDatabase(DatabaseAnswers& answers) {
    if (next_ >= databases_.size()) return false;
    answers = DatabaseAnswers();
    double part = 0;
    const auto tagRead = [&] {
        part += progress_.tagStep;
        progress_.Set(progress_.done + part);
    };
    if (!ahead_) {
        ReadDatabase(databases_[next_], tags_, inputs_, archive_, answers, tagRead, nullptr);
        ++next_;
        return true;
    }
    // Lets the thread start on the following database while the caller works on this one.
    ahead_->Asking();
    for (;;) {
        Ahead::Event event = ahead_->Take();
        switch (event.kind) {
            case Ahead::Event::Kind::TagRead:
                tagRead();
                break;
            case Ahead::Event::Kind::DatabaseRead:
                answers = std::move(event.answers);
                ++next_;
                return true;
            case Ahead::Event::Kind::Failed:
                // The thread ends after a failure, so later calls must return false instead of
                // waiting for events that will not come.
                next_ = databases_.size();
                std::rethrow_exception(event.failure);
        }
    }
}

// Adds to the report without clearing it, so one report can gather several databases. Against 100
// rows, a tag with 103 values adds 3 dropped ones and a tag with 96 adds 4 empty cells.
void AccountAlignment(const DatabaseAnswers& answers, const std::vector<ArchivedTag>& tags,
                      AlignmentReport& report) {
    const std::int64_t b = answers.rows;
    for (std::size_t n = 0; n < answers.tags.size() && n < tags.size(); ++n) {
        const std::int64_t yielded = answers.tags[n].count;
        if (yielded == b) continue;
        report.tags.push_back({answers.database, tags[n], b, yielded});
        report.droppedValues += std::max<std::int64_t>(0, yielded - b);
        report.emptyCells += std::max<std::int64_t>(0, b - yielded);
    }
}

// The table must be open with the time in column 0 and tag n in column n + 1. Each row takes its
// time from the first tag; the other tags' own times are not compared.
void TransferAnswers(const DatabaseAnswers& answers, ClientDataSet& table) {
    const std::int64_t b = answers.rows;
    const std::size_t tags = answers.tags.size();
    for (std::int64_t k = 0; k < b; ++k) {
        table.Append();
        table.SetDateTime(0, answers.tags[0].Time(k));
        for (std::size_t n = 0; n < tags; ++n) {
            const AnsweredTag& tag = answers.tags[n];
            double value = 0;
            // A tag that has run out, or has no number here, leaves the cell null as Append made
            // it. With 3 rows and 2 values, row 2 stays empty; values past the last row are not
            // visited.
            if (k < tag.count && tag.Value(k, value)) {
                table.SetFloat(static_cast<int>(n + 1), value);
            }
        }
    }
}

}  // namespace verlanto
