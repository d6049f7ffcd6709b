// The statistics of a trend's lines over a time range, against a reference that follows
// the definitions row by row in long double, over hand-made tables; and the text that
// "Copy" takes, in the user's regional formats.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "datasource/OleDateTime.h"
#include "platform/Lanes.h"
#include "tests/support/ProgramLocale.h"
#include "trend/Statistics.h"
#include "trend/StatisticsTable.h"
#include "trend/TrendSource.h"
#include "viewer/DisplayFormatter.h"
#include "viewer/ResultTable.h"

namespace verlanto {
namespace {

// Computes a line's statistics over a time range and compares them with Reference, a slow version
// written straight from the definitions. Fill turns rows into a table, Compute runs
// ComputeStatistics on its columns, and ExpectReference does so with the widest and with narrow
// lanes before comparing. Reference itself is first checked against figures worked out by hand.
// The last tests follow the same kind of figures through TrendSource and StatisticsTable into the
// tab-separated text for three locales. Times are OLE days, and both ends of a range belong to it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMinute = 1.0 / 1440;
constexpr double kStart = 45000;

struct Row {
    std::optional<double> time;   // empty: no time stamp
    std::optional<double> value;  // empty: an empty cell
    std::int64_t key = 1;
};

// A table of the rows: Timestamp, ValueID, Value.
void Fill(ClientDataSet& table, const std::vector<Row>& rows) {
    // The old definitions and rows are dropped first, so one table can serve case after case.
    // Compute relies on this column order: 0 time, 1 key, 2 value.
    table.ClearDefinitions();
    table.AddDefinition("Timestamp", FieldType::DateTime);
    table.AddDefinition("ValueID", FieldType::Integer);
    table.AddDefinition("Value", FieldType::Float);
    table.Close();
    table.CreateDataSet();
    for (const Row& row : rows) {
        table.Append();
        if (row.time) table.SetDateTime(0, *row.time);
        table.SetValue(1, Value::Integer(row.key));
        if (row.value) table.SetFloat(2, *row.value);
    }
}

// The definitions, row by row, in long double, the deviation in two passes.
LineStatistics Reference(const std::vector<Row>& rows, std::optional<std::int64_t> key,
                         double begin, double end) {
    // Fields that the rows give no figure for keep their starting values, for instance when the
    // range holds no value at all.
    LineStatistics s;
    std::vector<long double> values;
    long double area = 0, span = 0;
    // joined tells whether the row before, within this key, was a value inside the range; a
    // trapezoid needs both of its ends.
    bool joined = false, infinite = false;
    double lastTime = 0, lastValue = 0;
    for (const Row& row : rows) {
        // A row of another key is skipped without clearing joined, so interleaved tags do not cut
        // each other's lines.
        if (key && row.key != *key) continue;
        // A row without a usable time or outside the range breaks the line but is not counted as a
        // null. Rows exactly at begin or end are kept.
        if (!row.time || !std::isfinite(*row.time) || *row.time < begin || *row.time > end) {
            joined = false;
            continue;
        }
        // NaN counts as a null, just like an empty cell.
        if (!row.value || std::isnan(*row.value)) {
            ++s.nulls;
            joined = false;
            continue;
        }
        const double t = *row.time, v = *row.value;
        // First and last go by time, not by row order. Among equal stamps the strict comparison
        // keeps the earlier row as first, and the >= below lets the later row become last.
        if (values.empty() || t < s.firstTime) {
            s.firstTime = t;
            s.first = v;
        }
        if (values.empty() || t >= s.lastTime) {
            s.lastTime = t;
            s.last = v;
        }
        s.minimum = values.empty() ? v : std::min(s.minimum, v);
        s.maximum = values.empty() ? v : std::max(s.maximum, v);
        infinite = infinite || std::isinf(v);
        if (joined) {
            // Adds the trapezoid between two joined values: 3 and 5 a minute apart add one minute
            // times 4. A step back in time enters both area and span with a negative sign.
            area += (static_cast<long double>(t) - lastTime) *
                    (static_cast<long double>(v) + lastValue) / 2;
            span += static_cast<long double>(t) - lastTime;
        }
        joined = true;
        lastTime = t;
        lastValue = v;
        values.push_back(v);
    }
    s.values = values.size();
    // With an infinite value, the mean, weighted mean and deviation are left as they started,
    // while the counts, first, last and extremes above still hold.
    if (values.empty() || infinite) return s;
    long double sum = 0;
    for (const long double v : values) sum += v;
    const long double mean = sum / values.size();
    s.mean = static_cast<double>(mean);
    // The deviation divides by n - 1, so a single value has none.
    if (values.size() > 1) {
        long double squares = 0;
        for (const long double v : values) squares += (v - mean) * (v - mean);
        s.deviation = static_cast<double>(std::sqrt(squares / (values.size() - 1)));
    }
    // When no two values were joined the span is 0, and dividing by it would yield no mean.
    if (span > 0) s.timeWeightedMean = static_cast<double>(area / span);
    return s;
}

// The tolerance is relative for expectations above 1 in size and absolute below: 1e9 may be off by
// 1e-3, but 0.5 by no more than 1e-12. An expected NaN accepts nothing but NaN.
void ExpectClose(double actual, double expected, const char* what) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what << ": " << actual;
    } else {
        EXPECT_NEAR(actual, expected, 1e-12 * std::max(1.0, std::abs(expected))) << what;
    }
}

