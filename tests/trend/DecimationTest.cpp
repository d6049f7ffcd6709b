// The trend's decimation against drawing every point: on small tables, the decimated
// lines must light exactly the pixels that joining every point in row order lights,
// with gaps, single points, constant values, NaN, infinities, zoomed windows, time
// stamps out of order and the plain table's keys.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "datasource/Errors.h"
#include "platform/Lanes.h"
#include "trend/Decimation.h"
#include "viewer/ResultTable.h"

namespace verlanto {
namespace {

// Builds small tables, runs Decimate over their columns and draws both its result and the complete
// point list into Raster bitmaps, which must be equal. Cases() supplies the tables and windows; a
// case also limits how many points may come out, and a second run with narrow lanes must give the
// same points. The tests after it take the parts singly: lines sharing a pass, the pixel columns
// of an axis, the order and span of time stamps, value ranges, samples, distinct keys and the
// column blocks that feed them. Times are in OLE days, so steps given in seconds pass through
// kSecond.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kStart = 45000.0;       // OLE days
constexpr double kSecond = 1.0 / 86400;  // one second in OLE days

// A row of a test table: nullopt is an empty cell.
struct Row {
    std::optional<double> time;
    std::optional<double> value;
    // Rows made by Series keep key 1; the plain-table cases overwrite it afterwards.
    std::int64_t key = 1;
};

// A table as the views leave it: the time column, one float column and, for the plain
// layout, the key column.
std::unique_ptr<ClientDataSet> TableOf(const std::vector<Row>& rows) {
    auto table = std::make_unique<ClientDataSet>();
    table->AddDefinition("ValueID", FieldType::Integer);
    table->AddDefinition("Timestamp", FieldType::DateTime);
    table->AddDefinition("Tag_1", FieldType::Float);
    table->CreateDataSet();
    for (const Row& row : rows) {
        table->Append();
        // The key is written for each row, while a time or value left unset stays a null cell. The
        // tests address these columns by position: 0 key, 1 time, 2 value.
        table->SetValue(0, Value::Integer(row.key));
        if (row.time) table->SetDateTime(1, *row.time);
        if (row.value) table->SetFloat(2, *row.value);
    }
    return table;
}

// What a plot of W x H pixels shows of a line: the value range [low, high] maps onto
// the rows, an infinite value just beyond the edge. Each segment lights, in each pixel
// column it crosses, the rows between the heights at which it enters and leaves the
// column; a point alone lights its own pixel. Points in the plot stand in their pixel
// column, as the plot draws them.
class Raster {
  public:
    // The bitmap starts dark and is stored row after row, so the pixel at column x and row y is
    // element y * Pixels() + x.
    Raster(const PixelColumns& columns, int height, double low, double high)
        : columns_(columns),
          height_(height),
          low_(low),
          high_(high),
          lit_(static_cast<std::size_t>(columns.Pixels() * height), false) {}

    // Gaps cut the points into runs. A run of n points draws n - 1 segments, a run of one lights
    // its pixel, and an empty run draws nothing, so neighbouring gaps do no harm.
    void Draw(const std::vector<PlotPoint>& points) {
        std::vector<Pixel> run;
        const auto drawRun = [&] {
            if (run.size() == 1) Light(run[0].x, run[0].y, run[0].y);
            for (std::size_t i = 1; i < run.size(); ++i) Segment(run[i - 1], run[i]);
            run.clear();
        };
        for (const PlotPoint& point : points) {
            if (point.IsGap()) {
                drawRun();
            } else {
                run.push_back(PixelOf(point));
            }
        }
        // The last run has no gap behind it, so it has to be drawn here.
        drawRun();
    }

    // Compares pixels and nothing else, so both sides must have been built with the same columns
    // and height.
    bool operator==(const Raster& other) const { return lit_ == other.lit_; }
    int Count() const {
        int count = 0;
        for (const bool on : lit_) count += on;
        return count;
    }

