#include "station/StationArchiveCache.h"

#include <algorithm>

#include "datasource/Errors.h"
#include "datasource/TextCompare.h"
#include "station/StationArchiveBuilders.h"
#include "station/StationArchiveRead.h"
#include "station/StationSqlite.h"
#include "station/StationTagAnswer.h"

namespace verlanto {

using namespace station_archive;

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

std::shared_ptr<const LoadedArchive> StationArchiveCache::Load(const std::string& subject,
                                                               const std::filesystem::path& file,
                                                               const SizeEstimate& estimate) {
    bool split = false;
    auto loaded = ReadWholeArchive(subject, file, estimate.tags, splitRows_, split);
    if (split) ++stats_.splitLoads;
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

}  // namespace verlanto
