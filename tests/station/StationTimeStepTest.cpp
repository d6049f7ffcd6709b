// The archive provider's SQL clause and time step, against references written here
// plainly from the rows of the plain request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>

#include "datasource/OleDateTime.h"
#include "station/StationRequest.h"
#include "tests/station/StationTesting.h"

namespace verlanto::test {
namespace {

constexpr std::int64_t kDay = 86400000;

// Milliseconds on the scale that OleDateFromMilliseconds takes. The text must be a valid time, as
// the parts are read without a check.
std::int64_t MsOf(const std::string& text) {
    const auto p = ParseIsoDateTime(text);
    return DaysFromCivil(p->year, p->month, p->day) * kDay +
           ((p->hour * 60 + p->minute) * 60 + p->second) * 1000 + p->millisecond;
}

const std::int64_t kBase = MsOf("2024-03-11 10:00:00");

// One stored row, its time given as an offset from kBase. An empty value is written as a null and
// still has its quality and flags.
struct Written {
    std::int64_t offsetMs;
    std::optional<double> value;
    std::int64_t quality = 0, flags = 0;
};

// Tag 1: gaps, nulls, duplicate stamps, values on interval edges; tag 2: a single value;
// tag 3: values on every minute, two on some; tag 4: nothing. Written in time order.
const std::map<int, std::vector<Written>> kTags = {
    {1,
     {{0, 1.0, 192, 1},
      {10000, std::nullopt, 8, 0},
      {10000, 5.0, 64, 2},
      {30000, 3.0},
      {30000, 7.0},
      {60000, 2.0, 192, 0},
      {250000, 10.0, 1, 1},
      {299999, -4.0},
      {300000, std::nullopt, 3, 3},
      {420000, 6.0, 192, 0},
      {479000, -1.5, 192, 4}}},
    {2, {{95000, 42.0, 7, 7}}},
    {3,
     {{0, 0.0},
      {60000, 60.0},
      {120000, 10.0},
      {120000, 30.0},
      {180000, -20.0},
      {240000, 0.25},
      {300000, 5.0},
      {360000, 5.0},
      {420000, 100.0},
      {480000, 1.0}}},
};

// Writes the rows of kTags into one database before each test. Tag 4 is added as a tag but has no
// rows, which gives the tests a tag that exists and answers nothing.
class StationTimeStep : public StationTest {
  protected:
    void SetUp() override {
        StationTest::SetUp();
        auto writer = Station().CreateArchiveDatabase(kDb);
        for (int tag = 1; tag <= 4; ++tag) writer->AddTag(tag, "Tag_" + std::to_string(tag));
        std::vector<std::tuple<std::int64_t, int, Written>> rows;
        for (const auto& [tag, written] : kTags) {
            for (const auto& w : written) rows.emplace_back(w.offsetMs, tag, w);
        }
        // The table is grouped by tag while the rows go in by time, so they are merged first. The
        // sort must be stable: tag 1 has 3 and then 7 at 30 s, and First, Last and the
        // interpolated line depend on which of them comes later.
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            return std::get<0>(a) < std::get<0>(b);
        });
        for (const auto& [offset, tag, w] : rows) {
            writer->AddRow(tag, OleDateFromMilliseconds(kBase + offset), w.value, w.quality,
                           w.flags);
        }
        writer->Finish();
    }
    static constexpr const char* kDb = "AR_T";
};

// Goes through the OLE date and back, so the text shows the time as a stored row would carry it,
// to the millisecond.
std::string Time(std::int64_t ms) {
    const DateTimeParts p = DecodeOleDate(OleDateFromMilliseconds(ms));
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day,
                  p.hour, p.minute, p.second, p.millisecond);
    return text;
}

// Begins with a comma, so it goes straight after the tag number in a request. Both times are
// quoted.
std::string Range(std::int64_t beginMs, std::int64_t endMs) {
    return ",'" + Time(beginMs) + "','" + Time(endMs) + "'";
}

