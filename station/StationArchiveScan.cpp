#include "station/StationArchiveScan.h"

#include <atomic>
#include <exception>
#include <optional>
#include <thread>
#include <unordered_set>

#include "aggregate/Aggregate.h"
#include "datasource/Errors.h"
#include "station/StationArchiveBuilders.h"
#include "station/StationArchiveRead.h"
#include "station/StationSqlite.h"

namespace verlanto::station_archive {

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

// A second read of the file that sees exactly the state `first` reads, or nothing.
std::unique_ptr<ArchiveRead> OpenSecondReader(const ArchiveRead& first, const RowidSpan& span) {
    try {
        // A writer waiting to commit refuses the second a read lock (in rollback mode):
        // it is not waited for, the first reads alone.
        auto reader = std::make_unique<ArchiveRead>(first.File(), first.Subject(), false);
        // A commit since the first read began shows the second another state (in
        // write-ahead-log mode; otherwise the first one's read lock holds writers off).
        if (!(reader->Identity() == first.Identity())) return nullptr;
        if (!(ReadRowidSpan(reader->Connection(), first.Subject()) == span)) return nullptr;
        return reader;
    } catch (const EOleException&) {
        return nullptr;
    }
}

}  // namespace

std::shared_ptr<const LoadedArchive> ReadWholeArchive(const ArchiveRead& read, std::size_t tags,
                                                      std::size_t splitRows, bool& readInParts) {
    sqlite3* db = read.Connection();
    const std::string& subject = read.Subject();
    const RowidSpan span = ReadRowidSpan(db, subject);

    std::unique_ptr<ArchiveRead> second;
    if (span.Rows() >= splitRows && span.Rows() >= 2) second = OpenSecondReader(read, span);
    const sqlite3_int64 split = second ? SplitPoint(span, tags) : span.last;

    PartBuilders builders(std::size_t(split - span.first + 1), tags);
    std::atomic<bool> stop{false};
    if (!second) {
        builders.Read(*ScanRows(db, subject, span.first, span.last), stop);
    } else {
        // Two parts at once, each on its own connection and core; the later part's rows
        // follow the first's, so that every tag keeps its rows in the order stored.
        PartBuilders later(std::size_t(span.last - split), tags);
        auto laterScan = ScanRows(second->Connection(), subject, split + 1, span.last);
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
            builders.Read(*ScanRows(db, subject, span.first, split), stop);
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
        readInParts = true;
    }

    auto loaded = std::make_shared<LoadedArchive>();
    std::unordered_set<const StampColumn*> countedTimes;
    builders.Finish([&](std::int64_t id, std::shared_ptr<const TagSeries> series) {
        loaded->bytes += series->BytesBesideTimes();
        const StampColumn& column = *series->times;
        if (countedTimes.insert(&column).second) {
            loaded->bytes += column.times.capacity() * sizeof(double);
        } else if (column.milliseconds.empty() && !column.times.empty()) {
            // A second tag shares the column: its stamps in milliseconds serve them all.
            column.milliseconds.reserve(column.times.size());
            for (const double t : column.times) column.milliseconds.push_back(MillisecondsOf(t));
            loaded->bytes += column.milliseconds.capacity() * sizeof(double);
        }
        loaded->tags.emplace(id, std::move(series));
    });
    return loaded;
}

}  // namespace verlanto::station_archive
