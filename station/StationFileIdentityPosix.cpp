/*
 * Fills a file identity from the metadata of a database file and of its "-wal" neighbour, using
 * stat alone so that neither is opened.
 */
#include <sys/stat.h>

#include "station/StationFileIdentity.h"

namespace verlanto {

namespace {

std::int64_t ModifiedNs(const struct stat& s) {
    return std::int64_t(s.st_mtim.tv_sec) * 1000000000 + s.st_mtim.tv_nsec;
}

}  // namespace

std::optional<StationFileIdentity> IdentifyStationFile(const std::filesystem::path& file) {
    struct stat s {};
    if (::stat(file.c_str(), &s) != 0) return std::nullopt;
    StationFileIdentity id;
    id.device = s.st_dev;
    id.inode = s.st_ino;
    id.size = s.st_size;
    id.modifiedNs = ModifiedNs(s);
    const auto wal = file.string() + "-wal";
    // Reuses s, so the main file's fields must be copied before this. Without a log the wal fields
    // keep their defaults.
    if (::stat(wal.c_str(), &s) == 0) {
        id.hasWal = true;
        id.walSize = s.st_size;
        id.walModifiedNs = ModifiedNs(s);
        id.walInode = s.st_ino;
    }
    return id;
}

}  // namespace verlanto
