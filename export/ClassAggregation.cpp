/*
 * Groups the archive values of several databases into the intervals of a time step, and splits a
 * request with a time step into the raw request and the step. Each tag has its own aggregator, and
 * index n means the same tag in tags_, aggregators_, lastTimes_ and the answers. Take feeds one
 * database's answers and must be called in time order, since lastTimes_ carries each tag's last
 * time from one call to the next. Finish comes last: it closes the aggregators and packs their
 * rows into one joined answer.
 */
#include "export/ClassAggregation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "datasource/Provider.h"
#include "export/ExportErrors.h"
#include "station/StationClause.h"
#include "station/StationRequest.h"

namespace verlanto {

namespace {

// One tag's rows of intervals, column by column.
class IntervalAnswer : public ResultSet {
  public:
    std::int64_t valueId = 0;
    // Entry i of each vector belongs to row i, so the four must grow together; RowCount and the
    // row check go by times alone.
    std::vector<double> times, values;
    std::vector<std::int64_t> qualities, flags;

    int ColumnCount() const override { return 5; }
    const FieldDef& Column(int column) const override {
        return ArchiveAnswerFields().at(std::size_t(column));
    }
    std::int64_t RowCount() const override { return std::int64_t(times.size()); }
    Value Get(std::int64_t row, int column) const override {
        const std::size_t i = Index(row);
        switch (column) {
            case 0:
                return Value::Integer(valueId);
            case 1:
                return Value::DateTime(times[i]);
            case 2:
                return Value::Float(values[i]);
            case 3:
                return Value::Integer(qualities[i]);
            case 4:
                return Value::Integer(flags[i]);
            default:
                throw std::out_of_range("interval answer: no column " + std::to_string(column));
        }
    }
    // Only times and values are stored as doubles; the other columns are integers and have to be
    // read through Get. The pointers hold only while the vectors are not changed.
    const double* DoubleCells(int column) const override {
        if (column == 1) return times.data();
        if (column == 2) return values.data();
        return nullptr;
    }