// The reference: the 14 aggregates over rows of one tag, as their definition reads.
std::vector<ArchiveRow> ReferenceAggregate(const std::vector<ArchiveRow>& raw, std::int64_t valueId,
                                           std::int64_t beginMs, std::int64_t endMs,
                                           std::int64_t stepSeconds, int aggregate) {
    const std::int64_t step = stepSeconds * 1000;
    // The number of intervals, rounded up so that a shorter one closes the range: 480 s in steps
    // of 45 s gives 11, the last being 30 s long. With begin equal to end the division gives 0,
    // and the one interval left is a single moment.
    const std::int64_t n = std::max<std::int64_t>(1, (endMs - beginMs + step - 1) / step);
    // Nulls are dropped before anything else, so they count in no aggregate, and their quality and
    // flags are not taken over either.
    std::vector<ArchiveRow> valued;
    for (const auto& row : raw) {
        if (row.value) valued.push_back(row);
    }
    // Searches from the last interval back, so a row on an edge belongs to the interval that
    // begins there. The last interval has no upper limit here: with 60 s steps over 480 s, a value
    // at exactly 480 s falls into interval 7. A time before the begin gives -1. The edges are
    // compared as OLE dates, the form the rows carry.
    const auto intervalOf = [&](double t) {
        for (std::int64_t k = n - 1; k >= 0; --k) {
            if (OleDateFromMilliseconds(beginMs + k * step) <= t) return k;
        }
        return std::int64_t(-1);
    };
    // The line: through the last value of each stamp, in milliseconds.
    std::vector<std::pair<double, double>> points;
    for (const auto& row : valued) {
        // Rounding brings the OLE date back to whole milliseconds, so equal stamps compare equal
        // and the points share a scale with beginMs, against which they are clipped below.
        const double ms = std::round(row.time * double(kDay));
        // A line can have only one value at a time, so a later row of the same stamp replaces the
        // earlier one. Tag 3 has 10 and then 30 at 120 s, and the line passes through 30.
        if (!points.empty() && points.back().first == ms) {
            points.back().second = *row.value;
        } else {
            points.emplace_back(ms, *row.value);
        }
    }
    // The value of the line at a time between the first and the last point; callers clip to that
    // span first. With a single point there is no segment to search, and the value of that point
    // is returned. There must be at least one point.
    const auto line = [&](double ms) {
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            const auto [t0, v0] = points[i];
            const auto [t1, v1] = points[i + 1];
            if (t0 <= ms && ms <= t1) return ms == t0 ? v0 : v0 + (v1 - v0) * (ms - t0) / (t1 - t0);
        }
        return points.back().second;
    };
    // Aggregates 257 to 263 are 1 to 7 taken on the line, so subtracting 256 lets both branches
    // index their lists in the same order: first, last, minimum, maximum, average, sum, count.
    const bool interpolated = aggregate >= 257;
    const int kind = interpolated ? aggregate - 256 : aggregate;
    std::vector<ArchiveRow> result;
    for (std::int64_t k = 0; k < n; ++k) {
        const std::int64_t s = beginMs + k * step;
        // The last interval stops at the end of the range, which shortens the stretch over which
        // the line is averaged.
        const std::int64_t e = std::min(s + step, endMs);
        std::vector<ArchiveRow> inside;
        for (const auto& row : valued) {
            if (intervalOf(row.time) == k) inside.push_back(row);
        }
        ArchiveRow out;
        out.valueId = valueId;
        out.time = OleDateFromMilliseconds(s);
        // Quality and flags come from the first valued row of the interval. An interpolated
        // interval without rows keeps 0 for both.
        if (!inside.empty()) {
            out.quality = inside.front().quality;
            out.flags = inside.front().flags;
        }
        double sum = 0, min = 0, max = 0;
        for (std::size_t i = 0; i < inside.size(); ++i) {
            const double v = *inside[i].value;
            sum += v;
            min = i == 0 ? v : std::min(min, v);
            max = i == 0 ? v : std::max(max, v);
        }
        if (!interpolated) {
            // A plain aggregate gives no row for an interval without values. The check has to come
            // before the list below, which dereferences the first and last row.
            if (inside.empty()) continue;
            const double values[] = {*inside.front().value,
                                     *inside.back().value,
                                     min,
                                     max,
                                     sum / double(inside.size()),
                                     sum,
                                     double(inside.size())};
            out.value = values[kind - 1];
        } else {
            // The line is not extended past the data: there are rows only from the interval of the
            // first value to that of the last. Tag 2 has its single value at 95 s, so 60 s steps
            // from 10:00 give one row, for minute 1. The test for no values comes first because
            // front() and back() need one.
            if (valued.empty() || k < intervalOf(valued.front().time) ||
                k > intervalOf(valued.back().time)) {
                continue;
            }
            // Within the first and last of those intervals the line covers only a part, so the
            // interval is clipped to the points. For tag 2 both limits become 95 s.
            const double lo = std::max(double(s), points.front().first);
            const double hi = std::min(double(e), points.back().first);
            double area = 0;
            // The interval is cut at every point strictly inside it, so the line is straight
            // between two cuts and a trapezoid gives its area exactly. Minute 0 of tag 1 runs 1,
            // 5, 7, 2 at 0, 10, 30 and 60 s: 10 x 3 + 20 x 6 + 30 x 4.5 is 285, and over 60 s the
            // mean is 4.75.
            std::vector<double> cuts = {lo};
            for (const auto& [t, v] : points) {
                if (t > lo && t < hi) cuts.push_back(t);
            }
            cuts.push_back(hi);
            for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
                area += (cuts[i + 1] - cuts[i]) * (line(cuts[i]) + line(cuts[i + 1])) / 2;
            }
            const double first = line(lo), last = line(hi);
            // Minimum and maximum take the line's ends as well as the rows inside, since the line
            // may enter or leave the interval at an extreme. Sum and count use the stored rows
            // alone, so both are 0 for an interval the line merely crosses. When the clipped
            // stretch has no length, the average is the line's value there, which avoids dividing
            // by 0.
            const double values[] = {
                first,
                last,
                inside.empty() ? std::min(first, last) : std::min({first, last, min}),
                inside.empty() ? std::max(first, last) : std::max({first, last, max}),
                hi > lo ? area / (hi - lo) : first,
                sum,
                double(inside.size())};
            out.value = values[kind - 1];
        }
        result.push_back(out);
    }
    return result;
}

