#pragma once

// Reading a whole archive database, a large one in two halves at once. Internal to the
// station's archive provider.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "station/StationTagSeries.h"

namespace verlanto::station_archive {

// A whole archive database in memory.
struct LoadedArchive {
    std::unordered_map<std::int64_t, std::shared_ptr<const TagSeries>> tags;
    std::size_t bytes = 0;
};

class ArchiveRead;

// Reads every row of the database in the state `read` sees: in two parts at once, the
// later on a second connection and thread, when it holds at least `splitRows` rows and a
// second read of the same state can be had (`readInParts` is set then). `tags` is the
// number of tags its list names, 0 when unknown.
std::shared_ptr<const LoadedArchive> ReadWholeArchive(const ArchiveRead& read, std::size_t tags,
                                                      std::size_t splitRows, bool& readInParts);

}  // namespace verlanto::station_archive
