#include "station/StationArchive.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <span>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "datasource/Errors.h"
#include "datasource/TextCompare.h"
#include "station/Station.h"
#include "station/StationRequest.h"
#include "station/StationShapedAnswer.h"
#include "station/StationSqlite.h"

namespace verlanto {

namespace {

// In memory a missing RealValue is a NaN: a REAL column cannot hold one, so it never
// stands for a stored number.
const double kNull = std::numeric_limits<double>::quiet_NaN();

template <typename T>
std::vector<T> Permuted(const std::vector<T>& values, const std::vector<std::uint32_t>& order) {
    std::vector<T> result;
    result.reserve(values.size());
    for (std::uint32_t i : order) result.push_back(values[i]);
    return result;
}

// Quality and Flags: most archives hold one value throughout (0), so a column keeps a
// single value until another one arrives, then 32-bit values until a wider one does.
class IntColumn {
  public:
    void Push(std::int64_t v) {
        if (uniform_) {
            if (size_ == 0) first_ = v;
            if (v == first_) {
                ++size_;
                return;
            }
            Materialize();
        }
        Append(v);
        ++size_;
    }
    // The rows of `other` after this column's own.
    void Append(const IntColumn& other) {
        if (other.size_ == 0) return;
        if (uniform_ && other.uniform_ && (size_ == 0 || first_ == other.first_)) {
            first_ = other.first_;
            size_ += other.size_;
            return;
        }
        for (std::size_t i = 0; i < other.size_; ++i) Push(other.At(i));
    }
    bool Uniform(std::int64_t& value) const {
        if (uniform_) value = first_;
        return uniform_;
    }
    std::int64_t At(std::size_t i) const {
        if (uniform_) return first_;
        return wide_ ? wideValues_[i] : narrowValues_[i];
    }
    void Reorder(const std::vector<std::uint32_t>& order) {
        if (uniform_) return;
        if (wide_) {
            wideValues_ = Permuted(wideValues_, order);
        } else {
            narrowValues_ = Permuted(narrowValues_, order);
        }
    }
    void Shrink() {
        narrowValues_.shrink_to_fit();
        wideValues_.shrink_to_fit();
    }
    std::size_t Bytes() const {
        return narrowValues_.capacity() * sizeof(std::int32_t) +
               wideValues_.capacity() * sizeof(std::int64_t);
    }

  private:
    static bool Fits(std::int64_t v) {
        return v >= std::numeric_limits<std::int32_t>::min() &&
               v <= std::numeric_limits<std::int32_t>::max();
    }
    void Materialize() {
        uniform_ = false;
        if (Fits(first_)) {
            narrowValues_.assign(size_, std::int32_t(first_));
        } else {
            wide_ = true;
            wideValues_.assign(size_, first_);
        }
    }
    void Append(std::int64_t v) {
        if (!wide_ && !Fits(v)) {
            wide_ = true;
            wideValues_.assign(narrowValues_.begin(), narrowValues_.end());
            narrowValues_ = {};
        }
        if (wide_) {
            wideValues_.push_back(v);
        } else {
            narrowValues_.push_back(std::int32_t(v));
        }
    }

    std::size_t size_ = 0;
    bool uniform_ = true;
    std::int64_t first_ = 0;
    bool wide_ = false;
    std::vector<std::int32_t> narrowValues_;
    std::vector<std::int64_t> wideValues_;
};

using TimeColumn = std::shared_ptr<const std::vector<double>>;

// The rows of one tag, ascending by time, ties in insertion order.
struct TagSeries {
    // Never null. A logger writes every tag at every step, so the tags of one database
    // mostly hold the same times: they share one column then.
    TimeColumn times = std::make_shared<const std::vector<double>>();
    std::vector<double> values;  // kNull for a missing or non-numeric RealValue
    IntColumn quality, flags;
    // A row whose TimeStamp is no date makes every request for the tag fail.
    bool damaged = false;

    const std::vector<double>& Times() const { return *times; }

    // Without the time column, which other tags may share: a database counts each once.
    std::size_t BytesBesideTimes() const {
        return sizeof(TagSeries) + values.capacity() * sizeof(double) + quality.Bytes() +
               flags.Bytes();
    }
};

// The time columns kept for the tags of one database so far, found by their length and
// first and last time (compared bit for bit), the latest first: consecutive tags mostly
// hold the same times.
class TimeColumns {
  public:
    // The kept column holding exactly `head` followed by `tail`, or null.
    TimeColumn Find(std::span<const double> head, std::span<const double> tail = {}) const {
        const std::size_t size = head.size() + tail.size();
        if (size == 0) return nullptr;
        const double first = head.empty() ? tail.front() : head.front();
        const double last = tail.empty() ? head.back() : tail.back();
        const auto equal = [&](const TimeColumn& kept) {
            return kept->size() == size && Same(head, kept->data()) &&
                   Same(tail, kept->data() + head.size());
        };
        if (latest_ && equal(latest_)) return latest_;
        const auto found = kept_.find(Key{size, Bits(first), Bits(last)});
        if (found == kept_.end()) return nullptr;
        for (const auto& kept : found->second) {
            if (equal(kept)) return kept;
        }
        return nullptr;
    }