  private:
    struct Pixel {
        double x;
        double y;
    };

    Pixel PixelOf(const PlotPoint& p) const {
        // Of gives the column for a time inside the window but just a marker for a time outside
        // it.
        const int column = columns_.Of(p.time);
        double x = column;
        if (column == PixelColumns::kLeft || column == columns_.Right()) {
            // A point outside keeps its true distance from the window, since a segment crossing
            // the edge would otherwise change its slope. With a window of 0 to 10 and 5 pixels,
            // time -3 gives floor(-1.5) = -2 and time 12.5 gives floor(6.25) = 6.
            x = std::floor((p.time - columns_.Begin()) * columns_.Pixels() /
                           (columns_.End() - columns_.Begin()));
        }
        double y;
        if (std::isinf(p.value)) {
            // One row outside the plot is enough: Light clips that row, yet a segment towards it
            // still reaches the edge. It also keeps infinity out of the interpolation in Segment,
            // where it would turn into NaN.
            y = p.value > 0 ? -1 : height_;
        } else {
            // Row 0 is the top. With an axis of -150 to 150 and 40 rows, the value 150 gives row 0
            // and the value 0 gives floor(0.5 * 40) = 20.
            y = std::floor((high_ - p.value) / (high_ - low_) * height_);
        }
        return {x, y};
    }

    // Lights a sloping bar column by column. From (2, 10) to (4, 20), column 2 covers x 2 to 2.5
    // and lights rows 10 to 13, column 3 lights rows 13 to 18, and column 4 lights rows 18 to 20.
    void Segment(const Pixel& a, const Pixel& b) {
        // Two points in one column make an upright bar. Returning here also keeps the divisor in
        // yAt from being zero.
        if (a.x == b.x) {
            Light(a.x, a.y, b.y);
            return;
        }
        // Rows may run backwards in time, so the ends are sorted by x before the loop walks from
        // left to right.
        const Pixel& left = a.x < b.x ? a : b;
        const Pixel& right = a.x < b.x ? b : a;
        // Clipping to the plot spares the loop the columns outside it. A segment wholly to one
        // side, say x from -5 to -2, gives first 0 and last -2 and draws nothing.
        const double first = std::max(left.x, 0.0);
        const double last = std::min(right.x, static_cast<double>(columns_.Pixels() - 1));
        const auto yAt = [&](double x) {
            // Interpolates between the unclipped ends, so clipping does not bend the line.
            return left.y + (right.y - left.y) * (x - left.x) / (right.x - left.x);
        };
        for (double x = first; x <= last; ++x) {
            // A column reaches half a pixel to either side of its centre, but not past the
            // segment's own ends.
            const double from = std::max(x - 0.5, left.x);
            const double to = std::min(x + 0.5, right.x);
            Light(x, std::round(yAt(from)), std::round(yAt(to)));
        }
    }

    // Takes the two heights in either order and cuts them to the plot. A bar wholly above it, with
    // both heights -1, gives top 0 and bottom -1, so the loop lights nothing.
    void Light(double x, double y0, double y1) {
        // Keeps the index into lit_ within its row: a lone point outside the window arrives here
        // with such an x.
        if (x < 0 || x >= columns_.Pixels()) return;
        const double top = std::max(std::min(y0, y1), 0.0);
        const double bottom = std::min(std::max(y0, y1), static_cast<double>(height_ - 1));
        for (double y = top; y <= bottom; ++y) {
            lit_[static_cast<std::size_t>(y) * columns_.Pixels() + static_cast<std::size_t>(x)] =
                true;
        }
    }

