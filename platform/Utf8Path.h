#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace verlanto {

// A path as UTF-8 text, for every interface that takes UTF-8 (SQLite, libxlsxwriter, the
// program's messages), and back. path::string() would convert through the system's ANSI
// code page on Windows and lose every character outside it ("C:\Users\Jürgen" in a code
// page without "ü", any name in another script).
inline std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace verlanto
