/*
 * Builds throwaway archive stations on disk for tests. SetUp makes a unique directory and points
 * VERLANTO_STATIONS at it; CreateClass then writes segment databases through a writer made on
 * first use, finishing each one before it begins the next. Its values come from a callback, and
 * EvenTimes can supply its times.
 */
#include "tests/support/StationFixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "datasource/OleDateTime.h"

namespace verlanto::test {

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    // previous_ stays empty only if the variable was unset; one set to an empty string is restored
    // as such.
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    if (value) {
        setenv(name_.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    if (previous_) {
        setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

std::optional<double> DefaultStationValue(int database, int tag, std::size_t row) {
    // Database 2, tag 3, row 5 gives 2003.005. Row 1000 of tag 3 would equal row 0 of tag 4.
    return database * 1000.0 + tag + double(row) / 1000.0;
}

void StationFixture::SetUp() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "verlanto-station-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real path afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    root_ = pattern;
    stationsVariable_ = std::make_unique<ScopedEnvironment>("VERLANTO_STATIONS", root_.string());
}

void StationFixture::TearDown() {
    // The writer goes first, while its directory still exists.
    station_.reset();
    stationsVariable_.reset();
    std::error_code ignored;
    // A test may have made a directory read-only to provoke a failure.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(root_, ignored);
}

StationWriter& StationFixture::Station() {
    if (!station_) station_ = std::make_unique<StationWriter>(root_, "WINCC");
    return *station_;
}

namespace {

std::string Minutes(double oleDate) {
    const DateTimeParts p = DecodeOleDate(oleDate);
    char text[32];
    // Seconds are dropped, not rounded: 12:34:59 ends in 1234.
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d", p.year, p.month, p.day, p.hour,
                  p.minute);
    return text;
}

}  // namespace

std::vector<std::string> StationFixture::CreateClass(
    const std::string& className, int tags,
    const std::vector<std::vector<double>>& timesPerDatabase, const StationValue& value) {
    std::vector<std::string> names;
    for (std::size_t d = 0; d < timesPerDatabase.size(); ++d) {
        const auto& times = timesPerDatabase[d];
        std::string name = className;
        if (times.empty()) {
            char suffix[40];
            // Index 3 gives _000000000003_000000000003, as wide as two time stamps, and keeps the
            // names of several empty segments distinct.
            std::snprintf(suffix, sizeof suffix, "_%012zu_%012zu", d, d);
            name += suffix;
        } else {
            // The times are not sorted here; they must ascend for the name to span them.
            name += "_" + Minutes(times.front()) + "_" + Minutes(times.back());
        }
        auto archive = Station().CreateArchiveDatabase(name);
        for (int tag = 1; tag <= tags; ++tag) archive->AddTag(tag, "Tag_" + std::to_string(tag));
        for (std::size_t row = 0; row < times.size(); ++row) {
            for (int tag = 1; tag <= tags; ++tag) {
                archive->AddRow(tag, times[row], value(int(d), tag, row));
            }
        }
        archive->Finish();
        names.push_back(name);
    }
    return names;
}

std::vector<double> StationFixture::EvenTimes(double first, std::size_t count, double stepSeconds) {
    std::vector<double> times;
    times.reserve(count);
    const double firstMs = std::round(first * 86400000.0);
    // Each time is computed from the start, not from its predecessor, so rounding errors don't add
    // up.
    for (std::size_t i = 0; i < count; ++i) {
        // Whole milliseconds through the writers' formula, so that bounds typed as
        // text compare equal to stored times.
        const double ms = firstMs + double(i) * stepSeconds * 1000.0;
        // With a start of 45000.25 and a step of 60, the second time splits into day 45000 and
        // 21660000 ms.
        const double days = std::floor(ms / 86400000.0);
        times.push_back(days + (ms - days * 86400000.0) / 86400000.0);
    }
    return times;
}

}  // namespace verlanto::test
