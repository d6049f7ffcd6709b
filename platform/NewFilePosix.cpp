/*
 * Creates an empty file, leaving the existence check to the system.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/NewFile.h"

namespace verlanto {

bool CreateNewFile(const std::string& path, std::error_code& error) {
    // O_EXCL joins check and creation in one step: a name already taken, even by a dangling link,
    // gives EEXIST.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::error_code(errno, std::generic_category());
        return false;
    }
    ::close(fd);
    error.clear();
    return true;
}

}  // namespace verlanto
