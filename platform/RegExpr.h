#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace verlanto {

// Perl-syntax regular expressions with the default options the program relies on:
// case-sensitive, greedy, "." matches any byte including line breaks, "^" and "$" at
// the ends of the whole text, "\s" blank, tab, LF, CR, FF, "\d" an ASCII digit.
// Matching is linear in the input (RE2) and works byte by byte.
class RegExpr {
  public:
    explicit RegExpr(const std::string& pattern);  // throws std::invalid_argument on a bad pattern
    ~RegExpr();
    RegExpr(const RegExpr&) = delete;
    RegExpr& operator=(const RegExpr&) = delete;

    // Groups 0 .. n of the first match; a group that took no part is nullopt.
    bool Exec(std::string_view input,
              std::vector<std::optional<std::string>>* groups = nullptr) const;

    // Replaces every match, left to right without overlap. With useSubstitution the
    // replacement is a template: "$n", "${n}" a group (0 .. 14; others expand to
    // nothing), "$&", "${&}" the whole match, "\c" the character c, a final "\" kept,
    // everything else copied. Without it the replacement is copied literally.
    std::string Replace(std::string_view input, std::string_view replacement,
                        bool useSubstitution) const;

  private:
    std::unique_ptr<re2::RE2> re_;
};

}  // namespace verlanto
