/*
 * Takes database names apart at their trailing segment suffixes, in two independent ways. The
 * class name comes from two patterns tried in turn, and a name matching neither comes back whole.
 * The begin time is cut out at fixed offsets from the name's end and needs both suffixes to hold
 * real times.
 */
#include "app/ClassNames.h"

#include <optional>
#include <string_view>
#include <vector>

#include "datasource/OleDateTime.h"
#include "platform/RegExpr.h"

namespace verlanto {

ClassNamePatterns::ClassNamePatterns()
    : twoSuffixes_(std::make_unique<RegExpr>(R"(^(.+)?(_\d{12}){2}$)")),
      oneSuffix_(std::make_unique<RegExpr>(R"(^(.+)?(_\d{12})$)")) {}

// Defined here, where RegExpr is complete: the header only declares it, and unique_ptr needs the
// full type to delete it.
ClassNamePatterns::~ClassNamePatterns() = default;

std::string ClassNamePatterns::ClassNameOf(const std::string& databaseName) const {
    std::vector<std::optional<std::string>> groups;
    // Two suffixes first: the one-suffix pattern also matches such a name and would leave
    // "A_202401010000" of "A_202401010000_202401020000".
    for (const RegExpr* pattern : {twoSuffixes_.get(), oneSuffix_.get()}) {
        if (pattern->Exec(databaseName, &groups)) {
            // A name made of the suffixes alone leaves group 1 out of the match.
            return groups.size() > 1 && groups[1] ? *groups[1] : std::string();
        }
    }
    return databaseName;
}

namespace {

constexpr std::size_t kStampDigits = 12;

// "yyyyMMddHHmm" as a time, when it names a real one.
std::optional<DateTimeParts> SuffixTime(std::string_view digits) {
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::string text;
    text.append(digits.substr(0, 4)).append("-").append(digits.substr(4, 2)).append("-");
    text.append(digits.substr(6, 2)).append(" ").append(digits.substr(8, 2)).append(":");
    text.append(digits.substr(10, 2)).append(":00");
    return ParseIsoDateTime(text);
}

}  // namespace

std::optional<double> SegmentBeginOf(const std::string& databaseName) {
    constexpr std::size_t suffix = 1 + kStampDigits;
    // Keeps the subtraction below from wrapping; the tail is 26 characters, with underscores at 0
    // and 13.
    if (databaseName.size() < 2 * suffix) return std::nullopt;
    const std::string_view tail =
        std::string_view(databaseName).substr(databaseName.size() - 2 * suffix);
    if (tail[0] != '_' || tail[suffix] != '_') return std::nullopt;
    const auto begin = SuffixTime(tail.substr(1, kStampDigits));
    const auto end = SuffixTime(tail.substr(suffix + 1, kStampDigits));
    if (!begin || !end) return std::nullopt;
    const double beginDays = EncodeOleDate(*begin);
    if (beginDays > EncodeOleDate(*end)) return std::nullopt;
    return beginDays;
}

}  // namespace verlanto
