#pragma once

#include <string>
#include <string_view>

namespace verlanto {

// Windows speaks UTF-16; the program's texts are UTF-8. Invalid sequences become U+FFFD.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);
std::string Utf8FromWide(const wchar_t* text, std::size_t length);

}  // namespace verlanto
