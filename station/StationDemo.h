#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace verlanto {

// What create-demo did.
struct StationDemoResult {
    bool created = false;  // false when the instance was there already and not forced
    std::filesystem::path instanceDir;
    int databases = 0;
    std::int64_t rows = 0;
};

// Writes the demo plant as instance `instance` under `root`: the system databases, a
// runtime database and two archive classes of three daily segments each, with values up
// to `nowMs` (milliseconds since 1899-12-30, UTC). An existing instance is kept unless
// `force`; the new one is written aside and moved into place, so a reader never sees
// half a station.
StationDemoResult CreateDemoStation(const std::filesystem::path& root, std::int64_t nowMs,
                                    bool force, const std::string& instance = "WINCC");

// A description of every instance under `root`: databases, tag and row counts, time
// ranges. Reads the files read-only.
std::string DescribeStations(const std::filesystem::path& root);

}  // namespace verlanto