    PixelColumns columns_;
    int height_;
    double low_, high_;
    std::vector<bool> lit_;
};

// Every point of the line in row order, a gap for each row that cannot be drawn.
std::vector<PlotPoint> EveryPoint(const std::vector<Row>& rows, std::optional<std::int64_t> key) {
    std::vector<PlotPoint> points;
    for (const Row& row : rows) {
        // Rows of other keys are passed over before the gap test, so they do not break this line
        // even when their own cells are empty.
        if (key && row.key != *key) continue;
        // An infinite value remains a point, which PixelOf places beyond the edge, but an infinite
        // time has no place on the axis and becomes a gap.
        if (!row.time || !std::isfinite(*row.time) || !row.value || std::isnan(*row.value)) {
            points.push_back(PlotPoint::Gap());
        } else {
            points.push_back({*row.time, *row.value});
        }
    }
    return points;
}

// Calls value once per row in ascending order; the generators that carry a running level or draw
// random numbers depend on that.
std::vector<Row> Series(std::size_t count, double stepSeconds,
                        const std::function<std::optional<double>(std::size_t)>& value) {
    std::vector<Row> rows;
    for (std::size_t i = 0; i < count; ++i) {
        rows.push_back({kStart + static_cast<double>(i) * stepSeconds * kSecond, value(i)});
    }
    return rows;
}

// Rows lie 5 seconds apart, and the fixed seed repeats the same walk on each run.
std::vector<Row> RandomWalk(std::size_t count, double emptyShare, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> step(0, 1);
    std::uniform_real_distribution<double> share(0, 1);
    double level = 0;
    return Series(count, 5, [&](std::size_t) -> std::optional<double> {
        // The level moves on even for a row that comes out empty, so the line resumes at another
        // height after a gap.
        level += step(random);
        // The drawn share is at least 0, so an emptyShare of 0 yields no empty cells.
        if (share(random) < emptyShare) return std::nullopt;
        return level;
    });
}

struct DecimationCase {
    // Becomes part of the test's name, so it must be unique and consist of letters and digits.
    std::string name;
    std::vector<Row> rows;
    double begin;  // the window, OLE days
    double end;
    int pixels;
    double low, high;  // the value axis
    // Without a key the line takes all rows; with one, just the rows carrying it.
    std::optional<std::int64_t> key;
    // At most this many points per pixel column, on average, come out.
    double maxPointsPerColumn;
    friend void PrintTo(const DecimationCase& c, std::ostream* os) { *os << c.name; }
};

// Negative seconds are allowed and give times before the first row of Series.
double SecondsAfterStart(double seconds) { return kStart + seconds * kSecond; }

std::vector<DecimationCase> Cases() {
    std::vector<DecimationCase> cases;
    // 20,000 rows of 5 seconds make 100,000 seconds, about 1.16 days, so the window ends one step
    // after the last row.
    const double wholeDay = SecondsAfterStart(20000 * 5);
    // 20,000 rows cross the table's storage blocks.
    cases.push_back({"DenseRandomWalk", RandomWalk(20000, 0, 1), kStart, wholeDay, 60, -150, 150,
                     std::nullopt, 4.1});
    // An empty share of 0.002 means about 40 gaps among the 20,000 rows.
    cases.push_back({"DenseWithEmptyCells", RandomWalk(20000, 0.002, 2), kStart, wholeDay, 60, -150,
                     150, std::nullopt, 10});
    // The half second puts both edges between rows, so segments enter and leave the window. Each
    // of the 37 columns is about 540.5 seconds wide, so column borders drift against the 5-second
    // rows.
    cases.push_back({"ZoomedIntoTheMiddle", RandomWalk(20000, 0.001, 3), SecondsAfterStart(40000.5),
                     SecondsAfterStart(60000.5), 37, -150, 150, std::nullopt, 10});
    cases.push_back({"ValuesBeyondTheAxis", RandomWalk(5000, 0, 4), kStart,
                     SecondsAfterStart(25000), 40, -5, 5, std::nullopt, 4.1});
    cases.push_back({"SinglePointsBetweenGaps",
                     Series(300, 5,
                            [](std::size_t i) -> std::optional<double> {
                                // Odd rows are empty, so no two values join. A column of 60
                                // seconds holds 12 rows: 6 single points and 6 gaps.
                                if (i % 2) return std::nullopt;
                                return static_cast<double>(i % 17);
                            }),
                     kStart, SecondsAfterStart(1500), 25, 0, 20, std::nullopt, 13});
    // Each column takes 100 equal values, yet the limit leaves 2.1 * 30 + 4 = 67 points for the
    // whole line.
    cases.push_back({"ConstantValue", Series(3000, 5, [](std::size_t) { return 7.5; }), kStart,
                     SecondsAfterStart(15000), 30, 0, 10, std::nullopt, 2.1});
    cases.push_back({"NaNAndInfinities",
                     Series(4000, 5,
                            [](std::size_t i) -> std::optional<double> {
                                // The three moduli are primes, so the special values fall at
                                // changing distances from each other. Row 3 is NaN, row 5 positive
                                // and row 7 negative infinity, so early on the line leaves the
                                // plot at the top and then at the bottom.
                                if (i % 97 == 3) return kNaN;
                                if (i % 89 == 5) return kInf;
                                if (i % 83 == 7) return -kInf;
                                return std::sin(static_cast<double>(i) * 0.01) * 10;
                            }),
                     kStart, SecondsAfterStart(20000), 45, -12, 12, std::nullopt, 10});
    cases.push_back({"OnePoint", Series(1, 5, [](std::size_t) { return 1.0; }), kStart - kSecond,
                     kStart + kSecond, 10, 0, 2, std::nullopt, 1});
    // The rows end at 9,995 seconds, well before the window, so neither drawing may light a pixel.
    cases.push_back({"WindowAfterTheData", RandomWalk(2000, 0, 5), SecondsAfterStart(20000),
                     SecondsAfterStart(30000), 20, -50, 50, std::nullopt, 1});
    // The nearest rows stand at 500 and 505 seconds. No point lies in the window, but the segment
    // between those two crosses all of it.
    cases.push_back({"WindowBetweenTwoRows", RandomWalk(200, 0, 6), SecondsAfterStart(501),
                     SecondsAfterStart(504), 20, -50, 50, std::nullopt, 1});
    cases.push_back({"NoRows", {}, kStart, kStart + 1, 10, 0, 1, std::nullopt, 0});

    // Two segment databases listed in the wrong order: time runs backwards once.
    std::vector<Row> unordered = RandomWalk(3000, 0.001, 7);
    std::vector<Row> earlier = RandomWalk(3000, 0.001, 8);
    // The shift of 15,000 seconds lets the second part end 5 seconds before the first one starts.
    // Where the parts meet, time goes from 14,995 back to -15,000 seconds, across the whole
    // window.
    for (Row& row : earlier) *row.time -= 3000 * 5 * kSecond;
    unordered.insert(unordered.end(), earlier.begin(), earlier.end());
    cases.push_back({"SegmentsOutOfOrder", unordered, SecondsAfterStart(-10000),
                     SecondsAfterStart(10000), 50, -150, 150, std::nullopt, 10});

    std::vector<Row> emptyTimes = RandomWalk(3000, 0, 9);
    // Rows 100, 350, 600 and so on lose their time. Row 700 is not among them, so the infinite
    // stamp below makes a gap of its own.
    for (std::size_t i = 100; i < emptyTimes.size(); i += 250) emptyTimes[i].time.reset();
    emptyTimes[700].time = kInf;
    cases.push_back({"EmptyAndInfiniteTimeStamps", emptyTimes, kStart, SecondsAfterStart(15000), 30,
                     -150, 150, std::nullopt, 10});

    // A plain table: two tags' rows interleaved, as different ValueIDs.
    // Values jump, so that a missing segment at the window's edges shows.
    std::mt19937 random(10);
    std::uniform_real_distribution<double> anywhere(-150, 150);
    std::vector<Row> plain = Series(6000, 5, [&](std::size_t i) -> std::optional<double> {
        // Rows 17, 1017 and so on up to 5017 are empty. Of these, 1017 and 4017 divide by 3 and so
        // belong to key 7; the other four belong to key 9.
        if (i % 1000 == 17) return std::nullopt;
        return anywhere(random);
    });
    // Key 7 gets every third row, one in 15 seconds, and key 9 the two rows between.
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i].key = i % 3 == 0 ? 7 : 9;
    cases.push_back(
        {"PlainTableKey7", plain, kStart, SecondsAfterStart(30000), 40, -150, 150, 7, 10});
    for (const std::int64_t key : {7, 9}) {
        cases.push_back({"PlainTableKey" + std::to_string(key) + "Zoomed", plain,
                         SecondsAfterStart(9000.5), SecondsAfterStart(21000.5), 40, -150, 150, key,
                         10});
        // Fewer rows than pixel columns: a segment into or out of the window shows.
        for (const int shift : {0, 1, 2}) {
            // A shift of 15 seconds is one full turn of the key pattern. The 120-second window
            // holds 24 rows, 8 of key 7 and 16 of key 9, against 40 pixel columns.
            const double begin = 1000.5 + 15 * shift;
            cases.push_back(
                {"PlainTableKey" + std::to_string(key) + "Sparse" + std::to_string(shift), plain,
                 SecondsAfterStart(begin), SecondsAfterStart(begin + 120), 40, -150, 150, key, 1});
        }
    }
    return cases;
}

class DecimationTest : public ::testing::TestWithParam<DecimationCase> {};

TEST_P(DecimationTest, LightsTheSamePixelsAsEveryPoint) {
    const DecimationCase& c = GetParam();
    const auto table = TableOf(c.rows);
    const ColumnBlocks<double> times = table->NumberBlocks(1);
    const ColumnBlocks<double> values = table->NumberBlocks(2);
    const ColumnBlocks<std::int64_t> keys = table->IntegerBlocks(0);
    const PixelColumns columns(c.begin, c.end, c.pixels);

    std::vector<PlotPoint> decimated;
    // The job holds pointers to these local columns and to the output, so they must live until
    // Decimate returns. Without a key the keys pointer is null and the 0 is a mere filler.
    const DecimationJob job{{&values, c.key ? &keys : nullptr, c.key.value_or(0)}, &decimated};
    Decimate(times, InspectTimes(times), columns, std::span(&job, 1));

    // Both bitmaps get the same columns, height and axis, which the comparison requires.
    Raster full(columns, 40, c.low, c.high);
    full.Draw(EveryPoint(c.rows, c.key));
    Raster drawn(columns, 40, c.low, c.high);
    drawn.Draw(decimated);
    EXPECT_TRUE(drawn == full) << full.Count() << " pixels for every point, " << drawn.Count()
                               << " for the decimated line";

    // A few points per pixel column, and a few more around each gap.
    double gaps = 0;
    for (const PlotPoint& p : decimated) gaps += p.IsGap();
    // For 60 columns at 10 points each and 20 gaps, the limit is 600 + 4 + 80 = 684 points, gaps
    // not counted.
    EXPECT_LE(static_cast<double>(decimated.size()) - gaps,
              c.maxPointsPerColumn * c.pixels + 4 + 4 * gaps)
        << decimated.size() << " points, " << gaps << " gaps";
    if (!decimated.empty()) {
        // A gap parts two runs, so one at either end of the output would part nothing.
        EXPECT_FALSE(decimated.front().IsGap());
        EXPECT_FALSE(decimated.back().IsGap());
    }

    // Other processors run the loops of two lanes: the same points, row for row.
    std::vector<PlotPoint> narrow;
    const DecimationJob narrowJob{job.series, &narrow};
    // The setting outlasts the call. It is taken back before the assertions, because a failed
    // ASSERT leaves the test and later tests would then run with narrow lanes.
    KeepToNarrowLanes(true);
    Decimate(times, InspectTimes(times), columns, std::span(&narrowJob, 1));
    KeepToNarrowLanes(false);
    // The loop below indexes both vectors by the same i, so a difference in length must stop the
    // test first.
    ASSERT_EQ(narrow.size(), decimated.size());
    for (std::size_t i = 0; i < narrow.size(); ++i) {
        // Two gaps match by IsGap alone, since a NaN in their fields would not compare equal to
        // itself.
        EXPECT_TRUE(narrow[i].IsGap() ? decimated[i].IsGap()
                                      : narrow[i].time == decimated[i].time &&
                                            narrow[i].value == decimated[i].value)
            << "point " << i;
    }
}

// Cases() runs when the tests are registered, and each case stays available as the test's
// parameter.
INSTANTIATE_TEST_SUITE_P(Tables, DecimationTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// Lines without a key share one pass; each must come out as it would alone.
TEST(Decimation, LinesOfOnePassComeOutAsEachAlone) {
    auto table = std::make_unique<ClientDataSet>();
    table->AddDefinition("Timestamp", FieldType::DateTime);
    table->AddDefinition("A", FieldType::Float);
    table->AddDefinition("B", FieldType::Float);
    table->CreateDataSet();
    std::mt19937 random(11);
    std::uniform_real_distribution<double> share(0, 1);
    for (int i = 0; i < 12000; ++i) {
        table->Append();
        table->SetDateTime(0, kStart + i * 5 * kSecond);
        // About one row in a hundred stays empty in A but none in B, so a gap of A that leaked
        // into B during the shared pass would show.
        if (share(random) > 0.01) table->SetFloat(1, share(random));
        table->SetFloat(2, std::cos(i * 0.001));
    }
    const auto times = table->NumberBlocks(0);
    const auto a = table->NumberBlocks(1);
    const auto b = table->NumberBlocks(2);
    const TimeOrder order = InspectTimes(times);
    // The 12,000 rows span about 0.69 days, so rows lie on both sides of this window.
    const PixelColumns columns(kStart + 0.1, kStart + 0.5, 80);

    std::vector<PlotPoint> both[2], alone[2];
    // Naming just the value column leaves both jobs without a key.
    const DecimationJob jobs[] = {{{&a}, &both[0]}, {{&b}, &both[1]}};
    Decimate(times, order, columns, jobs);
    for (int i = 0; i < 2; ++i) {
        const DecimationJob job{{i == 0 ? &a : &b}, &alone[i]};
        Decimate(times, order, columns, std::span(&job, 1));
        ASSERT_EQ(both[i].size(), alone[i].size()) << i;
        for (std::size_t k = 0; k < both[i].size(); ++k) {
            EXPECT_TRUE(
                (both[i][k].IsGap() && alone[i][k].IsGap()) ||
                (both[i][k].time == alone[i][k].time && both[i][k].value == alone[i][k].value))
                << i << " " << k;
        }
    }
}

TEST(Decimation, RefusesAnEmptyOrEndlessTimeAxis) {
    EXPECT_THROW(PixelColumns(1, 1, 10), std::invalid_argument);
    EXPECT_THROW(PixelColumns(2, 1, 10), std::invalid_argument);
    EXPECT_THROW(PixelColumns(0, kInf, 10), std::invalid_argument);
    EXPECT_THROW(PixelColumns(0, kNaN, 10), std::invalid_argument);
    EXPECT_THROW(PixelColumns(0, 1, 0), std::invalid_argument);
    // This is the smallest positive double: the span is not empty, but it cannot be divided among
    // 1000 columns.
    EXPECT_THROW(PixelColumns(0, 4.9e-324, 1000), std::invalid_argument);
    // Each column is 2 wide and includes its left border, so 1.99 falls in column 0 and 2 in
    // column 1. The end, 10, still counts to the last column, 4, rather than opening a new one.
    const PixelColumns columns(0, 10, 5);
    EXPECT_EQ(columns.Of(-0.1), PixelColumns::kLeft);
    EXPECT_EQ(columns.Of(0), 0);
    EXPECT_EQ(columns.Of(1.99), 0);
    EXPECT_EQ(columns.Of(2), 1);
    EXPECT_EQ(columns.Of(10), 4);
    EXPECT_EQ(columns.Of(10.01), columns.Right());
}

TEST(Decimation, InspectTimesTellsOrderAndSpan) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
        bool ascending;
        double first, last;
    };
    // Equal stamps still count as ascending, but an empty or infinite stamp does not. First and
    // last are the smallest and largest finite times, not those of the outer rows: for 1, 3, 2 the
    // last is 3.
    const Case cases[] = {
        {"Ascending with ties", {{1.0, 0.0}, {2.0, 0.0}, {2.0, 0.0}, {5.0, 0.0}}, true, 1, 5},
        {"One step back", {{1.0, 0.0}, {3.0, 0.0}, {2.0, 0.0}}, false, 1, 3},
        {"An empty time stamp", {{1.0, 0.0}, {std::nullopt, 0.0}, {2.0, 0.0}}, false, 1, 2},
        {"An infinite time stamp", {{1.0, 0.0}, {kInf, 0.0}}, false, 1, 1},
        {"No rows", {}, true, kNaN, kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto table = TableOf(c.rows);
        const TimeOrder order = InspectTimes(table->NumberBlocks(1));
        EXPECT_EQ(order.ascending, c.ascending);
        // NaN does not equal itself, so the table without rows needs its own check.
        if (std::isnan(c.first)) {
            EXPECT_TRUE(std::isnan(order.first) && std::isnan(order.last));
        } else {
            EXPECT_EQ(order.first, c.first);
            EXPECT_EQ(order.last, c.last);
        }
    }
}

TEST(Decimation, FiniteRangeSkipsWhatCannotBeDrawn) {
    // The 100 has no time and must not raise the upper end. The 50 belongs to key 2, so the high
    // is 50 over all rows and 3 for key 1.
    const auto table = TableOf({{1.0, 3.0, 1},
                                {2.0, kInf, 1},
                                {3.0, -kInf, 1},
                                {4.0, kNaN, 1},
                                {5.0, std::nullopt, 1},
                                {std::nullopt, 100.0, 1},
                                {6.0, -2.0, 1},
                                {7.0, 50.0, 2}});
    const auto times = table->NumberBlocks(1);
    const auto values = table->NumberBlocks(2);
    const auto keys = table->IntegerBlocks(0);
    const ValueRange all = FiniteRange(times, {&values});
    EXPECT_EQ(all.low, -2.0);
    EXPECT_EQ(all.high, 50.0);
    const ValueRange first = FiniteRange(times, {&values, &keys, 1});
    EXPECT_EQ(first.low, -2.0);
    EXPECT_EQ(first.high, 3.0);
    EXPECT_TRUE(FiniteRange(times, {&values, &keys, 3}).Empty());
}

TEST(Decimation, SampleAtReadsTheLatestRowAtOrBefore) {
    // Both tables hold the same five rows and keep 40 before 41 at the tied stamp, so one list of
    // expectations serves both.
    const std::vector<Row> ascending = {
        {1.0, 10.0, 1}, {2.0, 20.0, 2}, {3.0, std::nullopt, 1}, {4.0, 40.0, 1}, {4.0, 41.0, 1}};
    const std::vector<Row> unordered = {
        {3.0, std::nullopt, 1}, {1.0, 10.0, 1}, {4.0, 40.0, 1}, {2.0, 20.0, 2}, {4.0, 41.0, 1}};
    struct Case {
        const char* name;
        double time;
        std::optional<std::int64_t> key;
        std::optional<double> sampleTime;  // nullopt: no sample
        std::optional<double> value;
    };
    // At 2.5 the latest row is the one at 2.0, but it has key 2, so key 1 falls back to the row at
    // 1.0. An empty cell is still a sample: at 3.5 the answer is time 3.0 without a value, not the
    // older 20.
    const Case cases[] = {
        {"Before the first row", 0.5, std::nullopt, std::nullopt, std::nullopt},
        {"On a row", 2.0, std::nullopt, 2.0, 20.0},
        {"Between rows", 2.5, std::nullopt, 2.0, 20.0},
        {"An empty cell", 3.5, std::nullopt, 3.0, std::nullopt},
        {"Tied stamps: the later row", 9.0, std::nullopt, 4.0, 41.0},
        {"Only the key's rows", 2.5, 1, 1.0, 10.0},
        {"A key without rows", 9.0, 5, std::nullopt, std::nullopt},
    };
    for (const auto* rows : {&ascending, &unordered}) {
        const auto table = TableOf(*rows);
        const auto times = table->NumberBlocks(1);
        const auto values = table->NumberBlocks(2);
        const auto keys = table->IntegerBlocks(0);
        const TimeOrder order = InspectTimes(times);
        // Makes sure that the second table really is seen as unordered, so that both kinds of
        // lookup are tested.
        EXPECT_EQ(order.ascending, rows == &ascending);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (order.ascending ? ", ascending" : ", unordered"));
            const SeriesColumns series{&values, c.key ? &keys : nullptr, c.key.value_or(0)};
            const auto sample = SampleAt(times, order, series, c.time);
            ASSERT_EQ(sample.has_value(), c.sampleTime.has_value());
            if (!sample) continue;
            EXPECT_EQ(sample->time, *c.sampleTime);
            EXPECT_EQ(sample->value, c.value);
        }
    }
}

