// The connection-string operations against plain reference implementations: PosFrom,
// the engine's Data Source rewrite, the catalogue rewrite and the per-database provider
// connection string. Texts are put together from clause keys, separators, template
// characters and arbitrary bytes, so that the interesting shapes come up at once.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/ConnectionStrings.h"
#include "fuzz/Check.h"

namespace verlanto {
namespace {

using fuzz::Require;
using fuzz::RequireEqual;

std::string Text(FuzzedDataProvider& input) {
    static constexpr const char* kPieces[] = {
        "Data Source",
        "Data Source=",
        "DATA SOURCE=",
        "data source",
        "Initial Catalog=",
        "initial catalog=",
        "Catalog=",
        ";",
        "=",
        "$1",
        "$&",
        "${0}",
        "\\",
        ".\\WINCC",
        "\n",
    };
    std::string text;
    const int parts = input.ConsumeIntegralInRange(0, 12);
    for (int i = 0; i < parts && input.remaining_bytes() > 0; ++i) {
        if (input.ConsumeBool()) {
            text += kPieces[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kPieces) - 1)];
        } else {
            text += input.ConsumeRandomLengthString(24);
        }
    }
    return text;
}

// PosFrom as its steps read: drop From - 1 characters, upper-case a to z, find Sub by
// trying every position, answer two past the match.
long long NaivePosFrom(std::string_view sub, std::string_view s, long long from) {
    std::string rest;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (static_cast<long long>(i) + 1 >= from) rest += s[i];
    }
    for (char& c : rest) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    if (sub.empty() || rest.empty()) return 0;
    for (std::size_t k = 0; k + sub.size() <= rest.size(); ++k) {
        if (rest.compare(k, sub.size(), sub) == 0) return from + static_cast<long long>(k) + 2;
    }
    return 0;
}

std::string TextWithoutFirstDataSourceClause(std::string text) {
    const std::size_t key = text.find("Data Source");
    if (key == std::string::npos) return text;
    const std::size_t end = text.find(';', key);
    if (end != std::string::npos) text.erase(key, end - key + 1);
    return text;
}

std::size_t Occurrences(std::string_view text, std::string_view what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// "Initial Catalog=[^;]+;" replaced left to right without overlap, by hand: a clause
// needs one character of value and its ";"; where a candidate fails, the search goes on
// at the next character.
std::string ReferenceCatalogueRewrite(std::string_view text, std::string_view database) {
    static constexpr std::string_view kKey = "Initial Catalog=";
    std::string result;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text.substr(at).starts_with(kKey)) {
            const std::size_t valueStart = at + kKey.size();
            const std::size_t end = text.find(';', valueStart);
            if (end != std::string_view::npos && end > valueStart) {
                result.append(kKey).append(database) += ';';
                at = end + 1;
                continue;
            }
        }
        result += text[at++];
    }
    return result;
}

void CheckPosFrom(FuzzedDataProvider& input, const std::string& text) {
    const std::string sub = input.ConsumeBool() ? std::string(";") : Text(input);
    int from = 0;
    switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0:
            from = input.ConsumeIntegral<int>();
            break;
        case 1:
            from = input.ConsumeBool() ? INT_MAX : INT_MIN;
            break;
        default:
            from = input.ConsumeIntegralInRange<int>(-2, static_cast<int>(text.size()) + 2);
    }
    const long long expected = NaivePosFrom(sub, text, from);
    const int got = PosFrom(sub, text, from);
    if (got != expected) {
        fuzz::Fail("PosFrom differs from the reference",
                   std::to_string(got) + " for from " + std::to_string(from) + ", sub " + sub,
                   std::to_string(expected) + " in " + text);
    }
}

void CheckRewriteDataSource(const std::string& text, const std::string& engine) {
    const std::string clause = "Data Source=" + engine + ";";
    const std::string rewritten = RewriteDataSource(text, engine);
    RequireEqual(rewritten, TextWithoutFirstDataSourceClause(text) + clause,
                 "RewriteDataSource touched more than the first Data Source clause");

    // Typing an engine letter by letter leaves one clause, the last one typed, when the
    // text without its first clause holds no key and the engine holds neither key nor
    // ";". Only the rest counts: taking a clause out can join "Data Sou" and "rce" into a
    // key, which the next rewrite takes for the first clause.
    const bool noKeyBeyondTheFirstClause =
        Occurrences(TextWithoutFirstDataSourceClause(text), "Data Source") == 0;
    if (noKeyBeyondTheFirstClause && engine.find(';') == std::string::npos &&
        Occurrences(engine, "Data Source") == 0 && !engine.empty()) {
        std::string typed = text;
        for (std::size_t length = 1; length <= engine.size() && length <= 4; ++length) {
            typed = RewriteDataSource(typed, engine.substr(0, length));
        }
        typed = RewriteDataSource(typed, engine);
        Require(typed.ends_with(clause), "typing an engine does not end in its clause", typed,
                clause);
        Require(Occurrences(typed, "Data Source") == 1, "typing an engine leaves old clauses",
                typed);
    }
}

void CheckCatalogueRewrite(const std::string& text, const std::string& database) {
    const std::string rewritten = CatalogueRewrite(text, database);
    RequireEqual(rewritten, ReferenceCatalogueRewrite(text, database),
                 "CatalogueRewrite differs from the reference");
    if (rewritten != text) {
        Require(rewritten.find("Initial Catalog=" + database + ";") != std::string::npos,
                "the database name does not appear literally", rewritten, database);
    }
}

}  // namespace
}  // namespace verlanto

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string text = verlanto::Text(input);
    const std::string name = verlanto::Text(input);

    verlanto::CheckRewriteDataSource(text, name);
    verlanto::CheckCatalogueRewrite(text, name);
    verlanto::fuzz::RequireEqual(verlanto::ProviderConnectionStringFor(text, name),
                                 text + "Catalog=" + name + ";",
                                 "ProviderConnectionStringFor is not text + Catalog=name;");
    verlanto::CheckPosFrom(input, text);
    return 0;
}
