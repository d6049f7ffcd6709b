// The SQL clause of an archive request over any text. A refusal says what was expected
// in a short message without control characters; an accepted clause holds none and is
// not too long, and evaluates on any row. Where it is a condition alone, NOT of it keeps
// exactly the rows it does not keep, among rows without nulls.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz/Check.h"
#include "station/StationClause.h"

namespace verlanto {
namespace {

using fuzz::Require;

const ClauseRow kRows[] = {
    {45362.5, 1.0, 192, 0}, {45362.5, -4.0, 0, 1},
    {45000.0, 0.0, 8, 8},   {45362.75, 1e300, 192, 4},
    {-1.0, -0.5, -1, 0},    {45362.5, std::numeric_limits<double>::quiet_NaN(), 0, 0},
};

// The condition of a clause that begins with WHERE, or npos.
std::size_t ConditionStart(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (text.size() < i + 6) return std::string_view::npos;
    const std::string_view where = "where";
    for (std::size_t k = 0; k < where.size(); ++k) {
        if ((text[i + k] | 0x20) != where[k]) return std::string_view::npos;
    }
    return i + 5;
}

}  // namespace
}  // namespace verlanto

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace verlanto;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const StationClauseParse parsed = ParseStationClause(text);
    if (!parsed.clause) {
        Require(!parsed.error.empty(), "refused without a reason", text);
        Require(parsed.error.size() <= 300, "refusal is not short", parsed.error);
        for (unsigned char c : parsed.error) {
            Require(c >= 0x20 && c != 0x7f, "refusal carries a control character", parsed.error);
        }
        return 0;
    }
    Require(parsed.error.empty(), "accepted with an error", parsed.error);
    Require(size <= kLongestClause, "accepted a clause that is too long", text);
    for (unsigned char c : text) {
        Require(c >= 0x20 || c == '\t', "accepted a control character", text);
    }
    for (const ClauseRow& row : kRows) {
        parsed.clause->Keeps(row);
        for (const ClauseRow& other : kRows) {
            Require(!(parsed.clause->Before(row, other) && parsed.clause->Before(other, row)),
                    "ORDER BY puts two rows each before the other", text);
        }
    }
    const std::size_t start = ConditionStart(text);
    if (parsed.clause->HasCondition() && parsed.clause->Order().empty() &&
        start != std::string_view::npos) {
        const std::string condition(text.substr(start));
        const auto negated = ParseStationClause("WHERE NOT (" + condition + ")");
        if (negated.clause) {
            for (const ClauseRow& row : kRows) {
                if (std::isnan(row.value)) continue;
                Require(parsed.clause->Keeps(row) != negated.clause->Keeps(row),
                        "NOT does not keep the other rows", text);
            }
        }
    }
    return 0;
}
