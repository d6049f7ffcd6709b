#include "export/WideRows.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "viewer/ArchiveAccess.h"
#include "viewer/ResultTable.h"
#include "viewer/TagColumns.h"

namespace verlanto {

namespace {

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

void TimeRows(const DatabaseAnswers& answers, HeldValues* held, WideRowSink& sink,
              std::vector<double>& values, std::vector<unsigned char>& present) {
    const std::size_t tags = answers.tags.size();
    ForEachStamp(answers, [&](double time, const auto& ranges) {
        std::int64_t lines = 1;
        for (const auto& [begin, end] : ranges) lines = std::max(lines, end - begin);
        for (std::int64_t line = 0; line < lines; ++line) {
            for (std::size_t n = 0; n < tags; ++n) {
                const std::int64_t row = ranges[n].first + line;
                if (row < ranges[n].second) {
                    const bool isValue = answers.tags[n].Value(row, values[n]);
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
    });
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
    const std::size_t tags = answers.tags.size();
    std::vector<std::int64_t> cursor(tags, 0), stamp(tags, 0);
    std::vector<double> time(tags, 0);
    std::vector<const double*> direct(tags, nullptr);
    for (std::size_t n = 0; n < tags; ++n) direct[n] = answers.tags[n].DirectCells().times;
    const auto load = [&](std::size_t n) {
        if (cursor[n] < answers.tags[n].count) {
            if (direct[n] != nullptr) {
                const double t = direct[n][cursor[n]];
                time[n] = std::isnan(t) ? 0.0 : t;
            } else {
                time[n] = answers.tags[n].Time(cursor[n]);
            }
            stamp[n] = StampOf(time[n]);
        }
    };
    for (std::size_t n = 0; n < tags; ++n) load(n);
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges(tags);
    for (;;) {
        std::size_t first = tags;
        for (std::size_t n = 0; n < tags; ++n) {
            if (cursor[n] < answers.tags[n].count && (first == tags || stamp[n] < stamp[first])) {
                first = n;
            }
        }
        if (first == tags) return;
        const std::int64_t current = stamp[first];
        const double currentTime = time[first];
        for (std::size_t n = 0; n < tags; ++n) {
            ranges[n].first = cursor[n];
            // A tag whose rows are out of time order still gives up every row: a row
            // before the current stamp waits for a later turn, where it is the smallest.
            while (cursor[n] < answers.tags[n].count && stamp[n] == current) {
                ++cursor[n];
                load(n);
            }
            ranges[n].second = cursor[n];
        }
        visit(currentTime, ranges);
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
    ClassReader reader(inputs, selection.databases, selection.tags, archive, state, layout.reading);
    DatabaseAnswers answers;
    while (reader.Next(answers)) {
        if (layout.align == RowAlignment::Position) {
            AccountAlignment(answers, selection.tags, report);
            PositionRows(answers, sink, values, present);
        } else {
            TimeRows(answers, holding ? &held : nullptr, sink, values, present);
        }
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
