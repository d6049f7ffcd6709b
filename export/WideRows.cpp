#include "export/WideRows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/ClassNames.h"
#include "datasource/OleDateTime.h"
#include "viewer/ArchiveAccess.h"
#include "viewer/ResultTable.h"
#include "viewer/TagColumns.h"

namespace verlanto {

namespace {

// One class database's answers, stamp by stamp (ascending, to the millisecond): per tag
// the next row and its stamp.
class StampWalk {
  public:
    explicit StampWalk(const DatabaseAnswers& answers)
        : answers_(answers),
          cursor_(answers.tags.size(), 0),
          stamp_(answers.tags.size(), 0),
          time_(answers.tags.size(), 0),
          direct_(answers.tags.size(), nullptr) {
        const std::size_t tags = answers.tags.size();
        for (std::size_t n = 0; n < tags; ++n) {
            direct_[n] = answers.tags[n].DirectCells().times;
            Load(n);
        }
        first_ = tags;
        for (std::size_t n = 0; n < tags; ++n) Consider(n);
    }

    bool Done() const { return first_ == cursor_.size(); }
    // The smallest stamp of the rows not yet taken, and the time of its first row.
    std::int64_t Stamp() const { return stamp_[first_]; }
    double Time() const { return time_[first_]; }

    // Takes every tag's rows at the current stamp: `ranges[n]` is the range [begin, end)
    // of tag n's rows there.
    void Take(std::vector<std::pair<std::int64_t, std::int64_t>>& ranges) {
        const std::int64_t current = stamp_[first_];
        const std::size_t tags = cursor_.size();
        first_ = tags;
        for (std::size_t n = 0; n < tags; ++n) {
            ranges[n].first = cursor_[n];
            // A tag whose rows are out of time order still gives up every row: a row
            // before the current stamp waits for a later turn, where it is the smallest.
            while (cursor_[n] < answers_.tags[n].count && stamp_[n] == current) {
                ++cursor_[n];
                Load(n);
            }
            ranges[n].second = cursor_[n];
            Consider(n);
        }
    }

  private:
    void Load(std::size_t n) {
        if (cursor_[n] >= answers_.tags[n].count) return;
        if (direct_[n] != nullptr) {
            const double t = direct_[n][cursor_[n]];
            time_[n] = std::isnan(t) ? 0.0 : t;
        } else {
            time_[n] = answers_.tags[n].Time(cursor_[n]);
        }
        stamp_[n] = StampOf(time_[n]);
    }

    // Makes tag n the one with the smallest stamp when it has rows left and a smaller
    // stamp than the tags before it.
    void Consider(std::size_t n) {
        if (cursor_[n] < answers_.tags[n].count &&
            (first_ == cursor_.size() || stamp_[n] < stamp_[first_])) {
            first_ = n;
        }
    }

    const DatabaseAnswers& answers_;
    std::vector<std::int64_t> cursor_, stamp_;
    std::vector<double> time_;
    std::vector<const double*> direct_;
    std::size_t first_ = 0;
};

// What a tag shows where it has no value of its own, with held values.
struct HeldValues {
    enum State : unsigned char { None, Number, Null };
    std::vector<double> values;
    std::vector<unsigned char> states;
};

void PositionRows(const DatabaseAnswers& answers, WideRowSink& sink, std::vector<double>& values,
                  std::vector<unsigned char>& present) {
    const std::size_t tags = answers.tags.size();
    for (std::int64_t k = 0; k < answers.rows; ++k) {
        for (std::size_t n = 0; n < tags; ++n) {
            const AnsweredTag& tag = answers.tags[n];
            present[n] = k < tag.count && tag.Value(k, values[n]) ? 1 : 0;
        }
        sink.Row(answers.tags[0].Time(k), values, present);
    }
}

// A time stamp as an export's message shows it: "2024-01-15 12:01:00.000".
std::string StampText(double oleDays) {
    const DateTimeParts p = DecodeOleDate(oleDays);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day,
                  p.hour, p.minute, p.second, p.millisecond);
    return text;
}

// The class databases in the order of the time their names say they begin, in list
// order among equals. A name that says none may hold values of any time: it comes
// first and is held from the first line on.
struct TimedDatabase {
    std::string name;
    std::int64_t from = std::numeric_limits<std::int64_t>::min();
    std::optional<double> begin;
};

std::vector<TimedDatabase> InTimeOrder(const std::vector<std::string>& databases) {
    std::vector<TimedDatabase> ordered;
    ordered.reserve(databases.size());
    for (const auto& name : databases) {
        TimedDatabase database;
        database.name = name;
        database.begin = SegmentBeginOf(name);
        if (database.begin) database.from = StampOf(*database.begin);
        ordered.push_back(std::move(database));
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.from < b.from; });
    return ordered;
}

