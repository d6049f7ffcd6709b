#pragma once

#include <vector>

#include "datasource/Provider.h"

namespace verlanto {

// A small answer held row by row, for rowsets that are built in memory (the list of
// data sources, for instance) rather than read from a database.
class MemoryResultSet : public ResultSet {
  public:
    explicit MemoryResultSet(std::vector<FieldDef> columns) : columns_(std::move(columns)) {}
    void AddRow(std::vector<Value> row) {
        row.resize(columns_.size());
        rows_.push_back(std::move(row));
    }
    int ColumnCount() const override { return static_cast<int>(columns_.size()); }
    const FieldDef& Column(int column) const override {
        return columns_.at(static_cast<std::size_t>(column));
    }
    std::int64_t RowCount() const override { return static_cast<std::int64_t>(rows_.size()); }
    Value Get(std::int64_t row, int column) const override {
        return rows_.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
    }

  private:
    std::vector<FieldDef> columns_;
    std::vector<std::vector<Value>> rows_;
};

}  // namespace verlanto