  private:
    std::size_t Index(std::int64_t row) const {
        // The sign is tested first because a negative row would turn into a huge number in the
        // cast.
        if (row < 0 || std::size_t(row) >= times.size()) {
            throw std::out_of_range("interval answer: no row " + std::to_string(row));
        }
        return std::size_t(row);
    }
};

// A tag's line over more intervals than the class may hold, named by the tag.
std::runtime_error TooManyFor(const ArchivedTag& tag, const TooManyIntervals& e) {
    return std::runtime_error("Cannot group the values of tag '" + tag.name +
                              "' into intervals: " + e.what());
}

}  // namespace

// The class must declare tags_ before lastTimes_: members are initialised in the order of
// declaration, and lastTimes_ takes its size from tags_. Minus infinity lets a tag's first value
// have any time.
ClassAggregation::ClassAggregation(const TimeStep& step, std::int64_t beginMs, std::int64_t endMs,
                                   std::vector<ArchivedTag> tags, std::string className)
    : tags_(std::move(tags)),
      className_(std::move(className)),
      lastTimes_(tags_.size(), -std::numeric_limits<double>::infinity()) {
    aggregators_.reserve(tags_.size());
    // Every tag's rows are held until the last database is read: with interpolation the
    // class as a whole may hold kMostLineRows, shared among its tags.
    const std::int64_t most = std::clamp<std::int64_t>(
        2 * kMostLineRows / std::int64_t(std::max<std::size_t>(1, tags_.size())), 100000,
        kMostLineRows);
    for (std::size_t n = 0; n < tags_.size(); ++n) {
        aggregators_.emplace_back(step, beginMs, endMs, most);
    }
}

void ClassAggregation::Take(const DatabaseAnswers& answers) {
    // Tags are matched by position, not by ID, so the answers must come in the order of tags_. A
    // tag without an answer here simply gets no values from this database.
    for (std::size_t n = 0; n < answers.tags.size() && n < aggregators_.size(); ++n) {
        try {
            TakeTag(n, answers);
        } catch (const TooManyIntervals& e) {
            throw TooManyFor(tags_[n], e);
        }
    }
}

void ClassAggregation::TakeTag(std::size_t n, const DatabaseAnswers& answers) {
    const AnsweredTag& tag = answers.tags[n];
    IntervalAggregator& aggregator = aggregators_[n];
    const AnsweredTag::Cells cells = tag.DirectCells();
    double& last = lastTimes_[n];
    // The whole run can be handed over at once only if its cells lie side by side, quality and
    // flags are the same throughout, and the times ascend from the last one taken. Failing this
    // test is no error: the loop below then reads row by row and finds the value that is out of
    // order, if there is one. The count is tested before cells.times[0] is read.
    if (cells.times && cells.values && cells.uniformQuality && cells.uniformFlags &&
        std::is_sorted(cells.times, cells.times + tag.count) &&
        (tag.count == 0 || cells.times[0] >= last)) {
        aggregator.AddRun(cells.times, cells.values, std::size_t(tag.count), cells.quality,
                          cells.flags, cells.stampsMs);
        if (tag.count > 0) last = cells.times[tag.count - 1];
        return;
    }
    for (std::int64_t k = 0; k < tag.count; ++k) {
        const double time = cells.times ? cells.times[k] : tag.Time(k);
        double value = std::numeric_limits<double>::quiet_NaN();
        if (cells.values) {
            // A null ends up as NaN on both paths, so its row still reaches the aggregator with
            // its time, quality and flags.
            value = cells.values[k];
        } else if (!tag.Value(k, value)) {
            value = std::numeric_limits<double>::quiet_NaN();
        }
        // Equal times pass: after 10.0 another 10.0 is taken, while 9.5 throws. The rows added
        // before the throw stay in the aggregator, so the same answers cannot simply be taken
        // again.
        if (time < last) {
            throw std::runtime_error(
                "Cannot group the values of tag '" + tags_[n].name + "' into intervals: in " +
                answers.database +
                " they do not follow the values before in time (the class databases "
                "overlap)");
        }
        last = time;
        aggregator.Add(time, value, cells.uniformQuality ? cells.quality : tag.Quality(k),
                       cells.uniformFlags ? cells.flags : tag.Flags(k));
    }
}

void ClassAggregation::Finish(DatabaseAnswers& joined) {
    joined = DatabaseAnswers();
    joined.database = className_;
    // Every tag gets an entry, even one without rows, so that positions in the joined answer still
    // match tags_.
    for (std::size_t n = 0; n < aggregators_.size(); ++n) {
        try {
            aggregators_[n].Finish();
        } catch (const TooManyIntervals& e) {
            throw TooManyFor(tags_[n], e);
        }
        auto answer = std::make_shared<IntervalAnswer>();
        answer->valueId = tags_[n].valueId;
        for (const AggregateRow& row : aggregators_[n].Rows()) {
            answer->times.push_back(row.time);
            answer->values.push_back(row.value);
            answer->qualities.push_back(row.quality);
            answer->flags.push_back(row.flags);
        }
        AnsweredTag tag;
        // The count has to be read before the next line moves answer away.
        tag.count = answer->RowCount();
        tag.result = std::move(answer);
        if (n == 0) joined.rows = tag.count;
        joined.tags.push_back(std::move(tag));
    }
}

// Returns null also for a readable request without a time step; the caller then has nothing to
// group. Otherwise the result holds the raw request, the step and the time range in milliseconds.
std::unique_ptr<ExportAggregation> SplitTimeStep(const std::string& request) {
    const StationRequestParse parsed = ParseStationRequest(request);
    // A request the station cannot read is sent as it stands, for the station to refuse.
    if (!parsed.request || !parsed.request->timeStep) return nullptr;
    const StationRequest& r = *parsed.request;
    // TakeTag needs each tag's values in ascending time, which another order of rows would break.
    if (r.clause && !r.clause->Order().empty()) {
        throw EExportUsage(
            "A time step cannot be combined with ORDER BY in an export: the values are grouped "
            "in time order");
    }
    auto split = std::make_unique<ExportAggregation>();
    // Keeps the first withoutTimeStep characters of the request and drops everything after them.
    split->rawRequest = request.substr(0, r.withoutTimeStep);
    split->step = *r.timeStep;
    // The clock is read only for a request with isSpan set; for others 0 is passed as the current
    // time.
    StationRequestRangeMs(r, r.isSpan ? StationNowMilliseconds() : 0, split->beginMs, split->endMs);
    return split;
}

}  // namespace verlanto
