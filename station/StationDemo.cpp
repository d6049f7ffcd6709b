/*
 * Builds an instance directory of simulated plant signals, and describes in text the instances
 * found under a root. A signal is a name with a function from seconds to an optional value;
 * WriteClass steps two lists of signals, one by 5 seconds and one by 60, through three daily
 * databases each. Some of these functions carry state from call to call (a shared noise generator,
 * the last position of a switch), so the values repeat only if rows are made in rising time and in
 * the same tag order. CreateDemoStation builds in a side directory and renames it into place.
 */
#include "station/StationDemo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

#include "datasource/Errors.h"
#include "datasource/OleDateTime.h"
#include "datasource/TextCompare.h"
#include "platform/Process.h"
#include "platform/Utf8Path.h"
#include "station/Station.h"
#include "station/StationRequest.h"
#include "station/StationSqlite.h"
#include "station/StationWriter.h"

namespace verlanto {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;
constexpr double kPi = 3.14159265358979323846;
constexpr int kSegments = 3;
constexpr std::int64_t kGood = 192;  // OPC "good"
constexpr std::int64_t kBad = 0;

// Gives twelve digits for the database names, cut down to the minute: 2024-03-11 09:15:05 becomes
// "202403110915".
std::string Minutes(std::int64_t ms) {
    const DateTimeParts p = DecodeOleDate(OleDateFromMilliseconds(ms));
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d", p.year, p.month, p.day, p.hour,
                  p.minute);
    return text;
}

// Whole seconds are printed; the millisecond part is left out.
std::string TimeText(double oleDate) {
    const DateTimeParts p = DecodeOleDate(oleDate);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day,
                  p.hour, p.minute, p.second);
    return text;
}

// One archived signal: its value at a time in seconds, nullopt while its sensor fails.
struct DemoTag {
    std::string name;
    // May keep state between calls, so WriteClass calls it with rising times.
    std::function<std::optional<double>(double seconds)> value;
};

// A repeatable source of measurement noise.
class Noise {
  public:
    // The seed fixes the sequence of draws. Tags that share one Noise take turns at it, so adding,
    // removing or reordering a tag changes the noise of the others too.
    explicit Noise(unsigned seed) : random_(seed) {}
    double operator()(double spread) { return spread * normal_(random_); }

  private:
    std::mt19937 random_;
    std::normal_distribution<double> normal_{0.0, 1.0};
};

// Goes to the nearest multiple of step, which must not be 0: 82.347 with step 0.01 becomes 8235
// steps, or 82.35.
double Rounded(double value, double step) { return std::round(value / step) * step; }

// Runs from -1 to 1; the phase is in radians.
double Wave(double seconds, double periodSeconds, double phase) {
    return std::sin(2 * kPi * seconds / periodSeconds + phase);
}

// Rises from 0 to 1 and falls back, once a cycle.
double Triangle(double seconds, double cycleSeconds) {
    // f is the part of the cycle gone by. With a cycle of 21600 s, 5400 s gives f = 0.25 and the
    // result 0.5 on the way up; 16200 s gives f = 0.75 and again 0.5 on the way down.
    const double f = std::fmod(seconds, cycleSeconds) / cycleSeconds;
    return f < 0.5 ? 2 * f : 2 - 2 * f;
}

using Shared = std::shared_ptr<Noise>;

// A sine around base with noise added before rounding, so the result lies on a multiple of step.
// The lambda copies the shared pointer, not the generator, which keeps the Noise alive and common
// to the tags of a list.
DemoTag Analog(std::string name, double base, double amplitude, double periodHours, double phase,
               double noise, double step, Shared n) {
    return {std::move(name), [=](double s) -> std::optional<double> {
                return Rounded(base + amplitude * Wave(s, periodHours * 3600, phase) + (*n)(noise),
                               step);
            }};
}

