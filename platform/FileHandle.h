#pragma once

#include <cstddef>

// The two calls of the text file writer that differ between systems. Each returns 0 or
// the system's error number (errno on POSIX systems, GetLastError() on Windows).
namespace verlanto {

// Writes some of size bytes (at least one on success) and tells how many in written.
int WriteToFile(int fd, const char* data, std::size_t size, std::size_t& written);
// Closes the file; a close the system interrupted counts as done.
int CloseFile(int fd);

}  // namespace verlanto