    void Keep(const TimeColumn& column) {
        if (column->empty()) return;
        latest_ = column;
        auto& candidates = kept_[Key{column->size(), Bits(column->front()), Bits(column->back())}];
        // Columns that agree at both ends yet differ are rare; a few make the search no
        // slower for a database full of them.
        if (candidates.size() < kCandidates) candidates.push_back(column);
    }

  private:
    static constexpr std::size_t kCandidates = 4;
    using Key = std::tuple<std::size_t, std::uint64_t, std::uint64_t>;

    static std::uint64_t Bits(double t) { return std::bit_cast<std::uint64_t>(t); }
    static bool Same(std::span<const double> part, const double* kept) {
        return part.empty() || std::memcmp(part.data(), kept, part.size_bytes()) == 0;
    }

    TimeColumn latest_;
    std::map<Key, std::vector<TimeColumn>> kept_;
};

// A whole archive database in memory.
struct LoadedArchive {
    std::unordered_map<std::int64_t, std::shared_ptr<const TagSeries>> tags;
    std::size_t bytes = 0;
};

// The zero-copy answer to a request: a stretch of one tag's rows.
class TagAnswer : public ResultSet {
  public:
    TagAnswer(std::int64_t valueId, std::shared_ptr<const TagSeries> series, std::size_t first,
              std::size_t count)
        : valueId_(valueId), series_(std::move(series)), first_(first), count_(count) {}

    int ColumnCount() const override { return 5; }
    const FieldDef& Column(int column) const override { return Fields().at(column); }
    std::int64_t RowCount() const override { return std::int64_t(count_); }

    Value Get(std::int64_t row, int column) const override {
        const std::size_t i = Index(row);
        switch (column) {
            case 0:
                return Value::Integer(valueId_);
            case 1:
                return Value::DateTime(series_->Times()[i]);
            case 2:
                return std::isnan(series_->values[i]) ? Value() : Value::Float(series_->values[i]);
            case 3:
                return Value::Integer(series_->quality.At(i));
            case 4:
                return Value::Integer(series_->flags.At(i));
            default:
                throw std::out_of_range("archive answer: no column " + std::to_string(column));
        }
    }

    bool GetDouble(std::int64_t row, int column, double& out) const override {
        const std::size_t i = Index(row);
        switch (column) {
            case 0:
                out = double(valueId_);
                return true;
            case 1:
                out = series_->Times()[i];
                return true;
            case 2:
                out = series_->values[i];
                return !std::isnan(out);
            case 3:
                out = double(series_->quality.At(i));
                return true;
            case 4:
                out = double(series_->flags.At(i));
                return true;
            default:
                throw std::out_of_range("archive answer: no column " + std::to_string(column));
        }
    }

    const double* DoubleCells(int column) const override {
        if (column == 1) return series_->Times().data() + first_;
        if (column == 2) return series_->values.data() + first_;
        return nullptr;
    }

    bool UniformInteger(int column, std::int64_t& out) const override {
        if (column == 3) return series_->quality.Uniform(out);
        if (column == 4) return series_->flags.Uniform(out);
        return false;
    }

  private:
    static const std::vector<FieldDef>& Fields() {
        static const std::vector<FieldDef> fields = {
            {"ValueID", FieldType::Integer, 0}, {"TimeStamp", FieldType::DateTime, 0},
            {"RealValue", FieldType::Float, 0}, {"Quality", FieldType::Integer, 0},
            {"Flags", FieldType::Integer, 0},
        };
        return fields;
    }
    std::size_t Index(std::int64_t row) const {
        if (row < 0 || std::size_t(row) >= count_) {
            throw std::out_of_range("archive answer: no row " + std::to_string(row));
        }
        return first_ + std::size_t(row);
    }

    std::int64_t valueId_;
    std::shared_ptr<const TagSeries> series_;
    std::size_t first_, count_;
};

// A cell is taken once as a value and then asked for its type and number, where each
// sqlite3_column_* call would go through the statement's checks again. The connections
// run without SQLite's mutex, so such a value may be read directly.
double ReadValue(sqlite3_stmt* stmt, int column) {
    sqlite3_value* cell = sqlite3_column_value(stmt, column);
    const int type = sqlite3_value_type(cell);
    return type == SQLITE_FLOAT || type == SQLITE_INTEGER ? sqlite3_value_double(cell) : kNull;
}

// The stored TimeStamp, or nullopt when it is not a number that a date can come from.
std::optional<double> ReadTime(sqlite3_stmt* stmt, int column) {
    sqlite3_value* cell = sqlite3_column_value(stmt, column);
    const int type = sqlite3_value_type(cell);
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return std::nullopt;
    const double t = sqlite3_value_double(cell);
    if (!IsStationTime(t)) return std::nullopt;
    return t;
}

// Collects rows of one tag in the order read and sorts them by time at the end.
struct SeriesBuilder {
    TagSeries series;  // all but the times, which are collected beside it
    std::vector<double> times;
    TimeColumn sharedTimes;  // set once the times are final and kept as a column
    bool sorted = true;
    bool reserved = false;

