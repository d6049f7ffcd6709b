// The per-tag request text and the tag column name against plain reference
// implementations: the text between the first and the second comma becomes the tag
// number when the first field is not empty; trailing blanks, tabs, line feeds, carriage
// returns and form feeds leave a column name, and nothing else does.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/Check.h"
#include "viewer/TagColumns.h"

namespace verlanto {
namespace {

std::string ReferenceTagRequest(const std::string& request, std::int64_t tag) {
    const std::size_t first = request.find(',');
    if (first == std::string::npos || first == 0) return request;
    const std::size_t second = request.find(',', first + 1);
    if (second == std::string::npos) return request;
    return request.substr(0, first + 1) + std::to_string(tag) + request.substr(second);
}

std::string ReferenceColumnName(std::string name) {
    while (!name.empty()) {
        const char last = name.back();
        if (last != ' ' && last != '\t' && last != '\n' && last != '\r' && last != '\f') break;
        name.pop_back();
    }
    return name;
}

}  // namespace
}  // namespace verlanto

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::int64_t tag = 0;
    switch (input.ConsumeIntegralInRange(0, 2)) {
        case 0:
            tag = input.ConsumeIntegralInRange<std::int64_t>(1, 100000);
            break;
        case 1:
            tag = input.ConsumeIntegral<std::int64_t>();
            break;
        default:
            tag = input.ConsumeIntegralInRange<std::int64_t>(0, 9);
    }
    const std::string text = input.ConsumeRemainingBytesAsString();
    verlanto::fuzz::RequireEqual(verlanto::BuildTagRequest(text, tag),
                                 verlanto::ReferenceTagRequest(text, tag),
                                 "BuildTagRequest differs from the reference");
    verlanto::fuzz::RequireEqual(verlanto::TagColumnName(text), verlanto::ReferenceColumnName(text),
                                 "TagColumnName differs from the reference");
    return 0;
}
