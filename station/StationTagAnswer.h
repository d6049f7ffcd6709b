/*
 * Serves cells straight out of a tag's shared series, shifted by the position of the first row
 * asked for. Get and GetDouble pass through Index, which checks the row and turns it into a
 * position in the series. DoubleCells, MillisecondCells and UniformInteger skip that check and
 * describe a column at once, so their caller has to stay within RowCount.
 */
#pragma once

// The answer to a request from a tag's rows in memory. Internal to the station's archive
// provider.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "datasource/Provider.h"
#include "station/StationTagSeries.h"

namespace verlanto::station_archive {

// The zero-copy answer to a request: a stretch of one tag's rows.
class TagAnswer : public ResultSet {
  public:
    // The stretch must lie inside the series, since Index compares rows with count alone. With
    // first 10 and count 5, row 4 reads series row 14.
    TagAnswer(std::int64_t valueId, std::shared_ptr<const TagSeries> series, std::size_t first,
              std::size_t count)
        : valueId_(valueId), series_(std::move(series)), first_(first), count_(count) {}

    int ColumnCount() const override { return 5; }
    const FieldDef& Column(int column) const override { return ArchiveAnswerFields().at(column); }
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
                // A missing value still writes the NaN to out; the result tells whether it counts.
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

    // Column 2 keeps its NaNs for missing values here. The integer columns have no array of
    // doubles to point into and give nullptr.
    const double* DoubleCells(int column) const override {
        if (column == 1) return series_->Times().data() + first_;
        if (column == 2) return series_->values.data() + first_;
        return nullptr;
    }

    const double* MillisecondCells(int column) const override {
        const double* stamps = column == 1 ? series_->Milliseconds() : nullptr;
        // The offset is added after the null test, as a shifted null pointer would no longer read
        // as "not kept".
        return stamps ? stamps + first_ : nullptr;
    }

    // The question goes to the tag's whole column, so a differing value outside this stretch also
    // gives false.
    bool UniformInteger(int column, std::int64_t& out) const override {
        if (column == 3) return series_->quality.Uniform(out);
        if (column == 4) return series_->flags.Uniform(out);
        return false;
    }

  private:
    std::size_t Index(std::int64_t row) const {
        if (row < 0 || std::size_t(row) >= count_) {
            throw std::out_of_range("archive answer: no row " + std::to_string(row));
        }
        return first_ + std::size_t(row);
    }

    std::int64_t valueId_;
    // Shared ownership keeps the arrays behind the handed-out pointers alive as long as this
    // answer.
    std::shared_ptr<const TagSeries> series_;
    std::size_t first_, count_;
};

}  // namespace verlanto::station_archive
