#pragma once
// The "large" class the benchmarks of whole passes read: 4 segment databases of 200
// tags with a row every 10 s for a day, written in time order with all tags
// interleaved, as a logger writes them. A class written tag by tag would hide the
// real cost of reading it back.

#include <filesystem>
#include <string>
#include <vector>

#include "datasource/OleDateTime.h"
#include "station/StationRequest.h"
#include "station/StationWriter.h"

namespace verlanto::bench {

constexpr int kLargeDatabases = 4;
constexpr int kLargeTags = 200;
constexpr int kLargeRowsPerTag = 8640;
inline const char* const kLargeClass = "AC_LARGE_TLG";

inline std::string LargeClassDatabase(int d) {
    return std::string(kLargeClass) + "_2024031" + std::to_string(d) + "0000_2024031" +
           std::to_string(d + 1) + "0000";
}

// Writes the class into the station root; returns its databases in catalogue order.
inline std::vector<std::string> WriteLargeClass(const std::filesystem::path& root) {
    StationWriter station(root);
    std::vector<std::string> names;
    for (int d = 0; d < kLargeDatabases; ++d) {
        const std::string name = LargeClassDatabase(d);
        auto archive = station.CreateArchiveDatabase(name);
        for (int tag = 1; tag <= kLargeTags; ++tag)
            archive->AddTag(tag, "Tag_" + std::to_string(tag));
        const std::int64_t first = (DaysFromCivil(2024, 3, 10) + d) * 86400000;
        for (int row = 0; row < kLargeRowsPerTag; ++row) {
            const double time = OleDateFromMilliseconds(first + std::int64_t(row) * 10000);
            for (int tag = 1; tag <= kLargeTags; ++tag)
                archive->AddRow(tag, time, tag + row * 0.01);
        }
        archive->Finish();
        names.push_back(name);
    }
    return names;
}

}  // namespace verlanto::bench