    // Room for the rows a tag is expected to have, so that the columns are not grown
    // (and copied) while a database is read; Finish gives back what stays unused.
    void Reserve(std::size_t rows) {
        times.reserve(rows);
        series.values.reserve(rows);
        reserved = rows > 0;
    }

    void Push(double t, double v, std::int64_t q, std::int64_t f) {
        if (!times.empty() && t < times.back()) sorted = false;
        // Past the expected rows a tag grows by a little, not by doubling: a tag with a
        // row more than its share must not hold twice its memory until Finish.
        if (reserved && times.size() == times.capacity()) {
            Reserve(times.size() + times.size() / 8 + 16);
        }
        times.push_back(t);
        series.values.push_back(v);
        series.quality.Push(q);
        series.flags.Push(f);
    }

    // The rows of `later` (read from rows stored after this builder's) after its own; both
    // builders' columns are released as the joined ones are made. Joined times that equal
    // a column of `columns` share it, without being put together at all; other times in
    // order join the kept columns.
    void Append(SeriesBuilder&& later, TimeColumns& columns) {
        std::vector<double>& next = later.times;
        if (next.empty()) {
            series.damaged = series.damaged || later.series.damaged;
            return;
        }
        if (sharedTimes) {
            times.assign(sharedTimes->begin(), sharedTimes->end());
            sharedTimes.reset();
        }
        sorted = sorted && later.sorted && (times.empty() || times.back() <= next.front());
        const auto join = [](std::vector<double>& first, std::vector<double>& second) {
            std::vector<double> joined;
            joined.reserve(first.size() + second.size());
            joined.insert(joined.end(), first.begin(), first.end());
            first = {};
            joined.insert(joined.end(), second.begin(), second.end());
            second = {};
            first = std::move(joined);
        };
        // Unsorted times are compared once Finish has sorted them.
        if (TimeColumn same = sorted ? columns.Find(times, next) : nullptr) {
            sharedTimes = std::move(same);
            times = {};
            next = {};
        } else {
            join(times, next);
            if (sorted) KeepTimes(columns);
        }
        join(series.values, later.series.values);
        series.quality.Append(later.series.quality);
        series.flags.Append(later.series.flags);
        series.damaged = series.damaged || later.series.damaged;
        later = SeriesBuilder();
    }

    // `columns` is null where the series is not one of a database's tags.
    std::shared_ptr<const TagSeries> Finish(TimeColumns* columns) {
        if (!sharedTimes) {
            if (!sorted) {
                std::vector<std::uint32_t> order(times.size());
                std::iota(order.begin(), order.end(), 0u);
                // Stable: rows of one time keep the order in which they were written.
                std::stable_sort(
                    order.begin(), order.end(),
                    [this](std::uint32_t a, std::uint32_t b) { return times[a] < times[b]; });
                times = Permuted(times, order);
                series.values = Permuted(series.values, order);
                series.quality.Reorder(order);
                series.flags.Reorder(order);
            }
            // Compared before shrinking: a copy that goes needs no tighter one first.
            if (TimeColumn same = columns ? columns->Find(times) : nullptr) {
                sharedTimes = std::move(same);
                times = {};
            } else {
                times.shrink_to_fit();
                if (columns) {
                    KeepTimes(*columns);
                } else {
                    sharedTimes = std::make_shared<const std::vector<double>>(std::move(times));
                }
            }
        }
        series.times = std::move(sharedTimes);
        series.values.shrink_to_fit();
        series.quality.Shrink();
        series.flags.Shrink();
        return std::make_shared<const TagSeries>(std::move(series));
    }

  private:
    void KeepTimes(TimeColumns& columns) {
        sharedTimes = std::make_shared<const std::vector<double>>(std::move(times));
        times = {};
        columns.Keep(sharedTimes);
    }
};

// The builders of the rows read from one stretch of ArchiveData, by ValueID.
class PartBuilders {
  public:
    // A logger writes every tag at every step, so each tag holds about its share of the
    // `rows`; a tag with more grows as usual. Never more is reserved than the rows there
    // are, however few tags the list names.
    PartBuilders(std::size_t rows, std::size_t tags)
        : rowsPerTag_(tags ? (rows + tags - 1) / tags : 0), unreserved_(rows) {}

    SeriesBuilder& For(std::int64_t id) {
        std::unique_ptr<SeriesBuilder>* slot = &Slot(id);
        if (!*slot) {
            *slot = std::make_unique<SeriesBuilder>();
            const std::size_t rows = std::min(rowsPerTag_, unreserved_);
            (*slot)->Reserve(rows);
            unreserved_ -= rows;
        }
        return **slot;
    }

