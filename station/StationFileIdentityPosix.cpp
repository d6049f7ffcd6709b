#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        unsigned char counter[4] = {};
        if (::pread(fd, counter, sizeof counter, 24) == sizeof counter) {
            id.changeCounter = std::uint32_t(counter[0]) << 24 | std::uint32_t(counter[1]) << 16 |
                               std::uint32_t(counter[2]) << 8 | counter[3];
        }
        ::close(fd);
    }
    const auto wal = file.string() + "-wal";
    if (::stat(wal.c_str(), &s) == 0) {
        id.hasWal = true;
        id.walSize = s.st_size;
        id.walModifiedNs = ModifiedNs(s);
        id.walInode = s.st_ino;
    }
    return id;
}

}  // namespace verlanto