void ExpectStatistics(const LineStatistics& actual, const LineStatistics& expected) {
    EXPECT_EQ(actual.values, expected.values);
    EXPECT_EQ(actual.nulls, expected.nulls);
    // First, last and the extremes are values of the table: exactly.
    for (const auto& [a, e, what] : {std::tuple(actual.first, expected.first, "first"),
                                     std::tuple(actual.firstTime, expected.firstTime, "first time"),
                                     std::tuple(actual.last, expected.last, "last"),
                                     std::tuple(actual.lastTime, expected.lastTime, "last time"),
                                     std::tuple(actual.minimum, expected.minimum, "minimum"),
                                     std::tuple(actual.maximum, expected.maximum, "maximum")}) {
        // NaN does not equal itself, so EXPECT_EQ would fail even where both sides rightly have no
        // figure.
        if (std::isnan(e)) {
            EXPECT_TRUE(std::isnan(a)) << what;
        } else {
            EXPECT_EQ(a, e) << what;
        }
    }
    ExpectClose(actual.mean, expected.mean, "mean");
    ExpectClose(actual.timeWeightedMean, expected.timeWeightedMean, "time-weighted mean");
    ExpectClose(actual.deviation, expected.deviation, "deviation");
}

// Rows a minute apart from kStart on, the values as given.
std::vector<Row> Minutes(const std::vector<std::optional<double>>& values) {
    // An empty optional becomes an empty cell that still has its time, so it counts as a null in
    // the range.
    std::vector<Row> rows;
    for (std::size_t i = 0; i < values.size(); ++i) {
        rows.push_back({kStart + static_cast<double>(i) * kMinute, values[i]});
    }
    return rows;
}

LineStatistics Compute(const ClientDataSet& table, std::optional<std::int64_t> key, double begin,
                       double end) {
    const auto times = table.NumberBlocks(0);
    const auto keys = table.IntegerBlocks(1);
    const auto values = table.NumberBlocks(2);
    // Without a key the keys pointer stays as the struct sets it, and the line takes all rows.
    SeriesColumns series{&values};
    if (key) {
        series.keys = &keys;
        series.key = *key;
    }
    LineStatistics out;
    const StatisticsJob job{series, &out};
    // The order of the times is worked out anew for each call, and the single job is passed as a
    // span of one that writes into out.
    ComputeStatistics(times, InspectTimes(times), begin, end, std::span(&job, 1));
    return out;
}

// The statistics match the reference, and the loops of two lanes, which other processors
// run, give the same to the bit as this processor's widest: the pane and "Copy" show the
// same digits everywhere.
void ExpectReference(const ClientDataSet& table, const std::vector<Row>& rows,
                     std::optional<std::int64_t> key, double begin, double end) {
    const LineStatistics widest = Compute(table, key, begin, end);
    // The switch outlasts the call, so it is turned back before anything is compared; otherwise
    // later tests would run with narrow lanes too.
    KeepToNarrowLanes(true);
    const LineStatistics two = Compute(table, key, begin, end);
    KeepToNarrowLanes(false);
    // Only the widest result meets the reference, within a tolerance. The narrow one must then
    // equal the widest bit for bit, which ties it to the reference as well.
    ExpectStatistics(widest, Reference(rows, key, begin, end));
    EXPECT_EQ(two.values, widest.values);
    EXPECT_EQ(two.nulls, widest.nulls);
    for (const auto& [a, b, what] :
         {std::tuple(two.first, widest.first, "first"), std::tuple(two.last, widest.last, "last"),
          std::tuple(two.minimum, widest.minimum, "minimum"),
          std::tuple(two.maximum, widest.maximum, "maximum"),
          std::tuple(two.mean, widest.mean, "mean"),
          std::tuple(two.timeWeightedMean, widest.timeWeightedMean, "time-weighted mean"),
          std::tuple(two.deviation, widest.deviation, "deviation")}) {
        // Comparing the bits lets equal NaNs pass and tells 0.0 from -0.0, neither of which ==
        // would do.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b))
            << what << " with two lanes " << a << ", with the widest " << b;
    }
}

