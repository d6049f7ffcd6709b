#pragma once
// The command line of a benchmark program: -h or --help prints what it measures and its
// options and ends it before anything is measured or written; an argument it does not
// know ends it with the usage on standard error and exit status 2, rather than running
// something other than what was asked for.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace verlanto::bench {

inline bool AskedForHelp(int argc, char** argv, const char* usage) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            std::fflush(stdout);
            return true;
        }
    }
    return false;
}

[[noreturn]] inline void UsageError(const std::string& problem, const char* usage) {
    std::fprintf(stderr, "%s\n\n%s", problem.c_str(), usage);
    std::exit(2);
}

// The value of an option such as "--runs N": a whole number of at least 1.
inline int PositiveNumber(int argc, char** argv, int& at, const char* usage) {
    const std::string option = argv[at];
    if (at + 1 >= argc) UsageError(option + " needs a number", usage);
    const char* text = argv[++at];
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 1000000) {
        UsageError(option + " needs a whole number of at least 1, not \"" + text + "\"", usage);
    }
    return static_cast<int>(value);
}

}  // namespace verlanto::bench
