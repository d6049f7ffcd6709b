#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "datasource/Value.h"

namespace verlanto {

class ResultSet;

// A two-dimensional block of values indexed [column][row], as a block read returns it.
class RowBlock {
  public:
    RowBlock() = default;
    RowBlock(int columns, int rows)
        : columns_(columns), rows_(rows), cells_(std::size_t(columns) * rows) {}
    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    const Value& At(int column, int row) const { return cells_[std::size_t(column) * rows_ + row]; }
    Value& At(int column, int row) { return cells_[std::size_t(column) * rows_ + row]; }

  private:
    int columns_ = 0;
    int rows_ = 0;
    std::vector<Value> cells_;
};

// A client-side cursor over a complete result. Row positions are 0-based; the
// bookmark of a row is its position.
class Recordset {
  public:
    // An empty recordset object without rows or fields, until SetRowset gives it a rowset.
    Recordset();
    explicit Recordset(std::shared_ptr<const ResultSet> result);
    ~Recordset();

    // Puts a rowset into the recordset (what the Rowset property of the recordset's
    // construction interface does); the cursor stands on its first row.
    void SetRowset(std::shared_ptr<const ResultSet> result);

    bool Eof() const { return position_ >= rowCount_; }
    std::int64_t RecordCount() const { return rowCount_; }
    void MoveFirst() { position_ = 0; }
    void MoveNext();  // throws EDatabaseError at EOF
    std::int64_t Bookmark() const { return position_; }

    int FieldCount() const;
    const FieldDef& Field(int index) const;
    int FieldIndex(
        const std::string& name) const;  // -1 when there is none (exact name, then any case)
    // Fields.Item(index).Value of the current row; throws EDatabaseError at EOF.
    Value Fields(int index) const;
    bool FieldDouble(int index, double& out) const;  // false for null

    // Reads `rows` rows from `start` on, the fields given by name, into [column][row];
    // moves to the row after the last one read. A field the result lacks throws
    // EOleException naming it.
    RowBlock GetRows(int rows, std::int64_t start, const std::vector<std::string>& fields);

    const ResultSet& Result() const { return *result_; }
    // The answer itself, for a reader that keeps its rows after the recordset is gone.
    const std::shared_ptr<const ResultSet>& SharedResult() const { return result_; }

  private:
    void CheckCurrent() const;
    const std::vector<int>& ResolveFields(const std::vector<std::string>& fields);
    std::shared_ptr<const ResultSet> result_;
    // The field list of the last block read and its columns: a reader walking a result
    // row by row asks for the same list on every row.
    std::vector<std::string> resolvedFields_;
    std::vector<int> resolvedColumns_;
    std::int64_t rowCount_ = 0;
    std::int64_t position_ = 0;
};

}  // namespace verlanto