// Everything but the value must match exactly, the time included. The size is asserted first
// because the loop indexes both lists; a failed ASSERT leaves this function only, and the calling
// test goes on.
void ExpectSameRows(const std::vector<ArchiveRow>& actual,
                    const std::vector<ArchiveRow>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(actual[i].valueId, expected[i].valueId);
        EXPECT_EQ(actual[i].time, expected[i].time);
        ASSERT_EQ(actual[i].value.has_value(), expected[i].value.has_value());
        if (actual[i].value) {
            // Averages and interpolated values may be summed in another order than in the
            // reference, so they get a relative tolerance of 1e-9, which becomes absolute for
            // values below 1.
            EXPECT_NEAR(*actual[i].value, *expected[i].value,
                        1e-9 * std::max(1.0, std::fabs(*expected[i].value)));
        }
        EXPECT_EQ(actual[i].quality, expected[i].quality);
        EXPECT_EQ(actual[i].flags, expected[i].flags);
    }
}

const int kAggregates[] = {1, 2, 3, 4, 5, 6, 7, 257, 258, 259, 260, 261, 262, 263};

// Runs each aggregate over each tag and window, 4 x 7 x 14 or 392 requests. The reference is fed
// with the provider's own plain answer, so this test judges the aggregation and not which rows the
// range selects.
TEST_F(StationTimeStep, EveryAggregateMatchesTheReference) {
    struct Window {
        const char* name;
        std::int64_t begin, end, step;  // offsets from 10:00:00 in ms; step in seconds
    };
    // Each window aims at one boundary. Steps of 7 s give 69 intervals with 4 s left for the last
    // one; 1000 s is cut to the 480 s of the range; an end at 299999 takes in the -4 of tag 1 but
    // not the null one millisecond later; and begin equal to end leaves a single moment, where
    // tags 1 and 3 have a value and tags 2 and 4 have none.
    const Window windows[] = {
        {"minutes, edges on values", 0, 480000, 60},
        {"step not dividing the range", 0, 480000, 45},
        {"one interval wider than the range", 0, 480000, 1000},
        {"short steps through the gaps", 0, 480000, 7},
        {"begin between values", -30000, 450000, 60},
        {"end inside the values", 15000, 299999, 60},
        {"begin equal to end", 60000, 60000, 60},
    };
    for (int tag = 1; tag <= 4; ++tag) {
        for (const auto& w : windows) {
            const std::string range = Range(kBase + w.begin, kBase + w.end);
            const auto raw = Request(kDb, "TAG:R," + std::to_string(tag) + range);
            for (int aggregate : kAggregates) {
                SCOPED_TRACE("tag " + std::to_string(tag) + ", " + w.name + ", aggregate " +
                             std::to_string(aggregate));
                const std::string request = "TAG:R," + std::to_string(tag) + range +
                                            ",'TIMESTEP=" + std::to_string(w.step) + "," +
                                            std::to_string(aggregate) + "'";
                ExpectSameRows(Request(kDb, request),
                               ReferenceAggregate(raw, tag, kBase + w.begin, kBase + w.end, w.step,
                                                  aggregate));
            }
        }
    }
}

