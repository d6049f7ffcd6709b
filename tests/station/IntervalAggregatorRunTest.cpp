// A run of values handed over at once (AddRun) must give, bit for bit, the rows that the
// same values give one by one (Add): the run's way takes each interval's values together
// and skips what the aggregate does not read, so it is checked against the plain way on
// archives made to hit its corners.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "aggregate/Aggregate.h"
#include "platform/Lanes.h"

namespace verlanto {
namespace {

constexpr std::int64_t kBegin = std::int64_t(45000) * 86400000;  // a midnight, in ms
constexpr double kNull = std::numeric_limits<double>::quiet_NaN();

struct Values {
    std::vector<double> times, values;
};

// An archive of `count` values from `kBegin - 30 s` on: steps of 0 (a duplicate stamp),
// 1 ms or a few seconds (some landing on the intervals' edges), nulls, zeros of both
// signs, runs of equal values.
Values MakeArchive(unsigned seed, std::size_t count, std::int64_t stepMs) {
    std::mt19937 random(seed);
    Values out;
    std::int64_t ms = kBegin - 30000;
    double value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        switch (random() % 8) {
            case 0:
                break;  // the same stamp again
            case 1:
                ms += 1;
                break;
            case 2:
                ms = (ms / stepMs + 1) * stepMs;  // onto the next edge
                break;
            default:
                ms += 500 + std::int64_t(random() % 9000);
        }
        switch (random() % 10) {
            case 0:
                value = kNull;
                break;
            case 1:
                value = (random() % 2) ? 0.0 : -0.0;
                break;
            case 2:
                break;  // as before
            default:
                value = double(std::int64_t(random() % 2001) - 1000) / 7.0;
        }
        out.times.push_back(OleFromMilliseconds(ms));
        out.values.push_back(value);
    }
    return out;
}

bool SameBits(const std::vector<AggregateRow>& a, const std::vector<AggregateRow>& b,
              std::string& why) {
    if (a.size() != b.size()) {
        why = std::to_string(a.size()) + " rows, expected " + std::to_string(b.size());
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::bit_cast<std::uint64_t>(a[i].time) != std::bit_cast<std::uint64_t>(b[i].time) ||
            std::bit_cast<std::uint64_t>(a[i].value) != std::bit_cast<std::uint64_t>(b[i].value) ||
            a[i].quality != b[i].quality || a[i].flags != b[i].flags) {
            why = "row " + std::to_string(i) + ": value " + std::to_string(a[i].value) +
                  " quality " + std::to_string(a[i].quality) + ", expected " +
                  std::to_string(b[i].value) + " quality " + std::to_string(b[i].quality);
            return false;
        }
    }
    return true;
}

// Each test runs with the loops of this processor's widest lanes and with those of two
// lanes, which other processors run.
class IntervalAggregatorRun : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override { KeepToNarrowLanes(GetParam()); }
    void TearDown() override { KeepToNarrowLanes(false); }
};

