// The trend's time axis: steps from milliseconds to years, labels in the user's regional
// formats (C and German), and the local clock across a change to summer time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "datasource/OleDateTime.h"
#include "platform/Regional.h"
#include "trend/TimeTicks.h"
#include "viewer/DisplayFormatter.h"

namespace verlanto {
namespace {

using Labels = std::vector<std::string>;

// Central European time as a rule, so that no time-zone database is needed.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

// Sets TZ for the life of the object.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        // The value is copied into a string at once, because the pointer from getenv may no longer
        // be valid after the setenv below.
        if (const char* old = std::getenv("TZ")) previous_ = old;
        setenv("TZ", zone, 1);
        // The C library's local time functions may go on using the former zone until tzset reads
        // TZ again.
        tzset();
    }
    ~ScopedTimeZone() {
        // TZ goes back to its earlier state: a variable that did not exist before is removed, so
        // that later tests see the machine's own zone.
        if (previous_) {
            setenv("TZ", previous_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // A copy would restore TZ a second time when destroyed, possibly while another zone is meant
    // to be in force.
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    std::optional<std::string> previous_;
};

// Gives the moment as an OLE date, a double counting days, so an hour is 1/24. Parts left out are
// zero: At(2024, 3, 12) is midnight. No zone enters here; the tests use the result as UTC, for the
// local clock too.
double At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
          int millisecond = 0) {
    return EncodeOleDate({year, month, day, hour, minute, second, millisecond});
}

// The name is more than a trace text: the tick test compares it with "C" to choose which expected
// labels apply.
struct Regional {
    const char* name;
    RegionalSettings settings;
};
// The order matters: the ClockText test takes entry 0 as the C formats and entry 1 as the German
// ones.
const Regional kRegionals[] = {
    {"C", RegionalSettings{}},
    {"German", {"dd.MM.yyyy", "HH:mm:ss", ":", ".", ","}},
};

// One range and the axis expected for it. Entry i of times belongs to entry i of both label lists;
// the times are given once because regional formats change only the text. They are UTC even under
// AxisClock::Local.
struct TickCase {
    const char* name;
    double begin, end;
    int maxTicks;
    AxisClock clock;
    std::vector<double> times;
    Labels labelsC;
    Labels labelsGerman;
};

TEST(TimeAxisTicks, ReadNaturallyFromMillisecondsToYears) {
    ScopedTimeZone berlin(kBerlin);
    // The step follows from range and maxTicks: ninety seconds with at most 8 ticks get 15-second
    // steps, as 10-second steps would put nine ticks in this range. Labels with a time of day
    // carry the date on the first tick and again where the day changes. In the local clock-change
    // case 00:00 UTC is 01:00 and 01:00 UTC is already 03:00, so the ticks stay an hour apart
    // while the labels jump. Local midnights in July fall at 22:00 UTC of the day before.
    const TickCase cases[] = {
        {"Three days at twelve hours",
         At(2024, 3, 11, 22),
         At(2024, 3, 14, 22),
         8,
         AxisClock::Utc,
         {At(2024, 3, 12), At(2024, 3, 12, 12), At(2024, 3, 13), At(2024, 3, 13, 12),
          At(2024, 3, 14), At(2024, 3, 14, 12)},
         {"00:00\n2024-03-12", "12:00", "00:00\n2024-03-13", "12:00", "00:00\n2024-03-14", "12:00"},
         {"00:00\n12.03.2024", "12:00", "00:00\n13.03.2024", "12:00", "00:00\n14.03.2024",
          "12:00"}},
        {"Ninety seconds at fifteen",
         At(2024, 3, 12, 14, 4, 58),
         At(2024, 3, 12, 14, 6, 28),
         8,
         AxisClock::Utc,
         {At(2024, 3, 12, 14, 5), At(2024, 3, 12, 14, 5, 15), At(2024, 3, 12, 14, 5, 30),
          At(2024, 3, 12, 14, 5, 45), At(2024, 3, 12, 14, 6), At(2024, 3, 12, 14, 6, 15)},
         {"14:05:00\n2024-03-12", "14:05:15", "14:05:30", "14:05:45", "14:06:00", "14:06:15"},
         {"14:05:00\n12.03.2024", "14:05:15", "14:05:30", "14:05:45", "14:06:00", "14:06:15"}},
        {"Tenths of a second",
         At(2024, 3, 12, 14, 5, 10, 50),
         At(2024, 3, 12, 14, 5, 10, 650),
         4,
         AxisClock::Utc,
         {At(2024, 3, 12, 14, 5, 10, 200), At(2024, 3, 12, 14, 5, 10, 400),
          At(2024, 3, 12, 14, 5, 10, 600)},
         {"14:05:10.2\n2024-03-12", "14:05:10.4", "14:05:10.6"},
         {"14:05:10,2\n12.03.2024", "14:05:10,4", "14:05:10,6"}},
        {"Weeks from Monday",
         At(2024, 3, 1),
         At(2024, 4, 15),
         8,
         AxisClock::Utc,
         {At(2024, 3, 4), At(2024, 3, 11), At(2024, 3, 18), At(2024, 3, 25), At(2024, 4, 1),
          At(2024, 4, 8), At(2024, 4, 15)},
         {"2024-03-04", "2024-03-11", "2024-03-18", "2024-03-25", "2024-04-01", "2024-04-08",
          "2024-04-15"},
         {"04.03.2024", "11.03.2024", "18.03.2024", "25.03.2024", "01.04.2024", "08.04.2024",
          "15.04.2024"}},
        {"Two years at quarters",
         At(2023, 11, 15),
         At(2025, 11, 15),
         10,
         AxisClock::Utc,
         {At(2024, 1, 1), At(2024, 4, 1), At(2024, 7, 1), At(2024, 10, 1), At(2025, 1, 1),
          At(2025, 4, 1), At(2025, 7, 1), At(2025, 10, 1)},
         {"2024-01-01", "2024-04-01", "2024-07-01", "2024-10-01", "2025-01-01", "2025-04-01",
          "2025-07-01", "2025-10-01"},
         {"01.01.2024", "01.04.2024", "01.07.2024", "01.10.2024", "01.01.2025", "01.04.2025",
          "01.07.2025", "01.10.2025"}},
        {"Fifty years at five",
         At(1990, 6, 1),
         At(2020, 6, 1),
         8,
         AxisClock::Utc,
         {At(1995, 1, 1), At(2000, 1, 1), At(2005, 1, 1), At(2010, 1, 1), At(2015, 1, 1),
          At(2020, 1, 1)},
         {"1995", "2000", "2005", "2010", "2015", "2020"},
         {"1995", "2000", "2005", "2010", "2015", "2020"}},
        {"UTC across the night of the clock change",
         At(2024, 3, 30, 22, 30),
         At(2024, 3, 31, 2, 30),
         6,
         AxisClock::Utc,
         {At(2024, 3, 30, 23), At(2024, 3, 31, 0), At(2024, 3, 31, 1), At(2024, 3, 31, 2)},
         {"23:00\n2024-03-30", "00:00\n2024-03-31", "01:00", "02:00"},
         {"23:00\n30.03.2024", "00:00\n31.03.2024", "01:00", "02:00"}},
        // 02:00 local does not exist that night: the clock goes from 01:59:59 to 03:00.
        {"Local time skips the hour",
         At(2024, 3, 30, 22, 30),
         At(2024, 3, 31, 2, 30),
         6,
         AxisClock::Local,
         {At(2024, 3, 30, 23), At(2024, 3, 31, 0), At(2024, 3, 31, 1), At(2024, 3, 31, 2)},
         {"00:00\n2024-03-31", "01:00", "03:00", "04:00"},
         {"00:00\n31.03.2024", "01:00", "03:00", "04:00"}},
        {"Local days are local midnights",
         At(2024, 7, 1, 12),
         At(2024, 7, 4, 12),
         4,
         AxisClock::Local,
         {At(2024, 7, 1, 22), At(2024, 7, 2, 22), At(2024, 7, 3, 22)},
         {"2024-07-02", "2024-07-03", "2024-07-04"},
         {"02.07.2024", "03.07.2024", "04.07.2024"}},
    };
    for (const Regional& regional : kRegionals) {
        const DisplayFormatter formatter(regional.settings);
        for (const TickCase& c : cases) {
            SCOPED_TRACE(std::string(regional.name) + ": " + c.name);
            const std::vector<TimeTick> ticks =
                TimeAxisTicks(c.begin, c.end, c.maxTicks, c.clock, formatter);
            Labels labels;
            std::vector<double> times;
            for (const TimeTick& tick : ticks) {
                labels.push_back(tick.label);
                times.push_back(tick.time);
            }
            EXPECT_EQ(labels, std::string(regional.name) == "C" ? c.labelsC : c.labelsGerman);
            // Stops the test on a different count, since the loop below indexes c.times by the
            // positions of times.
            ASSERT_EQ(times.size(), c.times.size());
            for (std::size_t i = 0; i < times.size(); ++i) {
                // The times count days, so 1e-9 is about 0.09 ms: room for rounding in the double,
                // yet far less than one millisecond.
                EXPECT_NEAR(times[i], c.times[i], 1e-9) << i;
            }
        }
    }
}

TEST(TimeAxisTicks, StayFewOnAnyRange) {
    const DisplayFormatter formatter(RegionalSettings{});
    // The extremes: a single millisecond, a range without width, numbers far outside any calendar
    // date, nearly ten thousand years, and eight days with midnights at both ends.
    const double ranges[][2] = {{At(2024, 1, 1), At(2024, 1, 1, 0, 0, 0, 1)},
                                {At(2024, 1, 1), At(2024, 1, 1)},
                                {-1e300, 1e300},
                                {At(100, 1, 1), At(9999, 12, 31)},
                                {At(2024, 1, 1), At(2024, 1, 9)}};
    for (const auto& range : ranges) {
        for (const int maxTicks : {1, 3, 12}) {
            const auto ticks =
                TimeAxisTicks(range[0], range[1], maxTicks, AxisClock::Utc, formatter);
            // One tick above maxTicks is allowed because a range of n whole steps can have ticks
            // at both ends: eight days in daily steps hold nine midnights.
            EXPECT_LE(static_cast<int>(ticks.size()), maxTicks + 1) << range[0] << " " << maxTicks;
            // Strictly rising times also show that the stepping advances: near 1e300 adding a day
            // to a double leaves it unchanged, which would repeat a tick.
            for (std::size_t i = 1; i < ticks.size(); ++i)
                EXPECT_LT(ticks[i - 1].time, ticks[i].time);
        }
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Ordered comparisons with NaN are false, so a check for begin after end does not catch it by
    // itself.
    EXPECT_TRUE(TimeAxisTicks(nan, 1, 5, AxisClock::Utc, formatter).empty());
    EXPECT_TRUE(TimeAxisTicks(2, 1, 5, AxisClock::Utc, formatter).empty());
}

TEST(ClockText, ShowsTheMomentOnTheChosenClock) {
    ScopedTimeZone berlin(kBerlin);
    struct Case {
        const char* name;
        double time;
        AxisClock clock;
        const char* c;
        const char* german;
        long long offset;
    };
    // The winter case crosses midnight: 23:30 UTC plus 3600 seconds is 00:30 on the 13th. In July
    // the summer time rule gives 7200, so 12:00 becomes 14:00. The 250 milliseconds appear after
    // the regional decimal sign; the whole seconds of the other cases get no fraction.
    const Case cases[] = {
        {"UTC", At(2024, 3, 12, 14, 5, 10), AxisClock::Utc, "2024-03-12 14:05:10",
         "12.03.2024 14:05:10", 0},
        {"Milliseconds", At(2024, 3, 12, 14, 5, 10, 250), AxisClock::Utc, "2024-03-12 14:05:10.250",
         "12.03.2024 14:05:10,250", 0},
        {"Local in winter", At(2024, 3, 12, 23, 30), AxisClock::Local, "2024-03-13 00:30:00",
         "13.03.2024 00:30:00", 3600},
        {"Local in summer", At(2024, 7, 1, 12), AxisClock::Local, "2024-07-01 14:00:00",
         "01.07.2024 14:00:00", 7200},
    };
    const DisplayFormatter c(kRegionals[0].settings);
    const DisplayFormatter german(kRegionals[1].settings);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(ClockText(k.time, k.clock, c), k.c);
        EXPECT_EQ(ClockText(k.time, k.clock, german), k.german);
        EXPECT_EQ(ClockOffsetSeconds(k.time, k.clock), k.offset);
    }
}

TEST(DisplayFormatterParts, TimeWithoutSecondsKeepsTheRestOfThePattern) {
    // An hour after noon, so that the twelve-hour pattern has to turn 14 into 02 and pick PM.
    const DateTimeParts parts{2024, 3, 12, 14, 5, 10, 0};
    // Dropping the seconds takes the separator before them as well, whether colon or dot, and
    // leaves what follows: "hh:mm:ss AP" gives "02:05 PM". A pattern without seconds reads the
    // same both ways.
    const struct {
        const char* pattern;
        const char* withSeconds;
        const char* withoutSeconds;
    } cases[] = {
        {"HH:mm:ss", "14:05:10", "14:05"},
        {"hh:mm:ss AP", "02:05:10 PM", "02:05 PM"},
        {"H.mm.ss", "14.05.10", "14.05"},
        {"HH:mm", "14:05", "14:05"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        RegionalSettings settings;
        settings.longTimeFormat = c.pattern;
        const DisplayFormatter formatter(settings);
        EXPECT_EQ(formatter.Time(parts), c.withSeconds);
        EXPECT_EQ(formatter.Time(parts, false), c.withoutSeconds);
    }
}

}  // namespace
}  // namespace verlanto
