#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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
    target.owner = static_cast<long>(status.st_uid);
    target.group = static_cast<long>(status.st_gid);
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

void CopyOwnership(int handle, const OutputTarget& target) {
    // The owner first: changing it clears the set-user and set-group bits, which the mode
    // then puts back. Only the superuser may give a file away; a group the user belongs
    // to they may give, so that is tried alone when both are refused.
    if (target.owner >= 0 && target.group >= 0) {
        if (::fchown(handle, static_cast<uid_t>(target.owner), static_cast<gid_t>(target.group)) !=
            0) {
            (void)::fchown(handle, static_cast<uid_t>(-1), static_cast<gid_t>(target.group));
        }
    }
    ::fchmod(handle, static_cast<mode_t>(target.permissions));
}

int SyncFile(int handle) {
    for (;;) {
        if (::fsync(handle) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

int SyncFolder(const std::filesystem::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = SyncFile(fd);
    // Some file systems cannot sync a folder and say so; their renames are as durable as
    // they get.
    if (error == EINVAL || error == ENOTSUP) error = 0;
    ::close(fd);
    return error;
}

int RenameOutput(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) != 0 ? errno : 0;
}

void RemoveOutput(const std::filesystem::path::value_type* file) noexcept { ::unlink(file); }

int OutputOfDescriptor(int descriptor) { return descriptor; }

int CreateScratchFile(const std::filesystem::path& folder, const std::filesystem::path& fallback,
                      int& handle, std::filesystem::path& name, bool& named) {
    const std::filesystem::path where = folder.empty() ? std::filesystem::path(".") : folder;
    named = false;
    handle = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (handle < 0) {
        // A file system without unnamed files: a named one, removed again as soon as it is
        // open. Until then the caller has it noted for removal.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
        handle = ::open(fallback.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (handle < 0) return errno;
        ::unlink(fallback.c_str());
    }
    // The library opens the file anew by this name and writes it from the start; the
    // name leads to the file whether or not it has one in a folder.
    const std::string self = "/proc/self/fd/" + std::to_string(handle);
    if (::access(self.c_str(), W_OK) == 0) {
        name = self;
        return 0;
    }
    // No process file system: the file needs a name after all.
    ::close(handle);
    handle = ::open(fallback.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (handle < 0) return errno;
    name = fallback;
    named = true;
    return 0;
}

int ReadFileAt(int handle, char* data, std::size_t size, std::uint64_t offset, std::size_t& read) {
    for (;;) {
        const ssize_t result = ::pread(handle, data, size, static_cast<off_t>(offset));
        if (result >= 0) {
            read = static_cast<std::size_t>(result);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

bool ProcessRunning(unsigned long processId) {
    if (processId == 0 || processId > static_cast<unsigned long>(INT32_MAX)) return true;
    return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno != ESRCH;
}

}  // namespace verlanto
