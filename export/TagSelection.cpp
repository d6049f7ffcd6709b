/*
 * Decides which tags of a class an export takes, from exact names, a pattern or both. Names and
 * pattern set flags by position in one shared list, and the result is read off that list at the
 * end, which gives tag-list order and no repeats however often a tag was asked for. An unknown
 * name stops the selection at once, with the nearest names by edit distance as a hint; the pattern
 * is looked at after all names were found.
 */
#include "export/TagSelection.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <stdexcept>
#include <unordered_map>

#include "export/ExportErrors.h"
#include "export/MessageText.h"
#include "platform/RegExpr.h"

namespace verlanto {

namespace {

// Enough to tell tag names apart; the distance of two megabyte texts would take hours.
constexpr std::size_t kComparedBytes = 256;

// Levenshtein distance kept in one row of the table: after round i, row[j] is the cost of turning
// the first i bytes of `a` into the first j of `b`. "Temp1" against "temp3" gives 1, as case is
// free and one byte is replaced. Bytes are counted, so a non-ASCII letter in UTF-8 may cost more
// than one.
std::size_t EditDistance(std::string_view a, std::string_view b) {
    a = a.substr(0, kComparedBytes);
    b = b.substr(0, kComparedBytes);
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t(0));
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before row[j] is overwritten: it is the diagonal neighbour of the next column.
            const std::size_t above = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string QuotedList(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) {
        text += (text.empty() ? "'" : ", '") + QuotedForMessage(name, 80) + "'";
    }
    return text;
}

}  // namespace

std::vector<std::string> SplitTagNames(std::string_view list) {
    // Starts with one empty name, so an empty list gives one empty name, not none, and "a," gives
    // "a" and "".
    std::vector<std::string> names(1);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == '\\' && i + 1 < list.size() && list[i + 1] == ',') {
            names.back() += ',';
            ++i;
        } else if (list[i] == ',') {
            names.emplace_back();
        } else {
            names.back() += list[i];
        }
    }
    return names;
}

std::vector<std::string> ClosestNames(std::string_view name,
                                      const std::vector<std::string>& candidates,
                                      std::size_t count) {
    std::vector<std::pair<std::size_t, std::size_t>> ranked;  // distance, position
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // Pairs compare by distance first and then by position, which settles equal distances in
        // list order.
        ranked.emplace_back(EditDistance(name, candidates[i]), i);
    }
    const std::size_t kept = std::min(count, ranked.size());
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(kept),
                      ranked.end());
    std::vector<std::string> closest;
    for (std::size_t i = 0; i < kept; ++i) closest.push_back(candidates[ranked[i].second]);
    return closest;
}

std::string PatternError(const std::string& pattern) {
    try {
        // Compiled only to see whether the constructor throws.
        RegExpr compiled(pattern);
    } catch (const std::exception& e) {
        return e.what();
    }
    return std::string();
}

std::vector<ArchivedTag> SelectTags(const std::vector<ArchivedTag>& tags,
                                    const std::vector<std::string>& names,
                                    const std::string* pattern) {
    std::vector<bool> chosen(tags.size(), false);
    std::unordered_map<std::string, std::vector<std::size_t>> byName;
    // Several tags may share a column name; naming it takes them all.
    for (std::size_t i = 0; i < tags.size(); ++i) byName[tags[i].name].push_back(i);
    for (const auto& name : names) {
        const auto found = byName.find(name);
        if (found != byName.end()) {
            for (const std::size_t i : found->second) chosen[i] = true;
            continue;
        }
        std::vector<std::string> all;
        for (const auto& tag : tags) all.push_back(tag.name);
        const std::string hint = all.empty()
                                     ? "the class has no tags"
                                     : "the closest are " + QuotedList(ClosestNames(name, all));
        throw EExportNotFound("The class has no tag '" + QuotedForMessage(name, 80) + "': " + hint);
    }
    if (pattern != nullptr) {
        std::unique_ptr<RegExpr> compiled;
        try {
            compiled = std::make_unique<RegExpr>(*pattern);
        } catch (const std::exception& e) {
            throw EExportUsage("--tags-matching: " + OneLineMessage(e.what(), 300));
        }
        bool any = false;
        for (std::size_t i = 0; i < tags.size(); ++i) {
            // A tag already chosen by name counts as a match too, so the error below means that
            // the pattern fits no tag at all.
            if (compiled->Exec(tags[i].name)) {
                chosen[i] = true;
                any = true;
            }
        }
        if (!any) {
            throw EExportNotFound("No tag of the class matches '" + QuotedForMessage(*pattern, 80) +
                                  "'");
        }
    }
    std::vector<ArchivedTag> selected;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (chosen[i]) selected.push_back(tags[i]);
    }
    return selected;
}

}  // namespace verlanto