    // Every row the statement yields; ends early, unfinished, once `stop` is set.
    void Read(StationStatement& scan, const std::atomic<bool>& stop) {
        sqlite3_stmt* stmt = scan.get();
        std::uint32_t sinceCheck = 0;
        while (scan.Step() == SQLITE_ROW) {
            if (++sinceCheck == 4096) {
                sinceCheck = 0;
                if (stop.load(std::memory_order_relaxed)) return;
            }
            SeriesBuilder& builder = For(sqlite3_column_int64(stmt, 0));
            const auto time = ReadTime(stmt, 1);
            if (!time) {
                builder.series.damaged = true;
                continue;
            }
            builder.Push(*time, ReadValue(stmt, 2), sqlite3_column_int64(stmt, 3),
                         sqlite3_column_int64(stmt, 4));
        }
    }

    // The rows of `later` (read from rows stored after these) after these, tag by tag.
    void Append(PartBuilders&& later) {
        for (std::size_t id = 0; id < later.direct_.size(); ++id) {
            if (auto& builder = later.direct_[id]) Join(std::int64_t(id), std::move(builder));
        }
        for (auto& [id, builder] : later.other_) Join(id, std::move(builder));
        later.direct_.clear();
        later.other_.clear();
    }

    // Hands every tag's finished rows to `keep`, releasing each builder as it goes.
    template <typename Keep>
    void Finish(Keep&& keep) {
        for (std::size_t id = 0; id < direct_.size(); ++id) {
            if (auto& builder = direct_[id]) {
                keep(std::int64_t(id), builder->Finish(&timeColumns_));
                builder.reset();
            }
        }
        for (auto& [id, builder] : other_) {
            keep(id, builder->Finish(&timeColumns_));
            builder.reset();
        }
    }

  private:
    // A logger's ValueIDs are small numbers: they index a table, others go through a map.
    static constexpr std::int64_t kDirectIds = 1 << 16;

    std::unique_ptr<SeriesBuilder>& Slot(std::int64_t id) {
        if (id >= 0 && id < kDirectIds) {
            if (std::size_t(id) >= direct_.size()) direct_.resize(std::size_t(id) + 1);
            return direct_[std::size_t(id)];
        }
        return other_[id];
    }

    void Join(std::int64_t id, std::unique_ptr<SeriesBuilder>&& later) {
        std::unique_ptr<SeriesBuilder>* slot = &Slot(id);
        if (*slot) {
            (*slot)->Append(std::move(*later), timeColumns_);
        } else {
            *slot = std::move(later);
        }
    }

    std::size_t rowsPerTag_;
    std::size_t unreserved_;
    std::vector<std::unique_ptr<SeriesBuilder>> direct_;
    std::unordered_map<std::int64_t, std::unique_ptr<SeriesBuilder>> other_;
    // The finished time columns of this database, which later tags share where equal.
    TimeColumns timeColumns_;
};

}  // namespace

// The databases read so far, by file. Shared by every session of the provider, which
// may be used from several threads (a view reads the next database on a thread of its
// own): one request is answered at a time. An answer, once returned, is immutable and
// may be read anywhere.
class StationArchiveCache {
  public:
    StationArchiveCache(std::size_t budget, std::size_t splitRows)
        : budget_(budget), splitRows_(splitRows) {}

    std::shared_ptr<const ResultSet> Answer(const std::string& subject,
                                            const std::filesystem::path& file,
                                            const StationRequest& request, double begin,
                                            double end) {
        const std::lock_guard lock(mutex_);
        return AnswerLocked(subject, file, request, begin, end);
    }

    StationArchiveProvider::Statistics Stats() const {
        const std::lock_guard lock(mutex_);
        return stats_;
    }

  private:
    std::shared_ptr<const ResultSet> AnswerLocked(const std::string& subject,
                                                  const std::filesystem::path& file,
                                                  const StationRequest& request, double begin,
                                                  double end);

    struct Entry {
        StationFileIdentity identity;
        std::shared_ptr<const LoadedArchive> loaded;
        // Tags asked for since the database was first met (or last released).
        std::unordered_set<std::int64_t> requested;
        // Set when the budget made the database leave memory while a pass over its tags
        // was still going on: reading it again would thrash, so range queries answer
        // until every tag it held (heldTags) has been asked for.
        bool rangeOnly = false;
        std::vector<std::int64_t> heldTags;
        std::optional<std::vector<std::pair<std::string, std::int64_t>>> names;
        std::uint64_t lastUse = 0;
    };

    void Release(Entry& entry);
    bool AllRequested(const Entry& entry, const std::vector<std::int64_t>& tags) const;
    std::optional<std::int64_t> FindTag(Entry& entry, const std::string& subject,
                                        const std::filesystem::path& file, const std::string& name);
    bool MakeRoom(const std::string& key, std::size_t bytes);
    struct SizeEstimate {
        std::size_t rows = 0;
        std::size_t tags = 0;  // 0 when the tag list cannot tell
        // Time and value take 16 bytes a row while the database is read (less once its
        // tags share their times); Quality and Flags take nothing while they keep one
        // value, as they mostly do.
        std::size_t Bytes() const { return rows * 16; }
    };
    SizeEstimate Estimate(const std::string& subject, const std::filesystem::path& file);
    std::shared_ptr<const LoadedArchive> Load(const std::string& subject,
                                              const std::filesystem::path& file,
                                              const SizeEstimate& estimate);
    std::shared_ptr<const ResultSet> RangeQuery(const std::string& subject,
                                                const std::filesystem::path& file,
                                                std::int64_t valueId, double begin, double end);

