/*
 * Turns a tag's plain rows into the answer for a request with a clause or a time step.
 * ShapeArchiveAnswer reads the plain answer through PlainColumns, which uses whole column arrays
 * where the answer offers them and single cell reads where it does not. Rows meet the WHERE
 * condition first, then go either through an IntervalAggregator or straight into a ColumnAnswer,
 * and are sorted last. So the condition judges plain rows, while ORDER BY sees finished ones,
 * intervals included. A missing value travels as a NaN and becomes a null again when ColumnAnswer
 * is read.
 */
#include "station/StationShapedAnswer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "aggregate/Aggregate.h"
#include "datasource/Provider.h"
#include "station/StationClause.h"
#include "station/StationRequest.h"

namespace verlanto {

namespace {

// An answer held column by column; a null value is a NaN.
class ColumnAnswer : public ResultSet {
  public:
    // Held once, since an answer covers a single tag; stays 0 when the plain answer had no rows to
    // take it from.
    std::int64_t valueId = 0;
    std::vector<ClauseRow> rows;

    int ColumnCount() const override { return 5; }
    const FieldDef& Column(int column) const override {
        return ArchiveAnswerFields().at(std::size_t(column));
    }
    std::int64_t RowCount() const override { return std::int64_t(rows.size()); }

    // Checks the row before the column, so a bad row is reported even when the column is bad too.
    // The NaN that stands for a missing value leaves here as an empty Value, never as a Float.
    Value Get(std::int64_t row, int column) const override {
        const ClauseRow& r = At(row);
        switch (column) {
            case 0:
                return Value::Integer(valueId);
            case 1:
                return Value::DateTime(r.time);
            case 2:
                return std::isnan(r.value) ? Value() : Value::Float(r.value);
            case 3:
                return Value::Integer(r.quality);
            case 4:
                return Value::Integer(r.flags);
            default:
                throw std::out_of_range("archive answer: no column " + std::to_string(column));
        }
    }

    // The same cells as Get without building a Value. For a missing value it returns false and
    // leaves a NaN in `out`, so callers must look at the result before using the number.
    bool GetDouble(std::int64_t row, int column, double& out) const override {
        const ClauseRow& r = At(row);
        switch (column) {
            case 0:
                out = double(valueId);
                return true;
            case 1:
                out = r.time;
                return true;
            case 2:
                out = r.value;
                return !std::isnan(out);
            case 3:
                out = double(r.quality);
                return true;
            case 4:
                out = double(r.flags);
                return true;
            default:
                throw std::out_of_range("archive answer: no column " + std::to_string(column));
        }
    }

  private:
    // The negative test comes before the cast to an unsigned type; both ends of the range give the
    // same out_of_range.
    const ClauseRow& At(std::int64_t row) const {
        if (row < 0 || std::size_t(row) >= rows.size()) {
            throw std::out_of_range("archive answer: no row " + std::to_string(row));
        }
        return rows[std::size_t(row)];
    }
};

// Reads the plain answer's columns once: times and values where it keeps them side by
// side, Quality and Flags as one number where they hold one throughout.
class PlainColumns {
  public:
    // Keeps a reference and raw pointers obtained from `plain`, so the plain answer must outlive
    // this object. A null pointer or a false flag means that the column has to be read cell by
    // cell.
    explicit PlainColumns(const ResultSet& plain) : plain_(plain) {
        times_ = plain.DoubleCells(1);
        stampsMs_ = plain.MillisecondCells(1);
        values_ = plain.DoubleCells(2);
        // quality_ and flags_ are meaningful only while their uniform flag is true; the readers
        // below test the flag first.
        uniformQuality_ = plain.UniformInteger(3, quality_);
        uniformFlags_ = plain.UniformInteger(4, flags_);
    }
    double Time(std::int64_t row) const {
        if (times_) return times_[row];
        double t = 0;
        return plain_.GetDouble(row, 1, t) ? t : std::numeric_limits<double>::quiet_NaN();
    }
    // Cells that GetDouble reports as null become NaN, the form that ClauseRow and ColumnAnswer
    // use for a missing value.
    double Value(std::int64_t row) const {
        if (values_) return values_[row];
        double v = 0;
        return plain_.GetDouble(row, 2, v) ? v : std::numeric_limits<double>::quiet_NaN();
    }
    std::int64_t Quality(std::int64_t row) const {
        return uniformQuality_ ? quality_ : plain_.Get(row, 3).AsInteger();
    }
    std::int64_t Flags(std::int64_t row) const {
        return uniformFlags_ ? flags_ : plain_.Get(row, 4).AsInteger();
    }
    // Each part picks its own source, so a column without an array costs cell reads for that
    // column alone.
    ClauseRow Row(std::int64_t row) const {
        return {Time(row), Value(row), Quality(row), Flags(row)};
    }