TEST(Decimation, DistinctKeysAscendingWithoutEmptyCells) {
    auto table = std::make_unique<ClientDataSet>();
    table->AddDefinition("ValueID", FieldType::Integer);
    table->CreateDataSet();
    for (const std::optional<std::int64_t> key :
         {std::optional<std::int64_t>(5), {5}, {}, {3}, {5}, {9}, {3}, {}}) {
        table->Append();
        // A row appended without a value keeps a null key, which must not turn up as a key of its
        // own.
        if (key) table->SetValue(0, Value::Integer(*key));
    }
    EXPECT_EQ(DistinctKeys(table->IntegerBlocks(0)), (std::vector<std::int64_t>{3, 5, 9}));
}

TEST(Decimation, ColumnBlocksReadTheTableInPlace) {
    auto table = std::make_unique<ClientDataSet>();
    table->AddDefinition("Timestamp", FieldType::DateTime);
    table->AddDefinition("Name", FieldType::Text, 10);
    table->CreateDataSet();
    for (int i = 0; i < 20000; ++i) {
        table->Append();
        // Rows divisible by 3 stay empty; the others hold their own row number, so a read from the
        // wrong place shows at once.
        if (i % 3) table->SetDateTime(0, i);
    }
    const auto times = table->NumberBlocks(0);
    EXPECT_EQ(times.rows, 20000u);
    // Of the sampled rows, 0 and 8193 divide by 3 and are null; the other four return their
    // number.
    for (const int row : {0, 1, 8191, 8192, 8193, 19999}) {
        EXPECT_EQ(times.IsNull(row), row % 3 == 0) << row;
        if (row % 3) {
            EXPECT_EQ(times.At(row), row);
        }
    }
    // Values within a block lie side by side as plain doubles, so a loop may step through them by
    // pointer.
    EXPECT_EQ(&times.blocks[0].values[5], &times.blocks[0].values[0] + 5);
    // A text column has no numbers, a time column is no integer column, and column 2 does not
    // exist; each request must throw.
    EXPECT_THROW(table->NumberBlocks(1), EDatabaseError);
    EXPECT_THROW(table->IntegerBlocks(0), EDatabaseError);
    EXPECT_THROW(table->NumberBlocks(2), EDatabaseError);
}

}  // namespace
}  // namespace verlanto
