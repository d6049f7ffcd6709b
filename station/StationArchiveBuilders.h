#pragma once

// The builders that collect a tag's rows as a database is read. Internal to the station's
// archive provider.

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <vector>

#include "station/StationSqlite.h"
#include "station/StationTagSeries.h"
#include "station/StationTimeColumns.h"

namespace verlanto::station_archive {

// A cell is taken once as a value and then asked for its type and number, where each
// sqlite3_column_* call would go through the statement's checks again. The connections
// run without SQLite's mutex, so such a value may be read directly.
inline double ReadValue(sqlite3_stmt* stmt, int column) {
    sqlite3_value* cell = sqlite3_column_value(stmt, column);
    const int type = sqlite3_value_type(cell);
    return type == SQLITE_FLOAT || type == SQLITE_INTEGER ? sqlite3_value_double(cell) : kNull;
}

// The stored TimeStamp, or nullopt when it is not a number that a date can come from.
inline std::optional<double> ReadTime(sqlite3_stmt* stmt, int column) {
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
            times.assign(sharedTimes->times.begin(), sharedTimes->times.end());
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
                    sharedTimes = std::make_shared<const StampColumn>(std::move(times));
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
        sharedTimes = std::make_shared<const StampColumn>(std::move(times));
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

}  // namespace verlanto::station_archive
