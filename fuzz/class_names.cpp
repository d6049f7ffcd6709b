// The database class of any database name against a hand-written derivation: the name
// without two trailing "_<12 digits>" suffixes, else without one, else the whole name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/ClassNames.h"
#include "fuzz/Check.h"

namespace verlanto {
namespace {

// "_" and 12 ASCII digits at `at`.
bool SegmentSuffixAt(std::string_view name, std::size_t at) {
    if (name[at] != '_') return false;
    for (std::size_t i = at + 1; i < at + 13; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
    }
    return true;
}

std::string ReferenceClassName(std::string_view name) {
    const std::size_t n = name.size();
    if (n >= 26 && SegmentSuffixAt(name, n - 26) && SegmentSuffixAt(name, n - 13)) {
        return std::string(name.substr(0, n - 26));
    }
    if (n >= 13 && SegmentSuffixAt(name, n - 13)) return std::string(name.substr(0, n - 13));
    return std::string(name);
}

}  // namespace
}  // namespace verlanto

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const verlanto::ClassNamePatterns patterns;
    const std::string name(reinterpret_cast<const char*>(data), size);
    verlanto::fuzz::RequireEqual(patterns.ClassNameOf(name), verlanto::ReferenceClassName(name),
                                 "class name differs from the reference");
    // A begin is read only from a name the class listing drops two suffixes from.
    if (verlanto::SegmentBeginOf(name)) {
        verlanto::fuzz::RequireEqual(patterns.ClassNameOf(name), name.substr(0, size - 26),
                                     "a segment begin read from a name without two suffixes");
    }
    return 0;
}