// A class database read and not yet written to its end.
struct OpenDatabase {
    explicit OpenDatabase(std::size_t tags) : ranges(tags) {}
    DatabaseAnswers answers;
    std::optional<StampWalk> walk;
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;  // its rows at the stamp
};

// One line per distinct stamp of the whole class, ascending. The databases are read in
// the order their names give and each is held from the first stamp it may hold a value
// at (the time its name says it begins) until its last row is written, so that only the
// databases whose times overlap are held together: for segments that follow each other,
// the one being written and the next one being read. Values of one tag at one stamp go
// on that stamp's lines in database order, then in the order the provider gave them.
void TimeRows(const ViewInputs& inputs, const ClassSelection& selection, ArchiveObjects& archive,
              ProgressState& state, ReadMode reading, HeldValues* held, WideRowSink& sink,
              std::vector<double>& values, std::vector<unsigned char>& present) {
    const std::size_t tags = selection.tags.size();
    const std::vector<TimedDatabase> order = InTimeOrder(selection.databases);
    std::vector<std::string> names;
    names.reserve(order.size());
    for (const auto& database : order) names.push_back(database.name);
    ClassReader reader(inputs, std::move(names), selection.tags, archive, state, reading);
    std::vector<std::unique_ptr<OpenDatabase>> open;
    std::size_t next = 0;
    bool written = false;
    std::int64_t lastStamp = 0;
    double lastTime = 0;
    for (;;) {
        std::int64_t stamp = std::numeric_limits<std::int64_t>::max();
        for (const auto& database : open) stamp = std::min(stamp, database->walk->Stamp());
        while (next < order.size() && (open.empty() || order[next].from <= stamp)) {
            auto database = std::make_unique<OpenDatabase>(tags);
            reader.Next(database->answers);
            state.done += state.databaseShare;
            const TimedDatabase& timed = order[next++];
            database->walk.emplace(database->answers);
            if (database->walk->Done()) continue;
            if (written && database->walk->Stamp() <= lastStamp) {
                // Its name said it begins later: lines after its first value are written.
                throw std::runtime_error(
                    "Cannot align by time: database '" + timed.name + "' holds values from " +
                    StampText(database->walk->Time()) + ", though its name says it begins at " +
                    StampText(timed.begin.value_or(0)) + ", and the lines up to " +
                    StampText(lastTime) + " are written already.");
            }
            stamp = std::min(stamp, database->walk->Stamp());
            open.push_back(std::move(database));
        }
        if (open.empty()) break;
        double time = 0;
        bool timeTaken = false;
        std::int64_t lines = 1;
        for (const auto& database : open) {
            if (database->walk->Stamp() != stamp) {
                for (auto& range : database->ranges) range = {0, 0};
                continue;
            }
            if (!timeTaken) {
                time = database->walk->Time();
                timeTaken = true;
            }
            database->walk->Take(database->ranges);
        }
        for (std::size_t n = 0; n < tags; ++n) {
            std::int64_t count = 0;
            for (const auto& database : open) {
                count += database->ranges[n].second - database->ranges[n].first;
            }
            lines = std::max(lines, count);
        }
        for (std::int64_t line = 0; line < lines; ++line) {
            for (std::size_t n = 0; n < tags; ++n) {
                // The line-th value of the tag at this stamp, across the databases.
                const OpenDatabase* in = nullptr;
                std::int64_t row = line;
                for (const auto& database : open) {
                    const auto [begin, end] = database->ranges[n];
                    if (row < end - begin) {
                        in = database.get();
                        row += begin;
                        break;
                    }
                    row -= end - begin;
                }
                if (in != nullptr) {
                    const bool isValue = in->answers.tags[n].Value(row, values[n]);
                    present[n] = isValue ? 1 : 0;
                    if (held) {
                        held->states[n] = isValue ? HeldValues::Number : HeldValues::Null;
                        held->values[n] = values[n];
                    }
                } else if (held && held->states[n] == HeldValues::Number) {
                    values[n] = held->values[n];
                    present[n] = 1;
                } else {
                    present[n] = 0;
                }
            }
            sink.Row(time, values, present);
        }
        written = true;
        lastStamp = stamp;
        lastTime = time;
        const auto finished = std::remove_if(
            open.begin(), open.end(), [](const auto& database) { return database->walk->Done(); });
        if (finished != open.end()) {
            open.erase(finished, open.end());
            state.Set(state.done);
        }
    }
    state.Set(state.done);
}

