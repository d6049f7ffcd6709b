// Which lines a trend draws from the result table: the chosen float columns of a wide
// table, one line per ValueID of a plain table, and what is left after the table changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "trend/TrendSource.h"
#include "viewer/ResultTable.h"

namespace verlanto {
namespace {

using Names = std::vector<std::string>;

// Rebuilds the table from nothing, so a second call on the same object replaces its rows, as the
// reload test needs. Rows lie a minute apart (1/1440 day) from day 45000; Tag_1 holds the row
// number and Tag_2 its negative, so the values tell the two columns apart.
void WideTable(ClientDataSet& table, int rows) {
    table.ClearDefinitions();
    table.AddDefinition("Timestamp", FieldType::DateTime);
    table.AddDefinition("Tag_1", FieldType::Float);
    table.AddDefinition("Tag_2", FieldType::Float);
    table.Close();
    table.CreateDataSet();
    for (int row = 0; row < rows; ++row) {
        table.Append();
        table.SetDateTime(0, 45000 + row / 1440.0);
        table.SetFloat(1, row);
        table.SetFloat(2, -row);
    }
}

// The plain view's columns; each row's ValueID from `keys` (nullopt: empty).
void PlainTable(ClientDataSet& table, const std::vector<std::optional<std::int64_t>>& keys) {
    table.ClearDefinitions();
    table.AddDefinition("ValueID", FieldType::Integer);
    table.AddDefinition("TimeStamp", FieldType::DateTime);
    table.AddDefinition("RealValue", FieldType::Float);
    table.AddDefinition("Quality", FieldType::Integer);
    table.AddDefinition("Flags", FieldType::Integer);
    table.Close();
    table.CreateDataSet();
    for (std::size_t row = 0; row < keys.size(); ++row) {
        table.Append();
        // A row without a key keeps the field as Append left it, which stands for an empty
        // ValueID.
        if (keys[row]) table.SetValue(0, Value::Integer(*keys[row]));
        table.SetDateTime(1, 45000 + static_cast<double>(row) / 1440);
        // Key times 1000 plus row, so a value shows both its line and its row: key 9 in row 2
        // gives 9002. Without a key it is the bare row number.
        table.SetFloat(2, static_cast<double>(row) + (keys[row] ? *keys[row] * 1000.0 : 0.0));
    }
}

Names LineNames(const TrendSource& source) {
    Names names;
    for (const TrendLine& line : source.Lines()) names.push_back(line.name);
    return names;
}

TEST(TrendSource, ValueColumnsAreTheChosenFloatColumns) {
    ClientDataSet table;
    EXPECT_TRUE(TrendSource::ValueColumns(table, {0, 1}).empty());  // not open
    WideTable(table, 3);
    struct Case {
        const char* name;
        std::vector<int> chosen;
        Names expected;
    };
    // Column 0 is a DateTime and gives no line; positions outside the table are passed over and do
    // not fail the call.
    const Case wide[] = {
        {"Every column", {0, 1, 2}, {"Tag_1", "Tag_2"}},
        {"One tag", {2}, {"Tag_2"}},
        {"The time column alone", {0}, {}},
        {"Out of range", {-1, 7}, {}},
    };
    for (const Case& c : wide) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrendSource::ValueColumns(table, c.chosen), c.expected);
    }
    // Of a plain table the lines are the tags: any choice plots its value column.
    PlainTable(table, {1, 1});
    // Neither choice includes RealValue, which is column 2, and yet it is the column returned.
    EXPECT_EQ(TrendSource::ValueColumns(table, {0}), (Names{"RealValue"}));
    EXPECT_EQ(TrendSource::ValueColumns(table, {3, 4}), (Names{"RealValue"}));
}