// On above +0.3 of its wave, off below -0.3: a burner or a pump with hysteresis.
DemoTag Switch(std::string name, double periodHours, double phase) {
    // The state lies on the heap because the lambda is const and std::function may be copied;
    // copies then share one state. Between -0.3 and +0.3 the last state holds, so the answer
    // depends on the earlier calls and not on the time alone. It starts off.
    auto on = std::make_shared<bool>(false);
    return {std::move(name), [=](double s) -> std::optional<double> {
                const double w = Wave(s, periodHours * 3600, phase);
                if (w > 0.3) *on = true;
                if (w < -0.3) *on = false;
                return *on ? 1.0 : 0.0;
            }};
}

// Fills and empties in a straight line between low and high. Tank3/Level (18 to 86 in 6 hours)
// stands at 18 + 68 * 0.5 = 52 after 1.5 hours, before the noise, which may carry it slightly past
// either end.
DemoTag Level(std::string name, double low, double high, double cycleHours, Shared n) {
    return {std::move(name), [=](double s) -> std::optional<double> {
                return Rounded(low + (high - low) * Triangle(s, cycleHours * 3600) + (*n)(0.05),
                               0.01);
            }};
}

// A set point that moves in steps every quarter of an hour.
DemoTag Steps(std::string name, double low, double high, unsigned seed) {
    return {std::move(name), [=](double s) -> std::optional<double> {
                const auto quarter = std::uint64_t(s / 900);
                // The generator is seeded afresh from the number of the quarter hour, so calls
                // within one quarter agree whatever was asked before. No state is kept here,
                // unlike in Switch.
                std::mt19937 pick(unsigned(quarter * 2654435761u) ^ seed);
                const double span = (high - low) / 10;
                // One of eleven levels, both ends included: for 20 to 80 the span is 6, giving 20,
                // 26, 32 and so on up to 80.
                return low + span * double(pick() % 11);
            }};
}

// A meter: grows all the time, from `start` at the beginning of 2024.
DemoTag Counter(std::string name, double perHour, double start) {
    constexpr double kSince = 45292.0 * 86400.0;  // 2024-01-01 in seconds since 1899-12-30
    // Worked out from the time alone, without noise, so that a meter with a positive rate does not
    // run backwards. At 215 an hour from 480000, the reading one day after the start is 485160.
    return {std::move(name), [=](double s) -> std::optional<double> {
                return Rounded(start + perHour * (s - kSince) / 3600.0, 0.1);
            }};
}

// A signal whose sensor fails now and then: null for ten minutes every `everyHours`.
DemoTag Faulty(DemoTag tag, double everyHours, double offsetHours) {
    // The old function is copied out first, because tag.value is about to be replaced by a lambda
    // that calls it.
    auto inner = tag.value;
    tag.value = [=](double s) -> std::optional<double> {
        // Before the first offset fmod gives a negative result, which the test for at >= 0 takes
        // as working. With a row every 5 s the ten minutes make 120 null rows, with one a minute
        // 10.
        const double at = std::fmod(s - offsetHours * 3600, everyHours * 3600);
        if (at >= 0 && at < 600) return std::nullopt;
        // Not reached during a failure, so no noise is drawn then and the sequence for the other
        // tags shifts accordingly.
        return inner(s);
    };
    return tag;
}

