#include "platform/RegExpr.h"

#include <re2/re2.h>

#include <algorithm>
#include <stdexcept>

namespace verlanto {

namespace {

// Groups a template may name; higher numbers expand to nothing.
constexpr int kTemplateGroups = 15;
constexpr int kWholeMatch = 0;

// One piece of a parsed replacement template: either literal text or a group.
struct TemplatePiece {
    std::string literal;
    int group = -1;  // -1: literal piece
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of decimal digits as a group number. Numbers past the last group a
// template may name are clamped to kTemplateGroups (expands to nothing) so that long
// digit runs cannot overflow.
int ReadGroupNumber(std::string_view text, std::size_t& pos) {
    int number = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
        if (number < kTemplateGroups) number = number * 10 + (text[pos] - '0');
        ++pos;
    }
    return std::min(number, kTemplateGroups);
}

// Recognises "$n", "${n}", "$&" and "${&}" at `pos` (which holds the "$"). On success
// returns the group and moves `pos` past the reference.
std::optional<int> ReadGroupReference(std::string_view text, std::size_t& pos) {
    std::size_t at = pos + 1;
    if (at >= text.size()) return std::nullopt;
    if (text[at] == '&') {
        pos = at + 1;
        return kWholeMatch;
    }
    if (IsDigit(text[at])) {
        const int group = ReadGroupNumber(text, at);
        pos = at;
        return group;
    }
    if (text[at] != '{') return std::nullopt;
    ++at;
    int group = 0;
    if (at < text.size() && text[at] == '&') {
        ++at;
    } else if (at < text.size() && IsDigit(text[at])) {
        group = ReadGroupNumber(text, at);
    } else {
        return std::nullopt;
    }
    if (at >= text.size() || text[at] != '}') return std::nullopt;
    pos = at + 1;
    return group;
}

std::vector<TemplatePiece> ParseTemplate(std::string_view text) {
    std::vector<TemplatePiece> pieces;
    auto literal = [&pieces]() -> std::string& {
        if (pieces.empty() || pieces.back().group >= 0) pieces.emplace_back();
        return pieces.back().literal;
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '$') {
            if (const auto group = ReadGroupReference(text, pos)) {
                pieces.push_back(TemplatePiece{{}, *group});
                continue;
            }
            literal() += c;
            ++pos;
        } else if (c == '\\' && pos + 1 < text.size()) {
            literal() += text[pos + 1];
            pos += 2;
        } else {
            literal() += c;
            ++pos;
        }
    }
    return pieces;
}

// The text to match. RE2 reports a group that took part in the match over an empty text
// with a null pointer, the same as one that took no part; the text gets a real address.
re2::StringPiece Subject(std::string_view input) {
    static constexpr char kEmpty[] = "";
    return re2::StringPiece(input.data() ? input.data() : kEmpty, input.size());
}

}  // namespace

RegExpr::RegExpr(const std::string& pattern) {
    RE2::Options options;
    // Byte-wise matching: names and connection strings may hold any bytes, and a
    // Latin-1 reading accepts every byte sequence.
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_dot_nl(true);
    options.set_longest_match(false);
    options.set_case_sensitive(true);
    options.set_log_errors(false);
    re_ = std::make_unique<RE2>(pattern, options);
    if (!re_->ok()) {
        throw std::invalid_argument("Invalid regular expression \"" + pattern +
                                    "\": " + re_->error());
    }
}

RegExpr::~RegExpr() = default;

bool RegExpr::Exec(std::string_view input, std::vector<std::optional<std::string>>* groups) const {
    const re2::StringPiece text = Subject(input);
    const int count = groups ? re_->NumberOfCapturingGroups() + 1 : 0;
    std::vector<re2::StringPiece> found(static_cast<std::size_t>(count));
    if (!re_->Match(text, 0, text.size(), RE2::UNANCHORED, found.data(), count)) return false;
    if (groups) {
        groups->clear();
        groups->reserve(found.size());
        for (const auto& piece : found) {
            if (piece.data() == nullptr) {
                groups->emplace_back(std::nullopt);
            } else {
                groups->emplace_back(std::string(piece.data(), piece.size()));
            }
        }
    }
    return true;
}

std::string RegExpr::Replace(std::string_view input, std::string_view replacement,
                             bool useSubstitution) const {
    const re2::StringPiece text = Subject(input);

    std::vector<TemplatePiece> pieces;
    int wanted = 1;  // the whole match locates the copy between matches
    if (useSubstitution) {
        pieces = ParseTemplate(replacement);
        for (const auto& piece : pieces) wanted = std::max(wanted, piece.group + 1);
        wanted = std::min(wanted, re_->NumberOfCapturingGroups() + 1);
    }
    std::vector<re2::StringPiece> found(static_cast<std::size_t>(wanted));

    std::string result;
    std::size_t copiedUpTo = 0;  // input before this offset is already in result
    std::size_t searchFrom = 0;
    bool matched = false;
    while (searchFrom <= text.size() &&
           re_->Match(text, searchFrom, text.size(), RE2::UNANCHORED, found.data(), wanted)) {
        const std::size_t start = static_cast<std::size_t>(found[0].data() - text.data());
        const std::size_t end = start + found[0].size();
        if (!matched) result.reserve(input.size());
        matched = true;
        result.append(input.data() + copiedUpTo, start - copiedUpTo);
        if (!useSubstitution) {
            result.append(replacement);
        } else {
            for (const auto& piece : pieces) {
                if (piece.group < 0) {
                    result.append(piece.literal);
                } else if (piece.group < wanted && found[piece.group].data() != nullptr) {
                    result.append(found[piece.group].data(), found[piece.group].size());
                }
            }
        }
        copiedUpTo = end;
        searchFrom = end;
        if (start == end) {
            // An empty match would be found again at the same place: step over one
            // byte, which stays as it was.
            if (end < text.size()) result.push_back(input[end]);
            copiedUpTo = end + 1;
            searchFrom = end + 1;
        }
    }
    if (!matched) return std::string(input);
    if (copiedUpTo < input.size()) result.append(input.substr(copiedUpTo));
    return result;
}

}  // namespace verlanto