    mutable std::mutex mutex_;
    std::size_t budget_;
    std::size_t splitRows_;
    std::map<std::string, Entry> entries_;
    std::uint64_t clock_ = 0;
    StationArchiveProvider::Statistics stats_;
};

namespace {

[[noreturn]] void ThrowCorrupt(const std::string& subject, std::int64_t valueId) {
    throw EOleException("Cannot read " + subject + ": a TimeStamp of ValueID " +
                        std::to_string(valueId) +
                        " in ArchiveData is not a date; the archive is damaged");
}

// Prepares a statement on an archive table; a database without archive tables (a
// runtime database, say) is reported as such.
std::unique_ptr<StationStatement> PrepareArchive(sqlite3* db, const std::string& sql,
                                                 const std::string& subject, const char* table) {
    sqlite3_stmt* probe = nullptr;
    const std::string check =
        std::string("SELECT 1 FROM sqlite_master WHERE type='table' AND name='") + table +
        "' COLLATE NOCASE";
    const int rc = sqlite3_prepare_v2(db, check.c_str(), -1, &probe, nullptr);
    if (rc != SQLITE_OK) ThrowStationError(db, rc, subject, "Cannot read");
    const int step = sqlite3_step(probe);
    sqlite3_finalize(probe);
    if (step == SQLITE_DONE) {
        throw EOleException("Cannot read " + subject + ": it holds no archive (no table " + table +
                            ")");
    }
    if (step != SQLITE_ROW) ThrowStationError(db, step, subject, "Cannot read");
    return std::make_unique<StationStatement>(db, sql, subject);
}

// Both statements of a range answer see one state of the file.
class ReadTransaction {
  public:
    ReadTransaction(sqlite3* db, const std::string& subject) : db_(db) {
        const int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) ThrowStationError(db, rc, subject, "Cannot read");
    }
    ~ReadTransaction() { sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr); }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

  private:
    sqlite3* db_;
};

}  // namespace

std::shared_ptr<const ResultSet> StationArchiveCache::AnswerLocked(
    const std::string& subject, const std::filesystem::path& file, const StationRequest& request,
    double begin, double end) {
    const auto identity = IdentifyStationFile(file);
    if (!identity) {
        throw EOleException("Cannot read " + subject + ": its file " + file.string() +
                            " does not exist");
    }
    const std::string key = file.string();
    Entry& entry = entries_[key];
    if (!(entry.identity == *identity)) {
        Release(entry);
        entry = Entry{};
        entry.identity = *identity;
    }
    entry.lastUse = ++clock_;

    std::int64_t valueId = request.valueId;
    if (request.byName) {
        const auto found = FindTag(entry, subject, file, request.valueName);
        if (!found) return std::make_shared<TagAnswer>(0, std::make_shared<TagSeries>(), 0, 0);
        valueId = *found;
    }

    const bool anotherTag = !entry.requested.empty() && !entry.requested.contains(valueId);
    std::optional<SizeEstimate> estimate;
    if (!entry.loaded && anotherTag && !entry.rangeOnly &&
        MakeRoom(key, (estimate = Estimate(subject, file))->Bytes())) {
        auto loaded = Load(subject, file, *estimate);
        // Quality and Flags that vary take more than the estimate counted on.
        if (MakeRoom(key, loaded->bytes)) {
            entry.loaded = std::move(loaded);
            stats_.loadedBytes += entry.loaded->bytes;
            stats_.peakLoadedBytes = std::max(stats_.peakLoadedBytes, stats_.loadedBytes);
        } else {
            // Larger than the whole budget: range queries answer this pass over it.
            entry.rangeOnly = true;
            for (const auto& tag : loaded->tags) entry.heldTags.push_back(tag.first);
        }
    }

    std::shared_ptr<const ResultSet> answer;
    if (entry.loaded) {
        ++stats_.memoryAnswers;
        const auto found = entry.loaded->tags.find(valueId);
        if (found == entry.loaded->tags.end()) {
            answer = std::make_shared<TagAnswer>(valueId, std::make_shared<TagSeries>(), 0, 0);
        } else {
            const TagSeries& series = *found->second;
            if (series.damaged) ThrowCorrupt(subject, valueId);
            const std::vector<double>& times = series.Times();
            const auto first = std::lower_bound(times.begin(), times.end(), begin);
            const auto last = std::upper_bound(first, times.end(), end);
            answer = std::make_shared<TagAnswer>(
                valueId, found->second, std::size_t(first - times.begin()),
                std::size_t(std::max<std::ptrdiff_t>(0, last - first)));
        }
    } else {
        answer = RangeQuery(subject, file, valueId, begin, end);
    }

    entry.requested.insert(valueId);
    if (entry.loaded) {
        const auto& held = entry.loaded->tags;
        if (entry.requested.size() >= held.size() &&
            std::all_of(held.begin(), held.end(),
                        [&](const auto& tag) { return entry.requested.contains(tag.first); })) {
            // The pass over this database is over: its memory goes before the next one's.
            ++stats_.drops;
            Release(entry);
            entry.requested.clear();
        }
    } else if (entry.rangeOnly && AllRequested(entry, entry.heldTags)) {
        entry.rangeOnly = false;
        entry.heldTags.clear();
        entry.requested.clear();
    }
    return answer;
}

