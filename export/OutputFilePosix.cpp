#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "export/OutputFile.h"

namespace verlanto {

int ExamineOutput(const std::filesystem::path& file, OutputTarget& target) {
    struct stat status {};
    target = OutputTarget{};
    if (::stat(file.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
    target.exists = true;
    target.folder = S_ISDIR(status.st_mode);
    target.regular = S_ISREG(status.st_mode);
    target.permissions = status.st_mode & 07777;
    return 0;
}

int IsAFolderError() { return EISDIR; }
int NotAFolderError() { return ENOTDIR; }

int CheckWritable(const std::filesystem::path& file) {
    return ::access(file.c_str(), W_OK) != 0 ? errno : 0;
}

int CheckFolder(const std::filesystem::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) return errno;
    return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

int OpenExistingOutput(const std::filesystem::path& file, int& handle) {
    handle = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    return handle < 0 ? errno : 0;
}

int CreateNewOutput(const std::filesystem::path& file, int& handle) {
    handle = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return handle < 0 ? errno : 0;
}

void CopyPermissions(int handle, unsigned permissions) {
    ::fchmod(handle, static_cast<mode_t>(permissions));
}

int RenameOutput(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) != 0 ? errno : 0;
}

void RemoveOutput(const std::filesystem::path::value_type* file) noexcept { ::unlink(file); }

int OutputOfDescriptor(int descriptor) { return descriptor; }

}  // namespace verlanto
