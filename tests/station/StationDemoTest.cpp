#include <gtest/gtest.h>

#include "station/Station.h"
#include "station/StationDemo.h"
#include "station/StationRequest.h"
#include "tests/station/StationTesting.h"

namespace verlanto::test {
namespace {

class StationDemo : public StationTest {};

TEST_F(StationDemo, IsAPlantTheProgramFindsAndReads) {
    // The station's clock stands still: "Last Data" below must find the hour written,
    // however long writing the plant took.
    ScopedEnvironment now("VERLANTO_STATION_NOW", "2024-03-11 09:15:22");
    const auto result = CreateDemoStation(Root(), StationNowMilliseconds(), false);
    ASSERT_TRUE(result.created);
    EXPECT_EQ(result.instanceDir, Root() / "WINCC");

    const auto classes =
        Query("master",
              "SELECT RTRIM( name),dbid FROM sysdatabases WHERE ((name LIKE 'CC%') and "
              "(name LIKE '%R')) or (name LIKE 'AC%') ORDER by name");
    ASSERT_EQ(classes.size(), 7u);
    EXPECT_EQ(classes.back().at(0).AsText(), "CC_PLANT01_24_03_11_09_15_22R");
    const std::string segment = classes.front().at(0).AsText();
    EXPECT_EQ(segment.rfind("AC_PLANT01_TLG_Fast_", 0), 0u) << segment;
    EXPECT_EQ(segment.size(), std::string("AC_PLANT01_TLG_Fast").size() + 26);

    const auto tags = Query(classes[2].at(0).AsText(),
                            "SELECT ValueID, ValueName FROM [dbo].[Archive] ORDER BY ValueID ASC");
    EXPECT_GE(tags.size(), 20u);
    EXPECT_EQ(tags.at(0).at(1).AsText(), "Boiler1\\Temperature");

    // "Last Data" of the newest segment: an hour of values every five seconds.
    const std::string newest = classes[2].at(0).AsText();
    const auto lastHour =
        Request(newest, "TAG:R,1,0000-00-00 01:00:00.000,0000-00-00 00:00:00.000");
    EXPECT_GE(lastHour.size(), 719u);
    EXPECT_LE(lastHour.size(), 721u);
    const auto byName =
        Request(newest, "TAG:R,'Tank3/Level',0000-00-00 01:00:00.000,0000-00-00 00:00:00.000");
    EXPECT_EQ(byName.size(), lastHour.size());

    // A few nulls, in the databases of both classes together.
    std::size_t nulls = 0, rows = 0;
    for (const auto& row : classes) {
        const std::string name = row.at(0).AsText();
        if (name.back() == 'R') continue;
        for (std::size_t tag = 1; tag <= 20; ++tag) {
            for (const auto& r : Request(name, "TAG:R," + std::to_string(tag) +
                                                   ",1980-01-01 00:00:00, 2200-01-01 00:00:00")) {
                ++rows;
                nulls += !r.value;
            }
        }
    }
    EXPECT_EQ(rows, std::size_t(result.rows));
    EXPECT_GT(nulls, 0u);
    EXPECT_LT(nulls * 100, rows);
}

TEST_F(StationDemo, KeepsAnExistingStationUnlessForced) {
    const auto now = StationNowMilliseconds();
    ASSERT_TRUE(CreateDemoStation(Root(), now, false).created);
    const auto before = Snapshot(Root());
    EXPECT_FALSE(CreateDemoStation(Root(), now + 3600000, false).created);
    EXPECT_EQ(Snapshot(Root()), before);

    EXPECT_TRUE(CreateDemoStation(Root(), now + 3600000, true).created);
    const auto after = Snapshot(Root());
    EXPECT_EQ(after.size(), before.size());
    EXPECT_NE(after, before);
    EXPECT_EQ(EnumerateStationSources().size(), 1u);
}

}  // namespace
}  // namespace verlanto::test