// The values 1, 3, 5 and 9 have the mean 18 / 4 = 4.5, and their squared distances from it sum to
// 12.25 + 2.25 + 0.25 + 20.25 = 35, divided by 3 for the deviation. The one joined pair, 3 and 5,
// gives the weighted mean 4.
TEST(Statistics, ReferenceFollowsTheDefinitions) {
    // 1, (empty), 3, 5, (empty), NaN, 9: only 3 to 5 is joined.
    const auto rows = Minutes({1, std::nullopt, 3, 5, std::nullopt, kNaN, 9});
    const LineStatistics s = Reference(rows, std::nullopt, kStart, kStart + 6 * kMinute);
    EXPECT_EQ(s.values, 4u);
    EXPECT_EQ(s.nulls, 3u);
    EXPECT_EQ(s.first, 1);
    EXPECT_EQ(s.last, 9);
    EXPECT_DOUBLE_EQ(s.mean, 4.5);
    EXPECT_DOUBLE_EQ(s.timeWeightedMean, 4);
    EXPECT_DOUBLE_EQ(s.deviation, std::sqrt(35.0 / 3));
}

TEST(Statistics, MatchTheReferenceOverHandMadeTables) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
        std::optional<std::int64_t> key;
        double begin, end;
    };
    const double end6 = kStart + 6 * kMinute;
    std::vector<Row> keyed;
    for (int i = 0; i < 40; ++i) {
        // Every third row has key 2 and the others key 1. Rows 3, 10, 17 and so on are empty,
        // which puts nulls into both lines.
        keyed.push_back({kStart + i * kMinute, i % 7 == 3 ? std::nullopt : std::optional(i * 1.5),
                         i % 3 == 0 ? 2 : 1});
    }
    std::vector<Row> unordered = Minutes({4, 8, 15, 16, 23, 42});
    // In row order the minutes become 0, 4, 2, 3, 1, 5. The steps 4 - 2 + 1 - 2 + 4 still add up
    // to a span of 5 minutes, so the weighted mean exists although time runs backwards twice.
    std::swap(unordered[1].time, unordered[4].time);
    std::vector<Row> irregular;  // times logged at uneven steps, in one long run
    for (int i = 0; i < 21; ++i) {
        // The uneven part is at most 12 and each row adds 20, so times still ascend. The last row
        // lies at 410 / 7, about 58.6 minutes, inside the case's range of 60.
        irregular.push_back({kStart + (i * i % 13 + 20 * i) * kMinute / 7, (i % 4) * 2.5 - i});
    }
    std::vector<Row> level;  // a level of 1e9 with a small ripple: naive sums lose it
    // Squares near 1e18 leave a double no digits for a ripple of a few thousandths, so a deviation
    // taken from a plain sum of squares would be wrong.
    for (int i = 0; i < 50; ++i) level.push_back({kStart + i * kMinute, 1e9 + (i % 5) * 1e-3});
    const Case cases[] = {
        {"Every row a value", Minutes({1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 3}),
         std::nullopt, kStart, kStart + 11 * kMinute},
        {"Nulls and NaN break the line", Minutes({1, std::nullopt, 3, 5, std::nullopt, kNaN, 9}),
         std::nullopt, kStart, end6},
        {"Long runs between nulls", Minutes({1,  2,  3,  4,  5,  6,  7,  8,  9,  10, std::nullopt,
                                             11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}),
         std::nullopt, kStart, kStart + 30 * kMinute},
        {"A single value", Minutes({std::nullopt, 7.25, std::nullopt}), std::nullopt, kStart, end6},
        {"Values each alone", Minutes({1, std::nullopt, 2, std::nullopt, 3}), std::nullopt, kStart,
         end6},
        // Rows at begin and end count; the rows outside do not, nor join those inside.
        {"Values at the range's edges", Minutes({100, 1, 2, 3, 4, 5, 100}), std::nullopt,
         kStart + kMinute, kStart + 5 * kMinute},
        {"A range between rows", Minutes({1, 2, 3}), std::nullopt, kStart + 0.2 * kMinute,
         kStart + 0.8 * kMinute},
        {"No rows at all", {}, std::nullopt, kStart, end6},
        {"An infinite value", Minutes({1, kInf, 3, 4, 5, 6, 7, 8, 9, 10}), std::nullopt, kStart,
         kStart + 9 * kMinute},
        {"A NaN inside a long run", Minutes({1, 2, 3, 4, 5, kNaN, 7, 8, 9, 10, 11, 12}),
         std::nullopt, kStart, kStart + 11 * kMinute},
        {"Times at uneven steps", irregular, std::nullopt, kStart, kStart + 60 * kMinute},
        {"A level far from zero", level, std::nullopt, kStart, kStart + 49 * kMinute},
        {"A plain table's tag among others", keyed, 1, kStart + 5 * kMinute, kStart + 35 * kMinute},
        {"Its other tag", keyed, 2, kStart, kStart + 39 * kMinute},
        {"Times out of order", unordered, std::nullopt, kStart, end6},
        {"A row without a time",
         {{kStart, 1.0}, {std::nullopt, 2.0}, {kStart + kMinute, 3.0}},
         std::nullopt,
         kStart,
         end6},
    };
    // Shared by the cases; Fill empties and rebuilds it each time.
    ClientDataSet table;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fill(table, c.rows);
        ExpectReference(table, c.rows, c.key, c.begin, c.end);
    }
}

