#pragma once

// Reading a whole archive database, a large one in two halves at once. Internal to the
// station's archive provider.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "station/StationTagSeries.h"

namespace verlanto::station_archive {

// A whole archive database in memory.
struct LoadedArchive {
    std::unordered_map<std::int64_t, std::shared_ptr<const TagSeries>> tags;
    std::size_t bytes = 0;
};

// Reads every row of the database, in one state of its file: in two parts at once, on two
// connections and threads, when it holds at least `splitRows` rows (`readInParts` is set then).
// `tags` is the number of tags its list names, 0 when unknown.
std::shared_ptr<const LoadedArchive> ReadWholeArchive(const std::string& subject,
                                                      const std::filesystem::path& file,
                                                      std::size_t tags, std::size_t splitRows,
                                                      bool& readInParts);

}  // namespace verlanto::station_archive
