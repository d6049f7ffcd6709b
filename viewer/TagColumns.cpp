#include "viewer/TagColumns.h"

#include <charconv>

#include "platform/RegExpr.h"

namespace verlanto {

std::string TagColumnName(const std::string& tagName) {
    static const RegExpr trailingSpace(R"(\s+$)");
    return trailingSpace.Replace(tagName, "", false);
}

std::string BuildTagRequest(const std::string& request, std::int64_t tag) {
    static const RegExpr tagField("^([^,]+),[^,]*,");
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, tag);
    std::string replacement = "$1,";
    replacement.append(digits, written.ptr);
    replacement += ',';
    return tagField.Replace(request, replacement, true);
}

}  // namespace verlanto