TEST(TrendSource, PlainTableGivesOneLinePerValueIdNamedByTheTagList) {
    ClientDataSet table;
    struct Case {
        const char* name;
        std::vector<std::optional<std::int64_t>> keys;
        std::vector<ArchivedTag> tags;  // the class's tag list
        Names lines;
        std::vector<double> highs;  // each line's largest value
    };
    const std::vector<ArchivedTag> plant = {
        {7, "Boiler1\\Temperature"}, {9, "Feedwater.Conductivity"}, {12, "Drum.Level"}};
    // Lines come in order of ValueID, not of first appearance: keys 9, 7, 9, 7 give 7 first, whose
    // last row 3 makes 7003, then 9, whose last row 2 makes 9002.
    const Case cases[] = {
        {"One tag", {9, 9, 9}, plant, {"Feedwater.Conductivity"}, {9002}},
        {"Two tags interleaved",
         {9, 7, 9, 7},
         plant,
         {"Boiler1\\Temperature", "Feedwater.Conductivity"},
         {7003, 9002}},
        // A row without a key belongs to no line.
        {"An empty ValueID", {9, std::nullopt, 9}, plant, {"Feedwater.Conductivity"}, {9002}},
        // A tag gone from the tag list, or no tag list at all: the ValueID names it.
        {"A ValueID the tag list lacks",
         {4, 7, 4},
         plant,
         {"ValueID 4", "Boiler1\\Temperature"},
         {4002, 7001}},
        {"No tag list", {4, 4, 4}, {}, {"ValueID 4"}, {4002}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlainTable(table, c.keys);
        EXPECT_TRUE(TrendSource::Plain(table));
        TrendSource source(table);
        source.SetTagNames(c.tags);
        ASSERT_TRUE(source.Load({"RealValue"}));
        EXPECT_TRUE(source.Plain());
        EXPECT_EQ(source.TimeColumn(), "TimeStamp");
        EXPECT_EQ(LineNames(source), c.lines);
        for (std::size_t line = 0; line < c.highs.size(); ++line) {
            EXPECT_EQ(source.Range(line).high, c.highs[line]) << line;
            std::vector<PlotPoint> points;
            // A hundred columns over one day are 14.4 minutes each, so these few rows, a minute
            // apart, crowd into the first; the peak has to survive the thinning.
            source.Decimate(PixelColumns(45000, 45001, 100), {{line, &points}});
            // Below every value in these tables, so a line that yields no points fails the
            // comparison.
            double high = -1;
            for (const PlotPoint& p : points) {
                if (!p.IsGap()) high = std::max(high, p.value);
            }
            EXPECT_EQ(high, c.highs[line]) << line;
            // The moment is past the last row, so the line's latest sample must come back; values
            // rise with the row, which makes it the largest as well.
            const auto sample = source.SampleAt(line, 45001);
            ASSERT_TRUE(sample && sample->value) << line;
            EXPECT_EQ(*sample->value, c.highs[line]) << line;
        }
    }
}

TEST(TrendSource, ReloadFindsTheColumnsByNameOrNothing) {
    ClientDataSet table;
    WideTable(table, 5);
    TrendSource source(table);
    ASSERT_TRUE(source.Load({"Tag_2"}));
    EXPECT_FALSE(source.Plain());
    EXPECT_FALSE(TrendSource::Plain(table));
    EXPECT_EQ(LineNames(source), (Names{"Tag_2"}));
    EXPECT_EQ(source.Order().last, 45000 + 4 / 1440.0);
    const auto generation = source.Generation();

    // The source was built on this same table object, whose rows are now replaced; Reload brings
    // them in. Nine rows end at row 8, hence the last time at minute 8 and the low of -8.
    WideTable(table, 9);
    ASSERT_TRUE(source.Reload());
    EXPECT_GT(source.Generation(), generation);
    EXPECT_EQ(source.Order().last, 45000 + 8 / 1440.0);
    EXPECT_EQ(source.Range(0).low, -8);

    // The plain table has no Tag_2, so Reload fails and the former lines are dropped, not kept
    // with old data.
    PlainTable(table, {1});
    EXPECT_FALSE(source.Reload());
    EXPECT_TRUE(source.Lines().empty());
    table.Close();
    // The column name would fit this time; it is the closed table that makes Load fail.
    EXPECT_FALSE(source.Load({"RealValue"}));
}

}  // namespace
}  // namespace verlanto