std::vector<DemoTag> FastTags() {
    // One generator for the whole list; its order is part of what makes the values repeat. The
    // position in the list also becomes the tag's id in WriteClass.
    auto n = std::make_shared<Noise>(11);
    return {
        Analog("Boiler1\\Temperature", 82, 6, 5, 0.0, 0.15, 0.01, n),
        Analog("Boiler1\\Pressure", 6.5, 0.4, 5, 0.4, 0.02, 0.001, n),
        Switch("Boiler1\\BurnerOn", 1.5, 0.0),
        Analog("Boiler2\\Temperature", 79, 5, 7, 1.3, 0.15, 0.01, n),
        Analog("Boiler2\\Pressure", 6.2, 0.5, 7, 1.7, 0.02, 0.001, n),
        Analog("Pump_01.Flow", 42, 12, 3, 0.2, 0.4, 0.01, n),
        Analog("Pump_01.Speed", 1450, 120, 3, 0.2, 4, 1, n),
        Switch("Pump_01.Running", 2, 0.9),
        Faulty(Analog("Pump_02.Flow", 38, 10, 4, 2.1, 0.4, 0.01, n), 13, 5),
        Analog("Pump_02.Speed", 1420, 100, 4, 2.1, 4, 1, n),
        Switch("Pump_02.Running", 2.5, 2.0),
        Level("Tank3/Level", 18, 86, 6, n),
        Analog("Tank3/Temperature", 21, 2.5, 24, 0.0, 0.05, 0.01, n),
        Level("Tank4/Level", 25, 70, 9, n),
        Steps("Valve_V101.Position", 0, 100, 101),
        Steps("Valve_V102.Position", 20, 80, 102),
        Faulty(Analog("Feedwater.Conductivity", 4.2, 0.6, 11, 0.5, 0.05, 0.01, n), 29, 17),
        Analog("Steam.Flow", 12.5, 2.5, 5, 0.3, 0.1, 0.01, n),
        Analog("Flue_Gas.O2", 3.8, 0.7, 2, 1.1, 0.08, 0.01, n),
        Analog("Plant.Power_kW", 860, 140, 12, 0.6, 6, 0.1, n),
    };
}

// Signals for the one-minute class, with a generator of their own, so that changes to FastTags
// leave these values alone.
std::vector<DemoTag> SlowTags() {
    auto n = std::make_shared<Noise>(23);
    return {
        Analog("Weather.OutsideTemp", 8, 6, 24, -1.6, 0.2, 0.1, n),
        Analog("Weather.Humidity", 70, 15, 24, 1.2, 1.0, 0.1, n),
        Analog("Weather.WindSpeed", 4, 3, 9, 0.3, 0.6, 0.1, n),
        Analog("Building_A/Room101.Temp", 21.5, 1.2, 24, -1.2, 0.1, 0.1, n),
        Analog("Building_A/Room102.Temp", 20.8, 1.4, 24, -1.0, 0.1, 0.1, n),
        Analog("Building_B/Hall.Temp", 17.5, 2.5, 24, -0.8, 0.2, 0.1, n),
        Counter("Meter_E01.Energy_kWh", 860, 1250000),
        Counter("Meter_E02.Energy_kWh", 215, 480000),
        Counter("Meter_G01.Gas_m3", 95, 310000),
        Counter("Meter_W01.Water_m3", 3.2, 15000),
        Analog("Chiller_01.SupplyTemp", 7, 0.6, 6, 0.0, 0.05, 0.01, n),
        Analog("Chiller_01.ReturnTemp", 12, 0.9, 6, 0.4, 0.05, 0.01, n),
        Switch("Chiller_01.Running", 8, 0.5),
        Analog("Compressor_K1.Pressure", 7.6, 0.3, 1, 0.0, 0.03, 0.001, n),
        Switch("Compressor_K1.Loaded", 0.5, 0.0),
        Faulty(Analog("Stack.Dust_mg_m3", 6, 2, 10, 0.8, 0.4, 0.01, n), 17, 3),
        Analog("Stack.NOx_mg_m3", 95, 18, 10, 1.8, 2, 0.1, n),
        Analog("Transformer_T1.Temp", 55, 8, 24, -0.5, 0.3, 0.1, n),
        Analog("Transformer_T1.Load_pct", 62, 20, 24, -0.2, 1.5, 0.1, n),
        Level("Silo_S1/Level", 10, 95, 30, n),
    };
}

// One archive class: the start of its database names, the distance between its rows and its
// signals.
struct DemoClass {
    std::string name;
    std::int64_t periodMs;
    std::vector<DemoTag> tags;
};

