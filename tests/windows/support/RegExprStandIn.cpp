// The regular expressions for the Windows test build, over the C++ library's ECMAScript
// engine: RE2 has no build for mingw here. It serves the few fixed patterns of the
// connection strings, the class names and the tag columns, whose syntax both engines read
// alike; the program itself is built with RE2 everywhere.
#include <regex>
#include <stdexcept>

#include "platform/RegExpr.h"

namespace re2 {
class RE2 {
  public:
    explicit RE2(const std::string& pattern) : pattern(pattern) {}
    std::regex pattern;
};
}  // namespace re2

namespace verlanto {

RegExpr::RegExpr(const std::string& pattern) {
    try {
        re_ = std::make_unique<re2::RE2>(pattern);
    } catch (const std::regex_error& e) {
        throw std::invalid_argument(e.what());
    }
}

RegExpr::~RegExpr() = default;

bool RegExpr::Exec(std::string_view input, std::vector<std::optional<std::string>>* groups) const {
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_search(input.begin(), input.end(), match, re_->pattern)) return false;
    if (groups) {
        groups->clear();
        for (const auto& group : match) {
            groups->push_back(group.matched ? std::optional<std::string>(group.str())
                                            : std::nullopt);
        }
    }
    return true;
}

std::string RegExpr::Replace(std::string_view input, std::string_view replacement,
                             bool useSubstitution) const {
    std::string format;
    for (const char c : replacement) {
        if (c == '$' && !useSubstitution) format += '$';  // "$$" is a "$"
        format += c;
    }
    std::string out;
    std::regex_replace(std::back_inserter(out), input.begin(), input.end(), re_->pattern, format);
    return out;
}

}  // namespace verlanto