// Many blocks of the table, runs of every length between empty cells, and ranges that
// begin and end inside blocks.
TEST(Statistics, MatchTheReferenceOverManyBlocks) {
    struct Case {
        const char* name;
        unsigned nullEvery;  // on average one row in this many is empty; 0: none
    };
    for (const Case& c :
         {Case{"Runs of about 100 between empty cells", 97}, Case{"Whole blocks in one run", 0}}) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0, 3);
        std::vector<Row> rows;
        double level = 250;
        // 150,000 rows of 5 seconds cover about 8.7 days, so the ranges below leave a long tail of
        // rows outside.
        for (int i = 0; i < 150000; ++i) {
            level += noise(random);
            std::optional<double> value = level;
            // The check for 0 comes first, as a remainder by zero is undefined. An empty row does
            // not hold the level still, so the line goes on at a new height.
            if (c.nullEvery != 0 && random() % c.nullEvery == 0) value.reset();
            rows.push_back({kStart + i * 5.0 / 86400, value});
        }
        ClientDataSet table;
        Fill(table, rows);
        // The first range is a day of 17,280 steps, the second begins between two rows, at step
        // 2132.35, and the third is a single step long.
        for (const auto& [begin, end] :
             {std::pair(kStart, kStart + 1), std::pair(kStart + 0.1234, kStart + 0.75),
              std::pair(kStart + 0.5, kStart + 0.5 + 5.0 / 86400)}) {
            SCOPED_TRACE(begin);
            ExpectReference(table, rows, std::nullopt, begin, end);
        }
    }
}

// What "Copy" puts on the clipboard, under each test locale.
struct CopyCase {
    const char* locale;
    std::string text;
    // Failure messages then name the locale instead of printing the whole expected text.
    friend void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.locale; }
};

class StatisticsText : public test::LocaleTest<CopyCase> {};

