/*
 * Lays out a trend's statistics as text, one row for each requested line, with extra columns for
 * the rulers that stand. The header is built first and the standing rulers' times are collected in
 * `at`. The rows then follow `at`, so that cells and column names keep the same order and number.
 * One call fetches the statistics of all lines before the first row is written.
 */
#include "trend/StatisticsTable.h"

#include <string>

#include "trend/TrendSource.h"
#include "viewer/DisplayFormatter.h"

namespace verlanto {

TextTable StatisticsTable(const TrendSource& source, const std::vector<std::size_t>& lines,
                          double begin, double end, const Rulers& rulers, AxisClock clock,
                          const DisplayFormatter& formatter) {
    const std::string zone = clock == AxisClock::Utc ? " UTC" : " local time";
    TextTable table;
    table.caption = "From " + ClockText(begin, clock, formatter) + " to " +
                    ClockText(end, clock, formatter) + zone;
    table.columns.assign(std::begin(kStatisticsColumns), std::end(kStatisticsColumns));
    std::vector<double> at;
    for (const auto& ruler : {rulers.first, rulers.second}) {
        if (!ruler) continue;
        const std::string name = at.empty() ? "Ruler 1" : "Ruler 2";
        table.caption += ", " + name + " at " + ClockText(*ruler, clock, formatter);
        table.columns.push_back(name);
        at.push_back(*ruler);
    }
    if (at.size() == 2) table.columns.push_back("Difference");

    // Sized before the requests are made, because they point into it: growing it before Statistics
    // has filled it would leave those pointers dangling.
    std::vector<LineStatistics> statistics(lines.size());
    std::vector<TrendSource::StatisticsRequest> requests;
    for (std::size_t i = 0; i < lines.size(); ++i) requests.push_back({lines[i], &statistics[i]});
    source.Statistics(begin, end, requests);
    const auto number = [&](std::optional<double> value) {
        return value ? formatter.Float(*value) : std::string("\u2013");
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string> row =
            StatisticsCells(source.Lines()[lines[i]].name, statistics[i], formatter);
        std::vector<std::optional<double>> values;
        for (const double time : at) {
            const auto sample = source.SampleAt(lines[i], time);
            // No sample and a sample of an empty cell both become no value, shown as a dash.
            values.push_back(sample ? sample->value : std::nullopt);
            row.push_back(number(values.back()));
        }
        if (values.size() == 2) {
            // The second ruler's value less the first's: 10 and then 12.5 give 2.5. A dash when
            // either is missing.
            row.push_back(number(values[0] && values[1]
                                     ? std::optional<double>(*values[1] - *values[0])
                                     : std::nullopt));
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

}  // namespace verlanto
