#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "trend/Decimation.h"
#include "trend/Statistics.h"
#include "viewer/ColumnBlocks.h"
#include "viewer/TagColumns.h"

namespace verlanto {

class ClientDataSet;

// One line of a trend.
struct TrendLine {
    std::string name;                 // what the legend calls it
    std::string column;               // the float column that holds its values
    std::optional<std::int64_t> key;  // in a plain table, its ValueID
};

// What a trend reads from the result table, in place: the time column (the table's
// first date-time column), the value columns the user chose (float columns) and, in a
// plain table (one with an integer column ValueID, the rows of every tag together),
// the key column, whose every ValueID makes a line of each value column. A wide
// table gives one line per tag column.
class TrendSource {
  public:
    explicit TrendSource(const ClientDataSet& table) : table_(table) {}

    // The columns a trend of `chosen` (column indexes) shows: its float columns; of a
    // plain table, all its float columns when `chosen` holds none, since there the
    // lines are the tags, not the columns. Empty when the table has no time column.
    static std::vector<std::string> ValueColumns(const ClientDataSet& table,
                                                 const std::vector<int>& chosen);

    // Whether the table holds the rows of every tag together (a plain table), whose
    // lines are named by the tag list.
    static bool Plain(const ClientDataSet& table);
    // The class's tag list, which names the lines of a plain table by ValueID; a
    // ValueID it does not hold is named "ValueID" and the number. Takes effect at the
    // next Load.
    void SetTagNames(std::vector<ArchivedTag> tags) { tags_ = std::move(tags); }

    // Reads the lines of these value columns from the table as it stands. False, and
    // nothing shown, when the table is closed, has no time column or none of them.
    bool Load(const std::vector<std::string>& columns);
    // The same columns again, after the table changed.
    bool Reload() { return Load(columns_); }

    // Bumped by every Load: what was read before is stale.
    std::uint64_t Generation() const { return generation_; }
    bool Plain() const { return keys_.has_value(); }
    const std::string& TimeColumn() const { return timeColumn_; }
    const std::vector<TrendLine>& Lines() const { return lines_; }
    // The order and span of the time stamps.
    const TimeOrder& Order() const { return order_; }
    // The finite values of a line.
    const ValueRange& Range(std::size_t line) const { return ranges_[line]; }

    // Decimates the given lines for `columns`; each index's points go to its vector.
    struct Request {
        std::size_t line;
        std::vector<PlotPoint>* out;
    };
    void Decimate(const PixelColumns& columns, const std::vector<Request>& requests) const;

    std::optional<LineSample> SampleAt(std::size_t line, double time) const;

    // The statistics of the given lines over [begin, end].
    struct StatisticsRequest {
        std::size_t line;
        LineStatistics* out;
    };
    void Statistics(double begin, double end, const std::vector<StatisticsRequest>& requests) const;

  private:
    SeriesColumns Series(std::size_t line) const;

    const ClientDataSet& table_;
    std::vector<std::string> columns_;
    std::vector<ArchivedTag> tags_;
    std::string timeColumn_;
    std::vector<TrendLine> lines_;
    std::vector<std::size_t> lineColumn_;  // index into values_
    ColumnBlocks<double> times_;
    std::vector<ColumnBlocks<double>> values_;
    std::optional<ColumnBlocks<std::int64_t>> keys_;
    bool everyRowOneKey_ = false;  // the key column holds one key in every row
    TimeOrder order_;
    std::vector<ValueRange> ranges_;
    std::uint64_t generation_ = 0;
};

}  // namespace verlanto