TEST_F(StationTimeStep, SpotChecksOfTheDefinition) {
    // Worked by hand, so that the reference is checked too.
    const std::string range = Range(kBase, kBase + 480000);
    // Gives the values alone, so the position in a list is not the minute: minutes without a row
    // are left out. Each row must have a value, as aggregated rows do.
    const auto values = [&](int tag, const std::string& step) {
        std::vector<double> result;
        for (const auto& row : Request(kDb, "TAG:R," + std::to_string(tag) + range + "," + step)) {
            result.push_back(*row.value);
        }
        return result;
    };
    // Minute 0 holds 1, 5, 3, 7 (a null skipped); minute 1 holds 2; minutes 2, 3 none;
    // minute 4 holds 10 and -4; minute 5 a null alone; minute 7 holds 6 and -1.5.
    EXPECT_EQ(values(1, "'TIMESTEP=60,5'"), (std::vector<double>{4, 2, 3, 2.25}));
    // Minutes 0, 1, 4 and 7 are the ones with values, so four rows come back for eight minutes.
    // Their averages above are 16 / 4, 2 / 1, 6 / 2 and 4.5 / 2.
    EXPECT_EQ(values(1, "'TIMESTEP=60,7'"), (std::vector<double>{4, 1, 2, 2}));
    EXPECT_EQ(values(2, "'TIMESTEP=60,257'"), (std::vector<double>{42}));
    // Tag 3 on every minute: the line's start of each minute, through the later of the
    // two values at 10:02 (30).
    EXPECT_EQ(values(3, "'TIMESTEP=60,257'"),
              (std::vector<double>{0, 60, 30, -20, 0.25, 5, 5, 100}));
    // 10:07 to 10:08: from 100 down to 1, its mean half-way; 1 at the end is inside.
    EXPECT_EQ(values(3, "'TIMESTEP=60,261'").back(), 50.5);
    // The two are the 100 at 10:07 and the 1 at 10:08. The latter lies on the end of the range and
    // so belongs to the last interval.
    EXPECT_EQ(values(3, "'TIMESTEP=60,263'").back(), 2);
}

// 10:00 plus a span of 8 minutes must answer the same rows as the written end 10:08. The
// interpolated request gives all 8 minutes, although only four hold values, because tag 1 has
// values in the first and in the last of them.
TEST_F(StationTimeStep, SpanAsEndCountsFromTheBegin) {
    const std::string spanned = "TAG:R,1,'2024-03-11 10:00:00.000','0000-00-00 00:08:00.000'";
    EXPECT_EQ(Request(kDb, spanned), Request(kDb, "TAG:R,1" + Range(kBase, kBase + 480000)));
    EXPECT_EQ(Request(kDb, spanned + ",'TIMESTEP=60,257'").size(), 8u);
}

// A clause together with the same condition in C++, which picks the expected rows out of the plain
// answer.
struct ConditionCase {
    const char* clause;
    std::function<bool(const ArchiveRow&)> keeps;
};