TEST_P(IntervalAggregatorRun, GivesTheRowsOfTheValuesOneByOne) {
    struct Case {
        const char* name;
        std::size_t count;
        std::int64_t stepSeconds;
        std::int64_t beginOffsetMs, endOffsetMs;  // the range, from kBegin
        std::size_t pieces;                       // the run handed over in this many parts
    };
    const Case cases[] = {
        {"minutes, one run", 4000, 60, 0, 3600000, 1},
        {"minutes, in parts that split stamps", 4000, 60, 0, 3600000, 37},
        {"range starting and ending inside the values", 4000, 60, 1234, 1800017, 5},
        {"steps of one second, most intervals empty", 600, 1, -20000, 600000, 3},
        {"one interval for everything", 2000, 86400, -60000, 86400000, 2},
        {"a few values", 5, 60, 0, 600000, 1},
    };
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 6; ++seed) {
            const Values archive = MakeArchive(seed, c.count, c.stepSeconds * 1000);
            for (const Aggregate aggregate : kEveryAggregate) {
                SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed) + ", " +
                             AggregateName(aggregate));
                const TimeStep step{c.stepSeconds, aggregate};
                const std::int64_t begin = kBegin + c.beginOffsetMs, end = kBegin + c.endOffsetMs;
                IntervalAggregator oneByOne(step, begin, end), run(step, begin, end);
                for (std::size_t i = 0; i < archive.times.size(); ++i) {
                    oneByOne.Add(archive.times[i], archive.values[i], 192, 3);
                }
                oneByOne.Finish();
                const std::size_t n = archive.times.size();
                std::size_t from = 0;
                for (std::size_t part = 1; part <= c.pieces; ++part) {
                    const std::size_t to = part == c.pieces ? n : n * part / c.pieces;
                    run.AddRun(archive.times.data() + from, archive.values.data() + from, to - from,
                               192, 3);
                    from = to;
                }
                run.Finish();
                std::string why;
                EXPECT_TRUE(SameBits(run.Rows(), oneByOne.Rows(), why)) << why;
            }
        }
    }
}

// Values logged at a steady rate, which the run's way takes several at a time, with one
// kind of irregular value now and then; handed over with and without the stamps in
// milliseconds beside them.
TEST_P(IntervalAggregatorRun, SteadyValuesWithAnIrregularOneNowAndThen) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::size_t every;  // every so many values one is changed (0: none)
        // Changes value i (and its stamp, from the stamp before).
        void (*change)(std::vector<double>& times, std::vector<double>& values, std::size_t i);
    };
    const Case cases[] = {
        {"steady", 0, nullptr},
        {"a null", 7,
         [](std::vector<double>&, std::vector<double>& v, std::size_t i) { v[i] = kNull; }},
        {"a stamp twice", 11,
         [](std::vector<double>& t, std::vector<double>&, std::size_t i) { t[i] = t[i - 1]; }},
        {"stamps less than a millisecond apart", 13,
         [](std::vector<double>& t, std::vector<double>&, std::size_t i) {
             t[i] = std::nextafter(t[i - 1], kInf);
         }},
        {"infinite values", 17,
         [](std::vector<double>&, std::vector<double>& v, std::size_t i) {
             v[i] = (i / 17) % 2 ? kInf : -kInf;
         }},
        {"zeros of both signs", 5,
         [](std::vector<double>&, std::vector<double>& v, std::size_t i) {
             v[i] = (i / 5) % 2 ? 0.0 : -0.0;
         }},
    };
    for (const Case& c : cases) {
        std::vector<double> times, values;
        for (std::size_t i = 0; i < 3000; ++i) {
            times.push_back(OleFromMilliseconds(kBegin - 20000 + std::int64_t(i) * 10000));
            values.push_back(double(std::int64_t(i * 37 % 101) - 50) / 3.0);
            if (c.every != 0 && i > 0 && i % c.every == 0) c.change(times, values, i);
        }
        std::vector<double> stampsMs;
        for (const double t : times) stampsMs.push_back(MillisecondsOf(t));
        // (Intervals of 7 values, and of 360, and the irregular values at prime distances:
        // they land at every place of the values taken together.)
        for (const std::int64_t seconds : {70, 3600}) {
            for (const std::int64_t y : {1, 2, 3, 4, 5, 6, 7, 257, 258, 259, 260, 261, 262, 263}) {
                const TimeStep step{seconds, *AggregateFromNumber(y)};
                SCOPED_TRACE(std::string(c.name) + ", intervals of " + std::to_string(seconds) +
                             " s, " + AggregateName(step.aggregate));
                const std::int64_t end = kBegin + 8 * 3600000;
                IntervalAggregator oneByOne(step, kBegin, end);
                for (std::size_t i = 0; i < times.size(); ++i) {
                    oneByOne.Add(times[i], values[i], 192, 0);
                }
                oneByOne.Finish();
                for (const bool withStamps : {false, true}) {
                    IntervalAggregator run(step, kBegin, end);
                    run.AddRun(times.data(), values.data(), times.size(), 192, 0,
                               withStamps ? stampsMs.data() : nullptr);
                    run.Finish();
                    std::string why;
                    EXPECT_TRUE(SameBits(run.Rows(), oneByOne.Rows(), why))
                        << (withStamps ? "with the stamps in ms: " : "") << why;
                }
            }
        }
    }
}

