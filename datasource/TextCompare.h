#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace verlanto {

// Names of the protocol (providers, connection-string keys, hosts, instances, databases,
// request keywords) compare without regard to ASCII letter case; other bytes compare as
// they are.
inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

inline std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = LowerAscii(c);
    return lower;
}

inline bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

// Field and column names are equal when their characters are, after Unicode's simple
// case folding (Unicode 14.0): "Druck" matches "DRUCK" and "Давление" matches
// "ДАВЛЕНИЕ", while "ß" does not match "ss". The names are UTF-8: a byte that starts no
// well-formed character reads as U+FFFD on its own, and a byte order mark at the start
// is no part of a name.
bool SameFieldName(std::string_view a, std::string_view b);

// The text without the spaces and tabs around it.
inline std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The text without the spaces at its end, as SQL Server's RTRIM gives it.
inline std::string_view TrimTrailingSpaces(std::string_view text) {
    const auto last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// The text without the blanks and control characters (code points up to U+0020) around
// it. In UTF-8 these are exactly the bytes up to 0x20.
inline std::string_view TrimControls(std::string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= 32) ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32) --last;
    return text.substr(first, last - first);
}

}  // namespace verlanto