TEST_P(StatisticsText, CopiedInRegionalFormats) {
    ClientDataSet table;
    table.AddDefinition("Timestamp", FieldType::DateTime);
    table.AddDefinition("Tag_1", FieldType::Float);
    table.AddDefinition("Tag_2", FieldType::Float);
    table.CreateDataSet();
    const double start = EncodeOleDate({2024, 3, 1, 0, 0, 0, 0});
    // Tag_1 has three values and a null. Their mean is 7.5 / 3 = 2.5 and the deviation sqrt(2 / 2)
    // = 1, while just 1.5 and 2.5 are joined, for a weighted mean of 2.
    const std::optional<double> values[] = {1.5, 2.5, std::nullopt, 3.5};
    for (int row = 0; row < 4; ++row) {
        table.Append();
        table.SetDateTime(0, start + row * kMinute);
        // Tag_2 is never written, so its four rows are nulls and its other figures appear as
        // dashes.
        if (values[row]) table.SetFloat(1, *values[row]);
    }
    TrendSource source(table);
    // Without both lines loaded, the indexes 0 and 1 passed to StatisticsTable would not stand for
    // these tags, so a failure ends the test here.
    ASSERT_TRUE(source.Load({"Tag_1", "Tag_2"}));
    const DisplayFormatter formatter;
    Rulers rulers;
    // This ruler stands between two rows and reads the earlier one, 2.5 at minute 1. The second
    // stands on the row at minute 3 and reads 3.5, so the difference is 1.
    rulers.first = EncodeOleDate({2024, 3, 1, 0, 1, 30, 0});
    rulers.second = EncodeOleDate({2024, 3, 1, 0, 3, 0, 0});
    const TextTable shown = StatisticsTable(source, {0, 1}, start, start + 3 * kMinute, rulers,
                                            AxisClock::Utc, formatter);
    EXPECT_EQ(TabSeparated(shown), GetParam().text);
}

// The three texts carry the same figures. Dates and decimal signs follow the locale, while
// headings, tabs and the dash for a missing figure stay the same.
INSTANTIATE_TEST_SUITE_P(
    Locales, StatisticsText,
    ::testing::Values(
        CopyCase{test::kLocaleC,
                 "From 2024-03-01 00:00:00 to 2024-03-01 00:03:00 UTC, Ruler 1 at 2024-03-01 "
                 "00:01:30, Ruler 2 at 2024-03-01 00:03:00\n"
                 "Line\tFirst\tLast\tMinimum\tMaximum\tMean\tTime-weighted mean\tStandard "
                 "deviation\tValues\tNulls\tRuler 1\tRuler 2\tDifference\n"
                 "Tag_1\t1.5\t3.5\t1.5\t3.5\t2.5\t2\t1\t3\t1\t2.5\t3.5\t1\n"
                 "Tag_2\t\u2013\t\u2013\t\u2013\t\u2013\t\u2013\t\u2013\t\u2013\t0\t4\t\u2013\t"
                 "\u2013\t\u2013\n"},
        CopyCase{test::kLocaleGerman,
                 "From 01.03.2024 00:00:00 to 01.03.2024 00:03:00 UTC, Ruler 1 at 01.03.2024 "
                 "00:01:30, Ruler 2 at 01.03.2024 00:03:00\n"
                 "Line\tFirst\tLast\tMinimum\tMaximum\tMean\tTime-weighted mean\tStandard "
                 "deviation\tValues\tNulls\tRuler 1\tRuler 2\tDifference\n"
                 "Tag_1\t1,5\t3,5\t1,5\t3,5\t2,5\t2\t1\t3\t1\t2,5\t3,5\t1\n"
                 "Tag_2\t\u2013\t\u2013\t\u2013\t\u2013\t\u2013\t\u2013\t\u2013\t0\t4\t\u2013\t"
                 "\u2013\t\u2013\n"},
        CopyCase{test::kLocaleUnitedStates,
                 "From 03/01/2024 12:00:00 AM to 03/01/2024 12:03:00 AM UTC, Ruler 1 at "
                 "03/01/2024 12:01:30 AM, Ruler 2 at 03/01/2024 12:03:00 AM\n"
                 "Line\tFirst\tLast\tMinimum\tMaximum\tMean\tTime-weighted mean\tStandard "
                 "deviation\tValues\tNulls\tRuler 1\tRuler 2\tDifference\n"
                 "Tag_1\t1.5\t3.5\t1.5\t3.5\t2.5\t2\t1\t3\t1\t2.5\t3.5\t1\n"
                 "Tag_2\t\u2013\t\u2013\t\u2013\t\u2013\t\u2013\t\u2013\t\u2013\t0\t4\t\u2013\t"
                 "\u2013\t\u2013\n"}),
    test::LocaleCaseName());

// Tabs part the cells and line ends part the rows, so either one inside a name would shift the
// pasted table. Each is replaced by one space.
TEST(StatisticsText, TabsAndLineEndsInANameStayInItsCell) {
    TextTable table{"caption", {"Line", "Mean"}, {{"a\tb\nc", "1"}}};
    EXPECT_EQ(TabSeparated(table), "caption\nLine\tMean\na b c\t1\n");
}

}  // namespace
}  // namespace verlanto
