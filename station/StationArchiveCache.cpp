/*
 * Answers one tag's rows between two times from a database file, either by an indexed range query
 * or from the whole database held in memory. Requests for different tags of a file that follow
 * closely form a pass: its first is answered by a range query, a later one may load the database,
 * and its reads come from one state of the file. Answer takes the mutex and hands over to
 * AnswerLocked, which begins or continues the pass, resolves the tag name, makes room, loads or
 * queries, and notes the tag as asked for. A background thread ends passes that have paused too
 * long. Entries, counters and the memory total are shared and touched only under that mutex.
 */
#include "station/StationArchiveCache.h"

#include <algorithm>

#include "datasource/Errors.h"
#include "datasource/TextCompare.h"
#include "platform/Utf8Path.h"
#include "station/StationArchiveBuilders.h"
#include "station/StationArchiveRead.h"
#include "station/StationSqlite.h"
#include "station/StationTagAnswer.h"

namespace verlanto {

using namespace station_archive;

namespace {

// Past this many reads kept open at once (a descriptor each, three in write-ahead-log
// mode), the pass that asked longest ago lets go of its file while it answers from memory.
constexpr std::size_t kOpenReads = 64;

}  // namespace

StationArchiveCache::StationArchiveCache(std::size_t budget, std::size_t splitRows,
                                         std::chrono::milliseconds passGap)
    : budget_(budget), splitRows_(splitRows), passGap_(passGap) {}

// The flag is set under the mutex so that the thread cannot miss it between testing it and
// starting to wait. The lock must be gone before the join, because the waking thread needs it to
// leave its wait. If no request was ever made, there is no thread to join.
StationArchiveCache::~StationArchiveCache() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    idleWake_.notify_all();
    if (idleEnder_.joinable()) idleEnder_.join();
}

std::shared_ptr<const ResultSet> StationArchiveCache::Answer(const std::string& subject,
                                                             const std::filesystem::path& file,
                                                             const StationRequest& request,
                                                             double begin, double end) {
    const std::lock_guard lock(mutex_);
    if (!idleEnder_.joinable()) idleEnder_ = std::thread([this] { EndIdlePasses(); });
    std::shared_ptr<const ResultSet> answer;
    try {
        answer = AnswerLocked(subject, file, request, begin, end);
    } catch (...) {
        // A view that meets an error stops; the next one reads the file afresh.
        EndPass(entries_[Utf8FromPath(file)]);
        // Ending the pass leaves a loaded database in memory; the identity check of the next pass
        // decides whether it still matches the file.
        throw;
    }
    // With no pass open the thread waits without a deadline, so it has to be woken to take note of
    // the one just begun.
    idleWake_.notify_all();
    return answer;
}

// Holds the mutex except while waiting, and looks at all entries again after each wake, so an
// early wake does no harm. With a gap of 2000 ms and a last request at 5.0 s, it wakes at 7.0 s;
// if another request came at 6.5 s, it finds the pass due at 8.5 s and waits again.
void StationArchiveCache::EndIdlePasses() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = Clock::now();
        std::optional<Clock::time_point> next;
        for (auto& [key, entry] : entries_) {
            // A pass whose file was closed by KeepReadsWithinLimit still has its requested tags,
            // so it is found here too.
            if (entry.requested.empty() && !entry.read) continue;
            const auto due = entry.lastRequest + passGap_;
            if (due <= now) {
                EndPass(entry);
            } else if (!next || due < *next) {
                next = due;
            }
        }
        if (next) {
            idleWake_.wait_until(lock, *next);
        } else {
            idleWake_.wait(lock);
        }
    }
}

// Closes the file and forgets the tags asked for, which makes the next request begin a new pass.
// The loaded database, the names and the identity stay for that pass to reuse.
void StationArchiveCache::EndPass(Entry& entry) {
    entry.read.reset();
    entry.requested.clear();
}

void StationArchiveCache::BeginPass(Entry& entry, const std::string& subject,
                                    const std::filesystem::path& file) {
    EndPass(entry);
    auto read = std::make_unique<ArchiveRead>(file, subject);
    if (!(entry.identity == read->Identity())) {
        // Must come before the entry is overwritten: Release takes the loaded bytes off the total,
        // which would otherwise count them for good.
        Release(entry);
        entry = Entry{};
        entry.identity = read->Identity();
    }
    // A database pushed out of memory during an earlier pass may be loaded again in this one.
    entry.rangeOnly = false;
    entry.heldTags.clear();
    entry.read = std::move(read);
    KeepReadsWithinLimit(entry);
}

// Within a pass the file may have been closed to stay within the limit, so it is opened again
// here. A different identity then means that tags already answered came from another state of the
// file, and the pass fails rather than mix the two.
ArchiveRead& StationArchiveCache::ReadOf(Entry& entry, const std::string& subject,
                                         const std::filesystem::path& file) {
    if (!entry.read) {
        auto read = std::make_unique<ArchiveRead>(file, subject);
        if (!(read->Identity() == entry.identity)) {
            EndPass(entry);
            throw EOleException("Cannot read " + subject +
                                ": the database changed while its tags were read; read it again");
        }
        entry.read = std::move(read);
        KeepReadsWithinLimit(entry);
    }
    return *entry.read;
}