// Three daily segments ending at `nowMs`, every tag a row per period, tags interleaved.
std::int64_t WriteClass(StationWriter& station, DemoClass& demo, std::int64_t nowMs) {
    // Rounded down to a whole period, so that rows fall on even times: with a period of 5000,
    // 12345 becomes 10000.
    const std::int64_t last = nowMs - nowMs % demo.periodMs;
    // One period is added so that the last row of the last segment falls exactly on `last`. Each
    // segment then holds a full day: 17280 times at 5 s, 1440 at 60 s.
    const std::int64_t first = last - kSegments * kMsPerDay + demo.periodMs;
    std::int64_t rows = 0;
    for (int segment = 0; segment < kSegments; ++segment) {
        const std::int64_t from = first + segment * kMsPerDay;
        // Exclusive: it is the first time of the next segment, so no row is written twice.
        const std::int64_t to = from + kMsPerDay;
        auto archive =
            station.CreateArchiveDatabase(demo.name + "_" + Minutes(from) + "_" + Minutes(to));
        // Ids count from 1 in list order and are the same in each segment, so a tag can be
        // followed across the databases by its id.
        for (std::size_t t = 0; t < demo.tags.size(); ++t)
            archive->AddTag(std::int64_t(t + 1), demo.tags[t].name);
        for (std::int64_t ms = from; ms < to && ms <= last; ms += demo.periodMs) {
            const double time = OleDateFromMilliseconds(ms);
            const double seconds = double(ms) / 1000.0;
            for (std::size_t t = 0; t < demo.tags.size(); ++t) {
                const auto value = demo.tags[t].value(seconds);
                // A failing sensor still gets its row, with an empty value and kBad, so the times
                // have no gap.
                archive->AddRow(std::int64_t(t + 1), time, value, value ? kGood : kBad);
                ++rows;
            }
        }
        archive->Finish();
    }
    return rows;
}

// A list, because a case-sensitive file system can hold several spellings, such as WINCC and
// wincc. A root that cannot be opened, or is not there yet, gives an empty list.
std::vector<std::filesystem::path> InstanceDirs(const std::filesystem::path& root,
                                                const std::string& instance) {
    std::vector<std::filesystem::path> dirs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        if (entry.is_directory(error) &&
            SameTextIgnoringCase(Utf8FromPath(entry.path().filename()), instance)) {
            dirs.push_back(entry.path());
        }
    }
    return dirs;
}

}  // namespace

StationDemoResult CreateDemoStation(const std::filesystem::path& root, std::int64_t nowMs,
                                    bool force, const std::string& instance) {
    StationDemoResult result;
    result.instanceDir = root / instance;
    const auto existing = InstanceDirs(root, instance);
    if (!existing.empty() && !force) {
        // Names the directory as it is spelled on disk; the counts stay 0 and created stays false.
        result.instanceDir = existing.front();
        return result;
    }
    std::filesystem::create_directories(root);
    const std::string pid = std::to_string(ProcessId());
    // The process id keeps two processes from building in the same directory. It lies under the
    // same root, so the final rename stays within one directory.
    const std::string aside = "." + instance + ".creating-" + pid;
    // Clears what an earlier process with the same id may have left behind.
    std::filesystem::remove_all(root / aside);
    try {
        // Declared inside the try block so that the writer is destroyed before its directory is
        // renamed or removed.
        StationWriter station(root, aside);
        for (const char* name : {"master", "tempdb", "model", "msdb"}) station.AddDatabase(name);
        station.AddDatabase("CC_PLANT01_24_03_11_09_15_22R", true);
        // Four system databases and the runtime one; the two classes add three each, making 11.
        result.databases = 5;
        DemoClass classes[] = {{"AC_PLANT01_TLG_Fast", 5000, FastTags()},
                               {"AC_PLANT01_TLG_Slow", 60000, SlowTags()}};
        for (auto& demo : classes) {
            result.rows += WriteClass(station, demo, nowMs);
            result.databases += kSegments;
        }
    } catch (...) {
        // A failure to clean up is swallowed, so that the caller gets the error that stopped the
        // writing.
        std::error_code ignored;
        std::filesystem::remove_all(root / aside, ignored);
        throw;
    }
    // The old instance goes only once the new one is complete.
    for (std::size_t i = 0; i < existing.size(); ++i) {
        // Renamed before it is deleted, so the instance name does not show a half-deleted
        // directory. The index keeps several old spellings apart.
        const auto old = root / ("." + instance + ".old-" + pid + "-" + std::to_string(i));
        std::filesystem::rename(existing[i], old);
        std::filesystem::remove_all(old);
    }
    std::filesystem::rename(root / aside, result.instanceDir);
    result.created = true;
    return result;
}