// Each clause is compared with its C++ condition on tag 1, which has nulls, and on tag 3, which
// has none.
TEST_F(StationTimeStep, WhereKeepsTheRowsItsConditionHolds) {
    const double at0230 = OleDateFromMilliseconds(kBase + 150000);
    const double at0500 = OleDateFromMilliseconds(kBase + 300000);
    // A null reads as 0 here, so conditions on the value test r.value first; otherwise a null
    // would pass for a number below 2.
    const auto v = [](const ArchiveRow& r) { return r.value.value_or(0); };
    // Comparisons with a null follow SQL: the result is unknown, NOT leaves it unknown, and an
    // unknown row is dropped. So NOT RealValue > 2 does not bring the nulls back, while an OR can
    // still keep one through its other side. Columns that are not null behave as usual: Quality =
    // Flags keeps the null at 10:05, whose quality and flags are both 3.
    const ConditionCase cases[] = {
        {"WHERE RealValue > 2", [&](const ArchiveRow& r) { return r.value && v(r) > 2; }},
        {"where realvalue>=2 and realvalue<=6",
         [&](const ArchiveRow& r) { return r.value && v(r) >= 2 && v(r) <= 6; }},
        {"WHERE RealValue <> 5", [&](const ArchiveRow& r) { return r.value && v(r) != 5; }},
        {"WHERE RealValue != 5", [&](const ArchiveRow& r) { return r.value && v(r) != 5; }},
        {"WHERE RealValue = -4", [&](const ArchiveRow& r) { return r.value && v(r) == -4; }},
        {"WHERE RealValue < 1.5e0", [&](const ArchiveRow& r) { return r.value && v(r) < 1.5; }},
        {"WHERE RealValue IS NULL", [](const ArchiveRow& r) { return !r.value; }},
        {"WHERE RealValue IS NOT NULL", [](const ArchiveRow& r) { return r.value.has_value(); }},
        {"WHERE Quality IS NULL", [](const ArchiveRow&) { return false; }},
        {"WHERE NOT RealValue > 2", [&](const ArchiveRow& r) { return r.value && !(v(r) > 2); }},
        {"WHERE NOT (RealValue > 2 OR Quality = 192)",
         [&](const ArchiveRow& r) { return r.value && !(v(r) > 2) && r.quality != 192; }},
        {"WHERE RealValue > 2 OR Quality = 192",
         [&](const ArchiveRow& r) { return (r.value && v(r) > 2) || r.quality == 192; }},
        {"WHERE Quality = 192 AND (Flags = 0 OR Flags > 3)",
         [](const ArchiveRow& r) { return r.quality == 192 && (r.flags == 0 || r.flags > 3); }},
        {"WHERE RealValue BETWEEN 2 AND 7",
         [&](const ArchiveRow& r) { return r.value && v(r) >= 2 && v(r) <= 7; }},
        {"WHERE RealValue NOT BETWEEN 2 AND 7",
         [&](const ArchiveRow& r) { return r.value && (v(r) < 2 || v(r) > 7); }},
        {"WHERE 3 < RealValue", [&](const ArchiveRow& r) { return r.value && v(r) > 3; }},
        {"WHERE Quality = Flags", [](const ArchiveRow& r) { return r.quality == r.flags; }},
        {"WHERE TimeStamp >= '2024-03-11 10:02:30'",
         [&](const ArchiveRow& r) { return r.time >= at0230; }},
        {"WHERE TimeStamp < '2024-03-11 10:05:00.000'",
         [&](const ArchiveRow& r) { return r.time < at0500; }},
        {"WHERE TimeStamp BETWEEN '2024-03-11 10:02:30' AND '2024-03-11 10:05:00'",
         [&](const ArchiveRow& r) { return r.time >= at0230 && r.time <= at0500; }},
        {"WHERE ((RealValue > 0)) AND NOT NOT Quality = 0",
         [&](const ArchiveRow& r) { return r.value && v(r) > 0 && r.quality == 0; }},
    };
    // Starting one second early moves the interval edges off the full minutes. The 481 s make 9
    // intervals, the last beginning at 479 s, exactly on the final value of tag 1.
    const std::string range = Range(kBase - 1000, kBase + 480000);
    for (int tag : {1, 3}) {
        const auto raw = Request(kDb, "TAG:R," + std::to_string(tag) + range);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(tag) + ": " + c.clause);
            std::vector<ArchiveRow> expected;
            for (const auto& row : raw) {
                if (c.keeps(row)) expected.push_back(row);
            }
            // Quoted or not, alone or before a time step.
            EXPECT_EQ(Request(kDb, "TAG:R," + std::to_string(tag) + range + ",'" + c.clause + "'"),
                      expected);
            EXPECT_EQ(Request(kDb, "TAG:R," + std::to_string(tag) + range + ", " + c.clause),
                      expected);
            // The condition applies before the time step: the reference gets only the rows that
            // were kept, so the line runs straight across those left out.
            ExpectSameRows(
                Request(kDb, "TAG:R," + std::to_string(tag) + range + ",'" + c.clause +
                                 "','TIMESTEP=60,261'"),
                ReferenceAggregate(expected, tag, kBase - 1000, kBase + 480000, 60, 261));
        }
    }
}