// Closing one file is enough, since this runs after each opening: the 65th open read brings the
// count to 65 and one goes. The entry just opened is never chosen. The one that is closed keeps
// its requested tags, so its pass goes on.
void StationArchiveCache::KeepReadsWithinLimit(const Entry& keep) {
    std::size_t open = 0;
    Entry* oldest = nullptr;
    for (auto& [key, other] : entries_) {
        if (!other.read) continue;
        ++open;
        if (&other != &keep && (!oldest || other.lastRequest < oldest->lastRequest)) {
            oldest = &other;
        }
    }
    if (open > kOpenReads && oldest) oldest->read.reset();
}

// The caller holds the mutex. The entry is made on the first request for a file, and references to
// it stay valid while the map gains others.
std::shared_ptr<const ResultSet> StationArchiveCache::AnswerLocked(
    const std::string& subject, const std::filesystem::path& file, const StationRequest& request,
    double begin, double end) {
    const std::string key = Utf8FromPath(file);
    Entry& entry = entries_[key];
    const auto now = Clock::now();
    bool inPass = !entry.requested.empty() && now - entry.lastRequest < passGap_;

    std::int64_t valueId = request.valueId;
    // A second turn happens only for a tag already asked for in this pass. After tags 1 and 2, a
    // request for 1 again starts a new pass and then resolves the name once more, because a
    // changed file discards the old name list.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!inPass) BeginPass(entry, subject, file);
        entry.lastRequest = now;
        if (request.byName) {
            if (!entry.names) ReadTagList(entry, ReadOf(entry, subject, file));
            const auto found = FindTag(entry, subject, request.valueName);
            // An unknown name gives an empty answer, not an error, and is not added to the
            // requested tags, so it does not bring a load nearer.
            if (!found) return std::make_shared<TagAnswer>(0, std::make_shared<TagSeries>(), 0, 0);
            valueId = *found;
        }
        // A tag asked for again is another view's: it sees the file as it is now.
        if (!inPass || !entry.requested.contains(valueId)) break;
        inPass = false;
    }
    // Orders evictions by a count of requests, separate from the clock time that decides when a
    // pass ends.
    entry.lastUse = ++clock_;

    // Has to be taken before this tag is added below. A repeated tag has already begun a new pass,
    // so whatever is left in the set is another tag.
    const bool anotherTag = !entry.requested.empty();
    std::optional<SizeEstimate> estimate;
    // The estimate is queried only when the tests before it pass, and it is set whenever the body
    // runs. Where it exceeds the budget, the request falls through to a range query.
    if (!entry.loaded && anotherTag && !entry.rangeOnly &&
        MakeRoom(key, (estimate = Estimate(ReadOf(entry, subject, file)))->Bytes())) {
        auto loaded = Load(ReadOf(entry, subject, file), *estimate);
        // Quality and Flags that vary take more than the estimate counted on.
        if (MakeRoom(key, loaded->bytes)) {
            entry.loaded = std::move(loaded);
            stats_.loadedBytes += entry.loaded->bytes;
            stats_.peakLoadedBytes = std::max(stats_.peakLoadedBytes, stats_.loadedBytes);
        } else {
            // Larger than the whole budget: range queries answer this pass over it.
            entry.rangeOnly = true;
            // The ids outlive the discarded rows so that the end of the pass can still be
            // recognized.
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
            // Both ends are included: for times 1, 2, 2, 3 and a range from 2 to 2, the bounds are
            // at 1 and 3, giving two rows. The second search starts at the first bound, so a range
            // whose end lies before its beginning gives none.
            const auto first = std::lower_bound(times.begin(), times.end(), begin);
            const auto last = std::upper_bound(first, times.end(), end);
            answer = std::make_shared<TagAnswer>(
                valueId, found->second, std::size_t(first - times.begin()),
                std::size_t(std::max<std::ptrdiff_t>(0, last - first)));
        }
    } else {
        answer = RangeQuery(ReadOf(entry, subject, file), valueId, begin, end);
    }

    // Reached only once the answer exists, so a failed request does not count as asked for.
    entry.requested.insert(valueId);
    if (entry.loaded) {
        const auto& held = entry.loaded->tags;
        // The sizes alone do not settle it, since tags without rows may have been asked for: with
        // 1, 2, 3 held and 1, 2, 9 requested, tag 3 is still to come.
        if (entry.requested.size() >= held.size() &&
            std::all_of(held.begin(), held.end(),
                        [&](const auto& tag) { return entry.requested.contains(tag.first); })) {
            // The pass over this database is over: its memory goes before the next one's.
            ++stats_.drops;
            // The reference to the held tags points into the loaded database and must not be used
            // after this.
            Release(entry);
            EndPass(entry);
        }
    } else if (entry.rangeOnly && AllRequested(entry, entry.heldTags)) {
        entry.rangeOnly = false;
        entry.heldTags.clear();
        EndPass(entry);
    }
    // The pause that ends a pass counts from the answer: reading a large database whole
    // may take longer than the pause itself.
    entry.lastRequest = Clock::now();
    // Without a pause, there are no passes: every request reads the file as it is then.
    if (passGap_.count() == 0) EndPass(entry);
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