std::string DescribeStations(const std::filesystem::path& root) {
    std::ostringstream out;
    out << "Station root: " << Utf8FromPath(root) << "\n";
    std::vector<std::string> instances;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        if (entry.is_directory(error)) instances.push_back(Utf8FromPath(entry.path().filename()));
    }
    // Directory order is unspecified; sorting makes the description repeatable.
    std::sort(instances.begin(), instances.end());
    if (instances.empty()) out << "  no instances (verlanto-station create-demo writes one)\n";
    for (const auto& name : instances) {
        const StationInstance instance{name, root / name};
        out << "\nInstance " << name << " (Data Source=.\\" << name << ")\n";
        std::vector<std::string> databases;
        try {
            databases = ReadStationCatalogue(instance);
        } catch (const EOleException& e) {
            out << "  " << e.what() << "\n";
            // An unreadable catalogue costs this instance its list, and the description goes on
            // with the next one.
            continue;
        }
        for (const auto& database : databases) {
            out << "  " << database;
            // The path is built from the name only after IsSafeDatabaseName accepts it; master is
            // not put to this test and goes straight on to be opened.
            if (database != "master" && IsSafeDatabaseName(database) &&
                !std::filesystem::exists(instance.dir / (database + ".db"))) {
                out << "  (listed, no file)\n";
                continue;
            }
            try {
                const StationDatabase found = ResolveStationDatabase(instance, database);
                const std::string subject =
                    "database " + QuotedName(found.name) + " of instance " + name;
                StationSqlite db = StationSqlite::OpenReadOnly(found.file, subject);
                // The count is 2 only when both tables exist. An aggregate without GROUP BY gives
                // one row even when nothing matches, so the result of Step needs no test here.
                StationStatement tables(db.get(),
                                        "SELECT count(*) FROM sqlite_master WHERE type='table' AND "
                                        "name IN ('Archive', 'ArchiveData')",
                                        subject);
                tables.Step();
                const auto size = std::filesystem::file_size(found.file);
                if (found.name == "master" || sqlite3_column_int(tables.get(), 0) < 2) {
                    out << "  (" << (found.name == "master" ? "catalogue" : "no archive tables")
                        << ", " << size << " bytes)\n";
                    continue;
                }
                StationStatement tags(db.get(), "SELECT count(*) FROM Archive", subject);
                tags.Step();
                StationStatement data(
                    db.get(), "SELECT count(*), min(TimeStamp), max(TimeStamp) FROM ArchiveData",
                    subject);
                data.Step();
                out << "  " << sqlite3_column_int64(tags.get(), 0) << " tags, "
                    << sqlite3_column_int64(data.get(), 0) << " rows";
                // Over an empty ArchiveData min and max are NULL while the count is 0, so the time
                // range is left out.
                if (sqlite3_column_type(data.get(), 1) != SQLITE_NULL) {
                    out << ", " << TimeText(sqlite3_column_double(data.get(), 1)) << " .. "
                        << TimeText(sqlite3_column_double(data.get(), 2)) << " UTC";
                }
                out << ", " << size << " bytes\n";
            } catch (const EOleException& e) {
                // The name is already printed, so the message ends that line and the loop goes on.
                out << "  (" << e.what() << ")\n";
            }
        }
    }
    return out.str();
}

}  // namespace verlanto
