#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace verlanto {

// The columns of an archive answer that a clause may name.
enum class ClauseColumn { TimeStamp, RealValue, Quality, Flags };

// One row as a clause sees it: the time stamp (an OLE date), the value (NaN for null),
// Quality and Flags.
struct ClauseRow {
    double time = 0;
    double value = 0;
    std::int64_t quality = 0;
    std::int64_t flags = 0;
};

// The SQL clause of an archive request, "[WHERE condition] [ORDER BY column [ASC|DESC],
// ...]", read into a tree of its own: it is evaluated on the answer's columns and never
// reaches SQLite as text.
//
// The condition compares TimeStamp, RealValue, Quality and Flags with each other and with
// numbers and quoted times ('yyyy-MM-dd HH:mm:ss[.fff]') by =, <>, <, <=, >, >=,
// [NOT] BETWEEN .. AND .., IS [NOT] NULL, joined by AND, OR, NOT and parentheses. As in
// SQL, a comparison with a null value is unknown, and a row is kept only where the
// condition is true.
class StationClause {
  public:
    struct Node;
    struct OrderKey {
        ClauseColumn column = ClauseColumn::TimeStamp;
        bool descending = false;
    };

    StationClause();
    ~StationClause();
    StationClause(StationClause&&) noexcept;
    StationClause& operator=(StationClause&&) noexcept;

    bool HasCondition() const { return root_ >= 0; }
    bool Keeps(const ClauseRow& row) const;  // true without a condition
    const std::vector<OrderKey>& Order() const { return order_; }
    // Whether row a comes before row b by the ORDER BY keys (false for equal rows, so that
    // a stable sort keeps them in time order). Nulls come first in ascending order.
    bool Before(const ClauseRow& a, const ClauseRow& b) const;

  private:
    friend struct ClauseParser;
    std::vector<Node> nodes_;
    int root_ = -1;
    std::vector<OrderKey> order_;
};

// Either the clause or what was expected where the text went wrong.
struct StationClauseParse {
    std::shared_ptr<const StationClause> clause;
    std::string error;
};

// The longest clause read, in bytes, and the deepest nesting of parentheses and NOT.
constexpr std::size_t kLongestClause = 4096;
constexpr int kDeepestClause = 64;

// Reads a clause (without the quotes around it). Pure: no clock, no files.
StationClauseParse ParseStationClause(std::string_view text);

}  // namespace verlanto