// Evicts the least recently used other databases until the new bytes fit. With a budget of 100, 60
// and 30 loaded and 50 wanted, dropping the older 60 leaves 30 + 50 = 80. A request above the
// whole budget is refused first, so it evicts nothing.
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
        // Copied before Release, which may free the table they are read from.
        for (const auto& tag : oldest->loaded->tags) oldest->heldTags.push_back(tag.first);
        ++stats_.evictions;
        Release(*oldest);
    }
    return true;
}

// The highest rowid stands in for the row count, which spares a scan of the table. Gaps make it
// too high: rowids up to 10 with 4 missing still give 10 rows, or 160 bytes. An empty table yields
// NULL, read as 0.
StationArchiveCache::SizeEstimate StationArchiveCache::Estimate(ArchiveRead& read) {
    sqlite3* db = read.Connection();
    const std::string& subject = read.Subject();
    SizeEstimate estimate;
    auto rows = PrepareArchive(db, "SELECT max(rowid) FROM ArchiveData", subject, "ArchiveData");
    rows->Step();
    estimate.rows = std::size_t(std::max<sqlite3_int64>(0, sqlite3_column_int64(rows->get(), 0)));
    // Only a hint: an archive without its tag list is still read, just without it.
    sqlite3_stmt* tags = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM Archive", -1, &tags, nullptr) == SQLITE_OK &&
        sqlite3_step(tags) == SQLITE_ROW) {
        estimate.tags = std::size_t(std::max<sqlite3_int64>(0, sqlite3_column_int64(tags, 0)));
    }
    // Finalizing a null statement does nothing, so this also covers a failed prepare.
    sqlite3_finalize(tags);
    return estimate;
}

void StationArchiveCache::ReadTagList(Entry& entry, ArchiveRead& read) {
    auto query =
        PrepareArchive(read.Connection(), "SELECT ValueID, ValueName FROM Archive ORDER BY ValueID",
                       read.Subject(), "Archive");
    std::vector<std::pair<std::string, std::int64_t>> names;
    while (query->Step() == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query->get(), 1));
        names.emplace_back(text ? text : "", sqlite3_column_int64(query->get(), 0));
    }
    // Stored only when complete: an error midway leaves the names unset, and a later request reads
    // them again.
    entry.names = std::move(names);
}

// The name list must have been read. With "Level" and "Level " both listed, either exact name
// finds its own tag, while " Level" matches both once trimmed and is refused as ambiguous.
std::optional<std::int64_t> StationArchiveCache::FindTag(const Entry& entry,
                                                         const std::string& subject,
                                                         const std::string& name) {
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

std::shared_ptr<const LoadedArchive> StationArchiveCache::Load(ArchiveRead& read,
                                                               const SizeEstimate& estimate) {
    bool split = false;
    auto loaded = ReadWholeArchive(read, estimate.tags, splitRows_, split);
    // Counted after the read returns, so a load that throws leaves the counters alone.
    if (split) ++stats_.splitLoads;
    ++stats_.loads;
    return loaded;
}

std::shared_ptr<const ResultSet> StationArchiveCache::RangeQuery(ArchiveRead& read,
                                                                 std::int64_t valueId, double begin,
                                                                 double end) {
    ++stats_.rangeQueries;
    sqlite3* db = read.Connection();
    const std::string& subject = read.Subject();

    // A damaged row of the tag fails the request wherever its time would lie, as it
    // does when the whole database is read: a corrupt archive is reported, not hidden.
    auto check = PrepareArchive(db,
                                "SELECT 1 FROM ArchiveData WHERE ValueID = ?1 AND (TimeStamp IS "
                                "NULL OR TimeStamp < ?2 OR TimeStamp >= ?3) LIMIT 1",
                                subject, "ArchiveData");
    // NULL needs its own test because comparing it is never true. Text and blobs sort after
    // numbers in SQLite, so the upper bound catches them as well; that bound itself already counts
    // as damaged.
    sqlite3_bind_int64(check->get(), 1, valueId);
    sqlite3_bind_double(check->get(), 2, kFirstStationTime);
    sqlite3_bind_double(check->get(), 3, kLastStationTime);
    if (check->Step() == SQLITE_ROW) ThrowCorrupt(subject, valueId);

    // Rows of equal time come in rowid order, matching the stable sort applied when a database is
    // read whole.
    StationStatement query(
        db,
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
    // Taken before the series is moved into the call below, whose arguments have no fixed order of
    // evaluation.
    const std::size_t count = series->Times().size();
    return std::make_shared<TagAnswer>(valueId, std::move(series), 0, count);
}

}  // namespace verlanto