// Parts of a run with their own Quality and Flags, and single values in between, as an
// export feeds a tag's values database after database.
TEST_P(IntervalAggregatorRun, RunsAndSingleValuesMixed) {
    const Values archive = MakeArchive(11, 3000, 60000);
    for (const std::int64_t y : {1, 2, 3, 4, 5, 6, 7, 257, 258, 259, 260, 261, 262, 263}) {
        const Aggregate aggregate = *AggregateFromNumber(y);
        SCOPED_TRACE(AggregateName(aggregate));
        const TimeStep step{60, aggregate};
        IntervalAggregator oneByOne(step, kBegin, kBegin + 3600000);
        IntervalAggregator mixed(step, kBegin, kBegin + 3600000);
        const std::size_t n = archive.times.size();
        for (std::size_t i = 0; i < n; ++i) {
            oneByOne.Add(archive.times[i], archive.values[i], std::int64_t(i / 250), 0);
        }
        oneByOne.Finish();
        for (std::size_t from = 0; from < n;) {
            const std::size_t to = std::min(n, (from / 250 + 1) * 250);
            if ((from / 250) % 3 == 2) {
                for (std::size_t i = from; i < to; ++i) {
                    mixed.Add(archive.times[i], archive.values[i], std::int64_t(i / 250), 0);
                }
            } else {
                mixed.AddRun(archive.times.data() + from, archive.values.data() + from, to - from,
                             std::int64_t(from / 250), 0);
            }
            from = to;
        }
        mixed.Finish();
        std::string why;
        EXPECT_TRUE(SameBits(mixed.Rows(), oneByOne.Rows(), why)) << why;
    }
}

// With interpolation every interval between the first and the last value has a row: a
// line over more intervals than the aggregator may hold is refused, before the rows are
// made, whichever way the values come.
TEST_P(IntervalAggregatorRun, RefusesALineOfMoreRowsThanItMayHold) {
    struct Case {
        const char* name;
        std::int64_t lastSecond;  // values at 0 s and here, intervals of 1 s
        bool refused;
    };
    const Case cases[] = {
        {"as many intervals as rows allowed", 4, false},
        {"one interval more", 5, true},
        {"years of seconds", 400LL * 86400 * 366, true},
    };
    for (const Case& c : cases) {
        for (const bool asRun : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (asRun ? ", as a run" : ", one by one"));
            IntervalAggregator aggregator({1, Aggregate::AvgInterpolated}, kBegin,
                                          kBegin + c.lastSecond * 1000 + 500, 5);
            const double times[] = {OleFromMilliseconds(kBegin),
                                    OleFromMilliseconds(kBegin + c.lastSecond * 1000)};
            const double values[] = {1, 2};
            const auto feed = [&] {
                if (asRun) {
                    aggregator.AddRun(times, values, 2, 192, 0);
                } else {
                    aggregator.Add(times[0], values[0], 192, 0);
                    aggregator.Add(times[1], values[1], 192, 0);
                }
                aggregator.Finish();
            };
            if (c.refused) {
                EXPECT_THROW(feed(), TooManyIntervals);
                EXPECT_LE(aggregator.Rows().size(), 5u);
            } else {
                feed();
                EXPECT_EQ(aggregator.Rows().size(), std::size_t(c.lastSecond + 1));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lanes, IntervalAggregatorRun, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("two") : std::string("widest");
                         });

}  // namespace
}  // namespace verlanto