bool StationArchiveCache::AllRequested(const Entry& entry,
                                       const std::vector<std::int64_t>& tags) const {
    // Fewer tags asked for than held cannot cover them all; this keeps a pass linear.
    if (entry.requested.size() < tags.size()) return false;
    return std::all_of(tags.begin(), tags.end(),
                       [&](std::int64_t tag) { return entry.requested.contains(tag); });
}

void StationArchiveCache::Release(Entry& entry) {
    if (entry.loaded) {
        stats_.loadedBytes -= entry.loaded->bytes;
        entry.loaded.reset();
    }
}

bool StationArchiveCache::MakeRoom(const std::string& key, std::size_t bytes) {
    if (bytes > budget_) return false;
    while (stats_.loadedBytes + bytes > budget_) {
        Entry* oldest = nullptr;
        for (auto& [otherKey, other] : entries_) {
            if (otherKey != key && other.loaded && (!oldest || other.lastUse < oldest->lastUse)) {
                oldest = &other;
            }
        }
        if (!oldest) return false;
        oldest->rangeOnly = true;
        oldest->heldTags.clear();
        for (const auto& tag : oldest->loaded->tags) oldest->heldTags.push_back(tag.first);
        ++stats_.evictions;
        Release(*oldest);
    }
    return true;
}

StationArchiveCache::SizeEstimate StationArchiveCache::Estimate(const std::string& subject,
                                                                const std::filesystem::path& file) {
    StationSqlite db = StationSqlite::OpenReadOnly(file, subject);
    SizeEstimate estimate;
    auto rows =
        PrepareArchive(db.get(), "SELECT max(rowid) FROM ArchiveData", subject, "ArchiveData");
    rows->Step();
    estimate.rows = std::size_t(std::max<sqlite3_int64>(0, sqlite3_column_int64(rows->get(), 0)));
    // Only a hint: an archive without its tag list is still read, just without it.
    sqlite3_stmt* tags = nullptr;
    if (sqlite3_prepare_v2(db.get(), "SELECT count(*) FROM Archive", -1, &tags, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(tags) == SQLITE_ROW) {
        estimate.tags = std::size_t(std::max<sqlite3_int64>(0, sqlite3_column_int64(tags, 0)));
    }
    sqlite3_finalize(tags);
    return estimate;
}

std::optional<std::int64_t> StationArchiveCache::FindTag(Entry& entry, const std::string& subject,
                                                         const std::filesystem::path& file,
                                                         const std::string& name) {
    if (!entry.names) {
        StationSqlite db = StationSqlite::OpenReadOnly(file, subject);
        auto query =
            PrepareArchive(db.get(), "SELECT ValueID, ValueName FROM Archive ORDER BY ValueID",
                           subject, "Archive");
        std::vector<std::pair<std::string, std::int64_t>> names;
        while (query->Step() == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query->get(), 1));
            names.emplace_back(text ? text : "", sqlite3_column_int64(query->get(), 0));
        }
        entry.names = std::move(names);
    }
    // The exact name first; then the name as a list shows it, without the blanks and
    // control characters around it (a server compares names without trailing blanks).
    for (int pass = 0; pass < 2; ++pass) {
        const std::string_view wanted = pass == 0 ? std::string_view(name) : TrimControls(name);
        std::vector<std::int64_t> ids;
        for (const auto& [listed, id] : *entry.names) {
            if ((pass == 0 ? std::string_view(listed) : TrimControls(listed)) == wanted) {
                ids.push_back(id);
            }
        }
        if (ids.size() > 1) {
            throw EOleException("Cannot answer the request on " + subject + ": the ValueName " +
                                QuotedName(name) + " names " + std::to_string(ids.size()) +
                                " tags (ValueID " + std::to_string(ids[0]) + " and " +
                                std::to_string(ids[1]) + ")");
        }
        if (ids.size() == 1) return ids.front();
    }
    return std::nullopt;
}

