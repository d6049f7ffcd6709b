/*
 * Turns a result table into trend lines and hands each one to the decimation, sampling and
 * statistics routines as a view of shared column blocks. Load finds the time, value and key
 * columns, then fills lines_, lineColumn_ and ranges_ in step, so one line index serves all three.
 * Series maps that index to value blocks, with a key to filter by where rows of several keys may
 * be mixed. Decimate, SampleAt and Statistics pass through Series and need an index taken from the
 * latest Load.
 */
#include "trend/TrendSource.h"

#include <algorithm>

#include "datasource/TextCompare.h"
#include "viewer/ResultTable.h"

namespace verlanto {

namespace {

constexpr const char* kKeyColumn = "ValueID";

// The first date-time column, or -1.
int TimeColumnOf(const ClientDataSet& table) {
    for (int c = 0; c < table.ColumnCount(); ++c) {
        if (table.Column(c).type == FieldType::DateTime) return c;
    }
    return -1;
}

// The type counts as well as the name: a float column called ValueID does not make a table plain.
int KeyColumnOf(const ClientDataSet& table) {
    for (int c = 0; c < table.ColumnCount(); ++c) {
        const FieldDef& field = table.Column(c);
        if (field.type == FieldType::Integer && SameTextIgnoringCase(field.name, kKeyColumn)) {
            return c;
        }
    }
    return -1;
}

int ColumnNamed(const ClientDataSet& table, const std::string& name) {
    for (int c = 0; c < table.ColumnCount(); ++c) {
        if (table.Column(c).name == name) return c;
    }
    return -1;
}

}  // namespace

bool TrendSource::Plain(const ClientDataSet& table) {
    return table.Active() && KeyColumnOf(table) >= 0;
}

std::vector<std::string> TrendSource::ValueColumns(const ClientDataSet& table,
                                                   const std::vector<int>& chosen) {
    std::vector<std::string> columns;
    if (!table.Active() || TimeColumnOf(table) < 0) return columns;
    // Load looks columns up by name and takes the first match, so a second column of the same name
    // would only draw the first one again.
    const auto addFloat = [&](int c) {
        const FieldDef& field = table.Column(c);
        if (field.type == FieldType::Float &&
            std::find(columns.begin(), columns.end(), field.name) == columns.end()) {
            columns.push_back(field.name);
        }
    };
    for (const int c : chosen) {
        if (c >= 0 && c < table.ColumnCount()) addFloat(c);
    }
    if (columns.empty() && KeyColumnOf(table) >= 0) {
        for (int c = 0; c < table.ColumnCount(); ++c) addFloat(c);
    }
    return columns;
}

bool TrendSource::Load(const std::vector<std::string>& columns) {
    // Kept even when the load fails, so Reload can try the same names again. Reload passes
    // columns_ itself, so it must not be cleared before the names are read.
    columns_ = columns;
    ++generation_;
    lines_.clear();
    lineColumn_.clear();
    values_.clear();
    keys_.reset();
    everyRowOneKey_ = false;
    ranges_.clear();
    order_ = TimeOrder();
    if (!table_.Active()) return false;
    const int time = TimeColumnOf(table_);
    if (time < 0) return false;
    std::vector<int> present;
    for (const std::string& name : columns) {
        const int c = ColumnNamed(table_, name);
        // A name that is gone or no longer a float column is skipped, and the others still load.
        if (c >= 0 && table_.Column(c).type == FieldType::Float) present.push_back(c);
    }
    if (present.empty()) return false;

    timeColumn_ = table_.Column(time).name;
    times_ = table_.NumberBlocks(time);
    order_ = InspectTimes(times_);
    for (const int c : present) values_.push_back(table_.NumberBlocks(c));
    const int key = KeyColumnOf(table_);
    if (key >= 0) {
        keys_ = table_.IntegerBlocks(key);
        std::size_t emptyKeys = 0;
        const std::vector<std::int64_t> ids = DistinctKeys(*keys_, &emptyKeys);
        // One tag's rows only, as a plain view of one request holds: its line needs no
        // key, and is then decimated as fast as a wide table's.
        everyRowOneKey_ = ids.size() == 1 && emptyKeys == 0;
        // Two value columns and three keys give six lines, with lineColumn_ 0, 0, 0, 1, 1, 1.
        for (std::size_t v = 0; v < present.size(); ++v) {
            const std::string& column = table_.Column(present[v]).name;
            for (const std::int64_t id : ids) {
                const auto tag =
                    std::find_if(tags_.begin(), tags_.end(),
                                 [id](const ArchivedTag& t) { return t.valueId == id; });
                std::string name = tag != tags_.end() && !tag->name.empty()
                                       ? tag->name
                                       : std::string(kKeyColumn) + " " + std::to_string(id);
                if (present.size() > 1) name = column + ", " + name;
                lines_.push_back({name, column, id});
                lineColumn_.push_back(v);
            }
        }
    } else {
        for (std::size_t v = 0; v < present.size(); ++v) {
            const std::string& column = table_.Column(present[v]).name;
            lines_.push_back({column, column, std::nullopt});
            lineColumn_.push_back(v);
        }
    }
    // Series reads lines_, lineColumn_, keys_ and everyRowOneKey_, so the ranges wait until all of
    // these are set.
    for (std::size_t line = 0; line < lines_.size(); ++line) {
        ranges_.push_back(FiniteRange(times_, Series(line)));
    }
    return true;
}

// The result points into values_ and keys_, so it must be used before the next Load; the index is
// not checked.
SeriesColumns TrendSource::Series(std::size_t line) const {
    SeriesColumns series{&values_[lineColumn_[line]]};
    if (lines_[line].key && !everyRowOneKey_) {
        series.keys = &*keys_;
        series.key = *lines_[line].key;
    }
    return series;
}

void TrendSource::Decimate(const PixelColumns& columns,
                           const std::vector<Request>& requests) const {
    std::vector<DecimationJob> jobs;
    jobs.reserve(requests.size());
    for (const Request& request : requests) jobs.push_back({Series(request.line), request.out});
    // The qualifier is needed because the member of the same name hides the free function.
    verlanto::Decimate(times_, order_, columns, jobs);
}

std::optional<LineSample> TrendSource::SampleAt(std::size_t line, double time) const {
    return verlanto::SampleAt(times_, order_, Series(line), time);
}

void TrendSource::Statistics(double begin, double end,
                             const std::vector<StatisticsRequest>& requests) const {
    std::vector<StatisticsJob> jobs;
    jobs.reserve(requests.size());
    for (const StatisticsRequest& request : requests)
        jobs.push_back({Series(request.line), request.out});
    ComputeStatistics(times_, order_, begin, end, jobs);
}

}  // namespace verlanto
