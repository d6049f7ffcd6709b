#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace verlanto::fuzz {

// Prints a text readably: printable ASCII as it is, every other byte as \xNN, cut after
// `limit` bytes so that a megabyte input does not flood the log.
inline void PrintEscaped(std::string_view text, std::size_t limit = 400) {
    std::fputc('"', stderr);
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
            std::fputc(c, stderr);
        } else {
            std::fprintf(stderr, "\\x%02x", c);
        }
    }
    if (text.size() > limit) std::fprintf(stderr, "... (%zu bytes)", text.size());
    std::fputc('"', stderr);
}

// A property that does not hold stops the run; libFuzzer keeps the input that led here.
[[noreturn]] inline void Fail(const char* what, std::string_view got = {},
                              std::string_view expected = {}) {
    std::fprintf(stderr, "\nPROPERTY VIOLATED: %s\n  got:      ", what);
    PrintEscaped(got);
    std::fprintf(stderr, "\n  expected: ");
    PrintEscaped(expected);
    std::fprintf(stderr, "\n");
    std::abort();
}

inline void Require(bool holds, const char* what, std::string_view got = {},
                    std::string_view expected = {}) {
    if (!holds) Fail(what, got, expected);
}

inline void RequireEqual(std::string_view got, std::string_view expected, const char* what) {
    if (got != expected) Fail(what, got, expected);
}

}  // namespace verlanto::fuzz