// Appends every row to the result table, each row complete.
class TableRows : public WideRowSink {
  public:
    explicit TableRows(ClientDataSet& table) : table_(table) {}
    void Row(double time, const std::vector<double>& values,
             const std::vector<unsigned char>& present) override {
        table_.Append();
        table_.SetDateTime(0, time);
        for (std::size_t n = 0; n < values.size(); ++n) {
            if (present[n]) table_.SetFloat(static_cast<int>(n + 1), values[n]);
        }
    }

  private:
    ClientDataSet& table_;
};

}  // namespace

std::int64_t StampOf(double oleDays) {
    // Beyond any calendar a stamp can name; such a time sorts first or last.
    if (!(std::fabs(oleDays) <= 1e9)) {
        return oleDays > 0 ? std::numeric_limits<std::int64_t>::max()
                           : std::numeric_limits<std::int64_t>::min();
    }
    return std::llround(oleDays * 86400000.0);
}

void ForEachStamp(const DatabaseAnswers& answers, const StampVisitor& visit) {
    StampWalk walk(answers);
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges(answers.tags.size());
    while (!walk.Done()) {
        const double time = walk.Time();
        walk.Take(ranges);
        visit(time, ranges);
    }
}

void WriteWideRows(const ViewInputs& inputs, const ClassSelection& selection,
                   ArchiveObjects& archive, WideRowSink& sink, ProgressSink* progress,
                   const WideLayout& layout, AlignmentReport& report) {
    const std::size_t tags = selection.tags.size();
    ProgressState state = StartProgress(progress, selection.databases.size(), tags);
    HeldValues held;
    const bool holding = layout.align == RowAlignment::Time && layout.holdValues;
    if (holding) {
        held.values.assign(tags, 0.0);
        held.states.assign(tags, HeldValues::None);
    }
    std::vector<double> values(tags, 0.0);
    std::vector<unsigned char> present(tags, 0);
    if (layout.align == RowAlignment::Time) {
        TimeRows(inputs, selection, archive, state, layout.reading, holding ? &held : nullptr, sink,
                 values, present);
        return;
    }
    ClassReader reader(inputs, selection.databases, selection.tags, archive, state, layout.reading);
    DatabaseAnswers answers;
    while (reader.Next(answers)) {
        AccountAlignment(answers, selection.tags, report);
        PositionRows(answers, sink, values, present);
        state.done += state.databaseShare;
        state.Set(state.done);
    }
}

void FillWideTable(const ViewInputs& inputs, const ClassSelection& selection,
                   ArchiveObjects& archive, ClientDataSet& table, ProgressSink* progress,
                   const WideLayout& layout, AlignmentReport& report) {
    DefineWideColumns(selection.tags, table);
    TableRows rows(table);
    WriteWideRows(inputs, selection, archive, rows, progress, layout, report);
}

}  // namespace verlanto