// The comparison must be a strict ordering, as std::stable_sort requires, so equal rows compare
// false both ways.
struct OrderCase {
    const char* clause;
    std::function<bool(const ArchiveRow&, const ArchiveRow&)> before;
};

TEST_F(StationTimeStep, OrderBySortsTheAnswersRows) {
    // Nulls count as the lowest value; equal rows keep their time order.
    const auto value = [](const ArchiveRow& r) { return r.value ? *r.value : -1e300; };
    const OrderCase cases[] = {
        {"ORDER BY TimeStamp", [](const auto& a, const auto& b) { return a.time < b.time; }},
        {"ORDER BY TimeStamp DESC", [](const auto& a, const auto& b) { return a.time > b.time; }},
        {"ORDER BY RealValue", [&](const auto& a, const auto& b) { return value(a) < value(b); }},
        {"order by RealValue desc",
         [&](const auto& a, const auto& b) { return value(a) > value(b); }},
        {"ORDER BY Quality DESC, RealValue ASC",
         [&](const auto& a, const auto& b) {
             return a.quality != b.quality ? a.quality > b.quality : value(a) < value(b);
         }},
        {"ORDER BY Flags", [](const auto& a, const auto& b) { return a.flags < b.flags; }},
    };
    const std::string range = Range(kBase, kBase + 480000);
    const auto raw = Request(kDb, "TAG:R,1" + range);
    // With a time step the order applies to the aggregated rows, so the expected list is made by
    // sorting the finished answer. Aggregate 4 is the maximum.
    const auto aggregated = Request(kDb, "TAG:R,1" + range + ",'TIMESTEP=60,4'");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clause);
        auto expected = raw;
        std::stable_sort(expected.begin(), expected.end(), c.before);
        EXPECT_EQ(Request(kDb, "TAG:R,1" + range + ",'" + c.clause + "'"), expected);
        auto expectedAggregated = aggregated;
        std::stable_sort(expectedAggregated.begin(), expectedAggregated.end(), c.before);
        EXPECT_EQ(Request(kDb, "TAG:R,1" + range + ",'" + c.clause + "','TIMESTEP=60,4'"),
                  expectedAggregated);
    }
    // WHERE first, then ORDER BY.
    auto expected = raw;
    // Nulls go as well, as they fail the condition. Each row left has a value, which the next
    // comparison dereferences. What remains for tag 1 is 10, 7, 6, 5, 3 in descending order.
    std::erase_if(expected, [](const ArchiveRow& r) { return !r.value || *r.value <= 2; });
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return *a.value > *b.value; });
    EXPECT_EQ(Request(kDb, "TAG:R,1" + range + ",'WHERE RealValue > 2 ORDER BY RealValue DESC'"),
              expected);
}

// Fields added to a valid request, and a part of the message that must refuse them.
struct RefusedCase {
    const char* name;
    std::string fields;  // after the range
    const char* reason;
};

