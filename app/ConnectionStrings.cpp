/*
 * Edits connection strings as plain text, without parsing them into settings, and returns new
 * strings. RewriteDataSource uses PosFrom to find where the clause it removes ends; the other two
 * functions stand alone.
 */
#include "app/ConnectionStrings.h"

#include <string>

#include "platform/RegExpr.h"

namespace verlanto {

int PosFrom(std::string_view sub, std::string_view s, int from) {
    const std::size_t skip = from > 1 ? static_cast<std::size_t>(from - 1) : 0;
    // Only this copy is upper-cased, so a lower-case letter in `sub` never matches.
    std::string upper(skip < s.size() ? s.substr(skip) : std::string_view());
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (sub.empty() || upper.empty()) return 0;
    const std::size_t found = upper.find(sub);
    if (found == std::string::npos) return 0;
    const int k = static_cast<int>(found) + 1;
    // Two past the match: EngineSelect's deletion count relies on exactly this offset.
    return from + k + 1;
}

std::string RewriteDataSource(std::string_view text, std::string_view engine) {
    std::string result(text);
    const std::size_t found = result.find("Data Source");
    if (found != std::string::npos) {
        const int p = static_cast<int>(found) + 1;
        const int q = PosFrom(";", result, p + 1);
        // In "A;Data Source=x;B", p is 3 and the ";" at position 16 gives q = 18, so 14 characters
        // go, that ";" included.
        if (q > 0)
            result.erase(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(q - p - 1));
    }
    result += "Data Source=";
    result += engine;
    result += ';';
    return result;
}

std::string CatalogueRewrite(std::string_view mainConnectionString, std::string_view database) {
    // Needs a value of at least one character and a closing ";"; a clause lacking either stays as
    // it is.
    static const RegExpr catalogue("Initial Catalog=[^;]+;");
    std::string clause = "Initial Catalog=";
    clause += database;
    clause += ';';
    // Literal: a "$" or "\" in a database name must not change which database is named.
    return catalogue.Replace(mainConnectionString, clause, false);
}

std::string ProviderConnectionStringFor(std::string_view providerConnectionString,
                                        std::string_view database) {
    std::string result;
    // The 9 is "Catalog=" plus ";". No separator is added, so the given text must already end in
    // ";".
    result.reserve(providerConnectionString.size() + database.size() + 9);
    result += providerConnectionString;
    result += "Catalog=";
    result += database;
    result += ';';
    return result;
}

}  // namespace verlanto