    // Every row, or those `keep` accepts, to `take`, in order: the time step's pass. The
    // common case (times and values side by side, one Quality and Flags) runs on the
    // columns themselves.
    template <typename Keep, typename Take>
    void ForEach(Keep&& keep, Take&& take) const {
        const std::int64_t rows = plain_.RowCount();
        // The four tests are made once, before the loop, which then runs without a virtual call or
        // a test per cell.
        if (times_ && values_ && uniformQuality_ && uniformFlags_) {
            for (std::int64_t i = 0; i < rows; ++i) {
                const ClauseRow row{times_[i], values_[i], quality_, flags_};
                if (keep(row)) take(row);
            }
            return;
        }
        for (std::int64_t i = 0; i < rows; ++i) {
            const ClauseRow row = Row(i);
            if (keep(row)) take(row);
        }
    }

    // Hands every row to the aggregator at once where the columns allow it.
    bool Run(IntervalAggregator& aggregator) const {
        // Refuses before anything has been added, so the caller can fall back to ForEach without
        // counting a row twice. stampsMs_ is not among the conditions: it is handed on even when
        // null.
        if (!(times_ && values_ && uniformQuality_ && uniformFlags_)) return false;
        aggregator.AddRun(times_, values_, std::size_t(plain_.RowCount()), quality_, flags_,
                          stampsMs_);
        return true;
    }

  private:
    const ResultSet& plain_;
    const double* times_ = nullptr;
    const double* stampsMs_ = nullptr;
    const double* values_ = nullptr;
    bool uniformQuality_ = false, uniformFlags_ = false;
    std::int64_t quality_ = 0, flags_ = 0;
};

}  // namespace

std::shared_ptr<const ResultSet> ShapeArchiveAnswer(std::shared_ptr<const ResultSet> plain,
                                                    const StationRequest& request,
                                                    std::int64_t beginMs, std::int64_t endMs) {
    // Past this line at least one of the two is set, which is why the branch without a time step
    // may use `clause` without a null test.
    if (!request.clause && !request.timeStep) return plain;
    auto shaped = std::make_shared<ColumnAnswer>();
    const std::int64_t rows = plain->RowCount();
    // Cell (0, 0) exists only when there is a row.
    if (rows > 0) shaped->valueId = plain->Get(0, 0).AsInteger();
    const PlainColumns columns(*plain);
    const StationClause* clause = request.clause.get();

    if (request.timeStep) {
        IntervalAggregator aggregator(*request.timeStep, beginMs, endMs);
        const auto take = [&](const ClauseRow& row) {
            aggregator.Add(row.time, row.value, row.quality, row.flags);
        };
        // A condition has to be tested row by row, so the bulk Run is tried only without one. Run
        // returning false has added nothing, and the last branch then feeds the rows singly.
        if (clause && clause->HasCondition()) {
            columns.ForEach([&](const ClauseRow& row) { return clause->Keeps(row); }, take);
        } else if (!columns.Run(aggregator)) {
            columns.ForEach([](const ClauseRow&) { return true; }, take);
        }
        // Has to come after the last row and before Rows() is read, so that the aggregator can
        // complete its result.
        aggregator.Finish();
        const auto& aggregated = aggregator.Rows();
        shaped->rows.reserve(aggregated.size());
        for (const AggregateRow& row : aggregated) {
            shaped->rows.push_back({row.time, row.value, row.quality, row.flags});
        }
    } else {
        // With a condition the number of kept rows is unknown, and reserving for the full count
        // could waste much memory on a narrow filter.
        if (!clause->HasCondition()) shaped->rows.reserve(std::size_t(rows));
        columns.ForEach([&](const ClauseRow& row) { return clause->Keeps(row); },
                        [&](const ClauseRow& row) { shaped->rows.push_back(row); });
    }

    // Sorting comes after grouping, so with a time step it is the intervals that are ordered. Rows
    // with equal keys keep the order in which they were pushed.
    if (clause && !clause->Order().empty()) {
        std::stable_sort(
            shaped->rows.begin(), shaped->rows.end(),
            [&](const ClauseRow& a, const ClauseRow& b) { return clause->Before(a, b); });
    }
    return shaped;
}

}  // namespace verlanto
