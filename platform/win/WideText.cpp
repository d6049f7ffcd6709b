/*
 * Converts between UTF-8 and UTF-16 with two calls each way: the first measures the result, the
 * second fills a string of exactly that size.
 */
#include "platform/win/WideText.h"

#include <windows.h>

#include <climits>

namespace verlanto {

std::wstring WideFromUtf8(std::string_view text) {
    // The system call treats a length of 0 as an error, so empty text returns before it.
    if (text.empty()) return {};
    // Texts beyond INT_MAX bytes are not a thing the program handles; cut rather than wrap.
    const int length = text.size() > INT_MAX ? INT_MAX : static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    // With an explicit input length no terminating null is counted: "é" is two bytes in and one
    // unit out.
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
    return wide;
}

std::string Utf8FromWide(const wchar_t* text, std::size_t size) {
    if (text == nullptr || size == 0) return {};
    const int length = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), needed, nullptr, nullptr);
    return narrow;
}

std::string Utf8FromWide(std::wstring_view text) { return Utf8FromWide(text.data(), text.size()); }

}  // namespace verlanto