namespace {

// ArchiveData's rows by rowid, first to last; empty when last < first.
struct RowidSpan {
    sqlite3_int64 first = 1, last = 0;
    std::size_t Rows() const { return last < first ? 0 : std::size_t(last - first + 1); }
    bool operator==(const RowidSpan&) const = default;
};

RowidSpan ReadRowidSpan(sqlite3* db, const std::string& subject) {
    // Two subqueries: min() and max() side by side in one query would scan an index whole.
    auto query = PrepareArchive(
        db, "SELECT (SELECT min(rowid) FROM ArchiveData), (SELECT max(rowid) FROM ArchiveData)",
        subject, "ArchiveData");
    RowidSpan span;
    if (query->Step() == SQLITE_ROW && sqlite3_column_type(query->get(), 0) != SQLITE_NULL) {
        span.first = sqlite3_column_int64(query->get(), 0);
        span.last = sqlite3_column_int64(query->get(), 1);
    }
    return span;
}

// The last rowid of the first of two parts: about half the rows, in whole steps of a
// logger that writes every tag at every step, so that each tag's rows divide between
// the parts as their reservations expect. Both parts hold rows.
sqlite3_int64 SplitPoint(const RowidSpan& span, std::size_t tags) {
    const auto rows = sqlite3_int64(span.Rows());
    sqlite3_int64 half = rows / 2;
    const auto step = sqlite3_int64(tags);
    if (step > 0 && step <= half) half = (half + step / 2) / step * step;
    return span.first + half - 1;
}

// Reads rows first..last (by rowid) of the scan's connection.
std::unique_ptr<StationStatement> ScanRows(sqlite3* db, const std::string& subject,
                                           sqlite3_int64 first, sqlite3_int64 last) {
    auto scan = std::make_unique<StationStatement>(
        db,
        "SELECT ValueID, TimeStamp, RealValue, Quality, Flags FROM ArchiveData WHERE rowid "
        "BETWEEN ?1 AND ?2 ORDER BY rowid",
        subject);
    sqlite3_bind_int64(scan->get(), 1, first);
    sqlite3_bind_int64(scan->get(), 2, last);
    return scan;
}

// A second connection to the file that sees exactly the state the first one reads, or
// nothing. The first connection's read transaction must have begun and read.
struct SecondReader {
    StationSqlite db;
    std::optional<ReadTransaction> transaction;
};
std::unique_ptr<SecondReader> OpenSecondReader(const std::filesystem::path& file,
                                               const std::string& subject,
                                               const std::optional<StationFileIdentity>& before,
                                               const RowidSpan& span) {
    try {
        auto reader = std::make_unique<SecondReader>();
        reader->db = StationSqlite::OpenReadOnly(file, subject);
        reader->transaction.emplace(reader->db.get(), subject);
        // A commit between the two transactions' first reads would show each part another
        // state of the file (in write-ahead-log mode; otherwise the first one's read lock
        // holds writers off): the file then has changed since before the first read.
        if (!(ReadRowidSpan(reader->db.get(), subject) == span)) return nullptr;
        if (!(IdentifyStationFile(file) == before)) return nullptr;
        return reader;
    } catch (const EOleException&) {
        // A writer waiting to commit may refuse the second a read lock: the first reads alone.
        return nullptr;
    }
}

}  // namespace

std::shared_ptr<const LoadedArchive> StationArchiveCache::Load(const std::string& subject,
                                                               const std::filesystem::path& file,
                                                               const SizeEstimate& estimate) {
    StationSqlite db = StationSqlite::OpenReadOnly(file, subject);
    ReadTransaction transaction(db.get(), subject);
    const auto before = IdentifyStationFile(file);
    const RowidSpan span = ReadRowidSpan(db.get(), subject);

    std::unique_ptr<SecondReader> second;
    if (span.Rows() >= splitRows_ && span.Rows() >= 2) {
        second = OpenSecondReader(file, subject, before, span);
    }
    const sqlite3_int64 split = second ? SplitPoint(span, estimate.tags) : span.last;

    PartBuilders builders(std::size_t(split - span.first + 1), estimate.tags);
    std::atomic<bool> stop{false};
    if (!second) {
        builders.Read(*ScanRows(db.get(), subject, span.first, span.last), stop);
    } else {
        // Two parts at once, each on its own connection and core; the later part's rows
        // follow the first's, so that every tag keeps its rows in the order stored.
        PartBuilders later(std::size_t(span.last - split), estimate.tags);
        auto laterScan = ScanRows(second->db.get(), subject, split + 1, span.last);
        std::exception_ptr laterFailure;
        std::thread helper([&] {
            try {
                later.Read(*laterScan, stop);
            } catch (...) {
                laterFailure = std::current_exception();
                stop.store(true);
            }
        });
        try {
            builders.Read(*ScanRows(db.get(), subject, span.first, split), stop);
        } catch (...) {
            stop.store(true);
            helper.join();
            throw;
        }
        helper.join();
        if (laterFailure) std::rethrow_exception(laterFailure);
        laterScan.reset();
        second.reset();
        builders.Append(std::move(later));
        ++stats_.splitLoads;
    }

    auto loaded = std::make_shared<LoadedArchive>();
    std::unordered_set<const std::vector<double>*> countedTimes;
    builders.Finish([&](std::int64_t id, std::shared_ptr<const TagSeries> series) {
        loaded->bytes += series->BytesBesideTimes();
        if (countedTimes.insert(series->times.get()).second) {
            loaded->bytes += series->Times().capacity() * sizeof(double);
        }
        loaded->tags.emplace(id, std::move(series));
    });
    ++stats_.loads;
    return loaded;
}

