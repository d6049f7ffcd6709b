#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace verlanto {

// What tells that a database file changed: the file itself and its write-ahead log.
struct StationFileIdentity {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, modifiedNs = 0;
    // Bytes 24..27 of the header, counted up by every commit in rollback mode: the
    // modification time alone can miss two commits within the clock's resolution.
    std::uint32_t changeCounter = 0;
    bool hasWal = false;
    std::int64_t walSize = 0, walModifiedNs = 0;
    std::uint64_t walInode = 0;
    bool operator==(const StationFileIdentity&) const = default;
};

// The identity of the file and its log as the file system tells it, the change counter
// left 0: that is read through the connection that reads the file (IdentifyReadFile).
// Never opens the file: on POSIX systems closing any descriptor of a file drops every
// lock the process holds on it, SQLite's read lock included. nullopt when the file does
// not exist (or cannot be examined).
std::optional<StationFileIdentity> IdentifyStationFile(const std::filesystem::path& file);

}  // namespace verlanto