// Every text here has to be stopped by the parser, with a message that says what was expected and
// stays short and printable whatever the request holds.
TEST_F(StationTimeStep, RefusesWhatItCannotReadAndSaysWhatItExpected) {
    const std::string range = Range(kBase, kBase + 480000);
    // Positions count from 1 at the start of the clause: in WHERE RealValue = 1; the semicolon is
    // character 20. The time step is field 5 when it stands alone and field 6 after a clause. The
    // hundred parentheses and the hundred NOTs both pass the depth limit of 64, and the million
    // blanks pass the length limit of 4096 bytes.
    const RefusedCase cases[] = {
        {"not a clause", ",x", "field 5 (SQL clause) \"x\": expected WHERE or ORDER BY"},
        {"number with a time", ",'WHERE RealValue > '2024-03-11 10:00:00''",
         "a time is compared with a number"},
        {"time with a number", ",'WHERE TimeStamp > 5'", "a time is compared with a number"},
        {"time between numbers", ",'WHERE TimeStamp BETWEEN 1 AND 2'",
         "a time is compared with a number"},
        {"missing operand", ",'WHERE RealValue >'",
         "expected TimeStamp, RealValue, Quality, Flags"},
        {"missing operator", ",'WHERE RealValue 5'", "expected =, <>, <, <=, >, >=, BETWEEN or IS"},
        {"unclosed parenthesis", ",'WHERE (RealValue > 1'", "expected ')'"},
        {"unknown column", ",'WHERE Value > 1'", "expected TimeStamp, RealValue"},
        {"statement after the clause", ",'WHERE RealValue = 1; DROP TABLE ArchiveData'",
         "\";\" (position 20)"},
        {"comment", ",'WHERE RealValue = 1 -- x'", "expected"},
        {"order by something else", ",'ORDER BY Value'",
         "expected TimeStamp, RealValue, Quality or Flags after ORDER BY"},
        {"ORDER without BY", ",'ORDER TimeStamp'", "expected BY after ORDER"},
        {"WHERE after ORDER BY", ",'ORDER BY TimeStamp WHERE RealValue > 1'",
         "expected ',' or the end"},
        {"bad time", ",'WHERE TimeStamp > '2024-02-30 00:00:00''", "expected a time"},
        {"bad number", ",'WHERE RealValue > 1.2.3'", "expected a number"},
        {"unclosed clause quote", ",'WHERE RealValue > 1", "the closing quote is missing"},
        {"control character", ",'WHERE RealValue\x01 > 1'", "control character at position 16"},
        {"tabs in a bad time", ",'WHERE TimeStamp >= '2024-\t\t.250''",
         "expected a time 'yyyy-MM-dd HH:mm:ss[.fff]' at \"'2024-??.250'\""},
        {"nested too deep",
         ",'WHERE " + std::string(100, '(') + "RealValue > 1" + std::string(100, ')') + "'",
         "nests deeper than 64"},
        {"NOT nested too deep",
         ",'WHERE " +
             [] {
                 // Built in a lambda called on the spot, because std::string can repeat a
                 // character but not a word.
                 std::string nots;
                 for (int i = 0; i < 100; ++i) nots += "NOT ";
                 return nots;
             }() +
             "RealValue > 1'",
         "nests deeper than 64"},
        {"a megabyte", ",'WHERE " + std::string(1 << 20, ' ') + "RealValue > 1'",
         "longer than 4096 bytes"},
        {"zero interval", ",'TIMESTEP=0,1'",
         "field 5 (time step) \"TIMESTEP=0,1\": the time step's interval x"},
        {"negative interval", ",'TIMESTEP=-60,1'", "interval x must be a whole number"},
        {"fraction of a second", ",'TIMESTEP=1.5,1'", "interval x must be a whole number"},
        {"absurd interval", ",'TIMESTEP=99999999999,1'", "interval x must be a whole number"},
        {"aggregate 0", ",'TIMESTEP=60,0'", "aggregate y must be 1 to 7"},
        {"aggregate 8", ",'TIMESTEP=60,8'", "aggregate y must be 1 to 7"},
        {"aggregate 256", ",'TIMESTEP=60,256'", "aggregate y must be 1 to 7"},
        {"aggregate 264", ",'WHERE RealValue > 1','TIMESTEP=60,264'",
         "field 6 (time step) \"TIMESTEP=60,264\": the time step's aggregate y"},
        {"no aggregate", ",'TIMESTEP=60'", "the aggregate y after the comma is missing"},
        {"no equals sign", ",'TIMESTEP 60,1'", "'=' is missing after TIMESTEP"},
        {"unclosed time step", ",'TIMESTEP=60,1", "field 5 (time step)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string request = "TAG:R,1" + range + c.fields;
        const std::string error = ErrorOf([&] { Request(kDb, request); });
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The message opens with the request, so the reader knows which one failed before learning
        // why.
        EXPECT_TRUE(error.starts_with("Invalid archive request \"TAG:R,1,")) << error;
        // The limit matters for the clause of a megabyte, which must not be repeated in full.
        EXPECT_LT(error.size(), 600u) << error;
        // Some requests contain tabs or a control character, and the message shows a question mark
        // in their place. The cast is needed because a char may be signed, and a byte above 0x7f
        // would then be negative and count as below 0x20.
        EXPECT_FALSE(std::any_of(error.begin(), error.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        })) << error;
    }
    // Stands apart from the table because its times replace the common range instead of following
    // it.
    EXPECT_NE(ErrorOf([&] {
                  Request(kDb, "TAG:R,1,0000-00-00 00:00:00.000,0000-00-00 00:00:00.000");
              }).find("fields 3 and 4 (begin and end) may not both be zero"),
              std::string::npos);
}

