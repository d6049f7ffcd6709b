#include <windows.h>

#include <string>

#include "station/StationFileIdentity.h"

namespace verlanto {

namespace {

// FILETIME counts 100 ns from 1601-01-01; the identity counts nanoseconds from 1970.
constexpr std::int64_t kFrom1601To1970 = 116444736000000000;

struct FileStamp {
    std::uint64_t volume = 0, index = 0;
    std::int64_t size = 0, modifiedNs = 0;
};

// The file's volume, its number on the volume, its size and its last write; false when the
// file is not there or cannot be examined. Asks for no access to the content, so a file
// another program holds open is examined all the same.
bool StampOf(const std::wstring& file, FileStamp& stamp) {
    const HANDLE handle = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!known) return false;
    stamp.volume = info.dwVolumeSerialNumber;
    stamp.index = std::uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    stamp.size = std::int64_t(std::uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    const std::int64_t written =
        std::int64_t(std::uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32 |
                     info.ftLastWriteTime.dwLowDateTime);
    stamp.modifiedNs = (written - kFrom1601To1970) * 100;
    return true;
}

}  // namespace

std::optional<StationFileIdentity> IdentifyStationFile(const std::filesystem::path& file) {
    FileStamp stamp;
    if (!StampOf(file.native(), stamp)) return std::nullopt;
    StationFileIdentity id;
    id.device = stamp.volume;
    id.inode = stamp.index;
    id.size = stamp.size;
    id.modifiedNs = stamp.modifiedNs;
    FileStamp wal;
    if (StampOf(file.native() + L"-wal", wal)) {
        id.hasWal = true;
        id.walSize = wal.size;
        id.walModifiedNs = wal.modifiedNs;
        id.walInode = wal.index;
    }
    return id;
}

}  // namespace verlanto