std::shared_ptr<const ResultSet> StationArchiveCache::RangeQuery(const std::string& subject,
                                                                 const std::filesystem::path& file,
                                                                 std::int64_t valueId, double begin,
                                                                 double end) {
    ++stats_.rangeQueries;
    StationSqlite db = StationSqlite::OpenReadOnly(file, subject);
    ReadTransaction transaction(db.get(), subject);

    // A damaged row of the tag fails the request wherever its time would lie, as it
    // does when the whole database is read: a corrupt archive is reported, not hidden.
    auto check = PrepareArchive(db.get(),
                                "SELECT 1 FROM ArchiveData WHERE ValueID = ?1 AND (TimeStamp IS "
                                "NULL OR TimeStamp < ?2 OR TimeStamp >= ?3) LIMIT 1",
                                subject, "ArchiveData");
    sqlite3_bind_int64(check->get(), 1, valueId);
    sqlite3_bind_double(check->get(), 2, kFirstStationTime);
    sqlite3_bind_double(check->get(), 3, kLastStationTime);
    if (check->Step() == SQLITE_ROW) ThrowCorrupt(subject, valueId);

    StationStatement query(
        db.get(),
        "SELECT TimeStamp, RealValue, Quality, Flags FROM ArchiveData WHERE ValueID "
        "= ?1 AND TimeStamp >= ?2 AND TimeStamp <= ?3 ORDER BY TimeStamp, rowid",
        subject);
    sqlite3_bind_int64(query.get(), 1, valueId);
    sqlite3_bind_double(query.get(), 2, begin);
    sqlite3_bind_double(query.get(), 3, end);
    SeriesBuilder builder;
    while (query.Step() == SQLITE_ROW) {
        builder.Push(sqlite3_column_double(query.get(), 0), ReadValue(query.get(), 1),
                     sqlite3_column_int64(query.get(), 2), sqlite3_column_int64(query.get(), 3));
    }
    auto series = builder.Finish(nullptr);
    const std::size_t count = series->Times().size();
    return std::make_shared<TagAnswer>(valueId, std::move(series), 0, count);
}

namespace {

class StationArchiveSession : public ProviderSession {
  public:
    StationArchiveSession(std::shared_ptr<StationArchiveCache> cache, std::string subject,
                          std::filesystem::path file)
        : cache_(std::move(cache)), subject_(std::move(subject)), file_(std::move(file)) {}

    std::shared_ptr<const ResultSet> Execute(const std::string& commandText) override {
        const StationRequestParse parsed = ParseStationRequest(commandText);
        if (!parsed.request) throw EOleException(parsed.error);
        const StationRequest& request = *parsed.request;
        const std::int64_t now = request.isSpan ? StationNowMilliseconds() : 0;
        double begin = 0, end = 0;
        StationRequestRange(request, now, begin, end);
        // A clause or a time step works on the plain answer, outside the cache's lock.
        std::int64_t beginMs = 0, endMs = 0;
        StationRequestRangeMs(request, now, beginMs, endMs);
        return ShapeArchiveAnswer(cache_->Answer(subject_, file_, request, begin, end), request,
                                  beginMs, endMs);
    }

  private:
    std::shared_ptr<StationArchiveCache> cache_;
    std::string subject_;
    std::filesystem::path file_;
};

}  // namespace

bool ConfigureSqliteForParallelReads() {
    // Once SQLite is initialized the setting is refused (SQLITE_MISUSE) and stays as it was.
    static const bool applied = [] {
        if (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK) return false;
        // No page cache starts with a block of 20 pages (about 85 KB) taken at once: the
        // databases are memory-mapped, so the connections that read a database whole
        // fetch few pages through their cache, and a range query's cache grows a page at
        // a time as before.
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
        return true;
    }();
    return applied;
}

StationArchiveProvider::StationArchiveProvider(std::size_t memoryBudget, std::size_t splitRows)
    : cache_(std::make_shared<StationArchiveCache>(memoryBudget, splitRows)) {
    ConfigureSqliteForParallelReads();
}

StationArchiveProvider::~StationArchiveProvider() = default;

std::unique_ptr<ProviderSession> StationArchiveProvider::Open(const ConnectionClauses& clauses) {
    const StationInstance instance =
        ResolveStationInstance(clauses.Find("Data Source").value_or(""));
    const std::string catalog = clauses.Find("Catalog").value_or("");
    if (catalog.empty()) {
        throw EOleException("Cannot open an archive of instance " + instance.name +
                            ": the connection names no Catalog");
    }
    const StationDatabase database = ResolveStationDatabase(instance, catalog);
    return std::make_unique<StationArchiveSession>(
        cache_, "database " + QuotedName(database.name) + " of instance " + instance.name,
        database.file);
}

StationArchiveProvider::Statistics StationArchiveProvider::Stats() const { return cache_->Stats(); }

}  // namespace verlanto