// Seconds over four months with interpolation would be ten million rows and more: the
// request is refused naming its time step, and the next one is answered.
TEST_F(StationTimeStep, RefusesALineOfTooManyIntervals) {
    // 120 days are 10368000000 ms, more than 32 bits hold, so the product is formed in 64 bits. At
    // one second per interval that is 10368000 rows, just over the limit of 10000000.
    const std::int64_t last = kBase + std::int64_t(120) * 86400000;
    {
        // Two values at the ends of the range are enough: interpolation answers every interval
        // between the first and the last value, so the size of the answer depends on the step and
        // not on the stored rows. The block ends the writer's life before the first request.
        auto writer = Station().CreateArchiveDatabase("AR_LONG");
        writer->AddTag(1, "Tag_1");
        writer->AddRow(1, OleDateFromMilliseconds(kBase), 1.0, 0, 0);
        writer->AddRow(1, OleDateFromMilliseconds(last), 2.0, 0, 0);
        writer->Finish();
    }
    const std::string range = Range(kBase, last);
    const std::string error =
        ErrorOf([&] { Request("AR_LONG", "TAG:R,1" + range + ",'TIMESTEP=1,261'"); });
    EXPECT_NE(error.find("field 5 (time step) \"TIMESTEP=1,261\""), std::string::npos) << error;
    EXPECT_NE(error.find("more than 10000000 rows"), std::string::npos) << error;
    // An hourly step over the same range gives 120 x 24 or 2880 rows. The value at the very end
    // belongs to the last hour and adds no interval of its own.
    EXPECT_EQ(Request("AR_LONG", "TAG:R,1" + range + ",'TIMESTEP=3600,261'").size(),
              std::size_t(120 * 24));
}

// Compares the station's files byte for byte before and after clauses that carry SQL of their own,
// so a dropped table or a changed row would show.
TEST_F(StationTimeStep, AClauseNeverReachesTheDatabase) {
    const auto before = Snapshot(Root());
    const std::string range = Range(kBase, kBase + 480000);
    // The three clauses put foreign SQL in different places: a second statement after a complete
    // condition, a closing parenthesis followed by a comment, and a subquery in place of a column.
    for (const char* clause : {"'WHERE RealValue = 1; DROP TABLE ArchiveData'",
                               "'WHERE RealValue = 1 OR 1=1) --'", "'ORDER BY (SELECT 1)'"}) {
        EXPECT_NE(ErrorOf([&] { Request(kDb, "TAG:R,1" + range + "," + clause); }), "");
    }
    EXPECT_EQ(Snapshot(Root()), before);
    // The range covers all offsets of tag 1, the last being 479 s, so the plain request must still
    // return each of its 11 rows, nulls included.
    EXPECT_EQ(Request(kDb, "TAG:R,1" + range).size(), kTags.at(1).size());
}

}  // namespace
}  // namespace verlanto::test
