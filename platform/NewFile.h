#pragma once

#include <string>
#include <system_error>

namespace verlanto {

// Creates `path` (UTF-8) as a new, empty file and closes it again; a file that is already
// there is never opened or changed. On failure returns false with the system's error, which
// equals std::errc::file_exists when the name was taken.
bool CreateNewFile(const std::string& path, std::error_code& error);

}  // namespace verlanto
