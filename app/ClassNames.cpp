#include "app/ClassNames.h"

#include <optional>
#include <vector>

#include "platform/RegExpr.h"

namespace verlanto {

ClassNamePatterns::ClassNamePatterns()
    : twoSuffixes_(std::make_unique<RegExpr>(R"(^(.+)?(_\d{12}){2}$)")),
      oneSuffix_(std::make_unique<RegExpr>(R"(^(.+)?(_\d{12})$)")) {}

ClassNamePatterns::~ClassNamePatterns() = default;

std::string ClassNamePatterns::ClassNameOf(const std::string& databaseName) const {
    std::vector<std::optional<std::string>> groups;
    for (const RegExpr* pattern : {twoSuffixes_.get(), oneSuffix_.get()}) {
        if (pattern->Exec(databaseName, &groups)) {
            // A name made of the suffixes alone leaves group 1 out of the match.
            return groups.size() > 1 && groups[1] ? *groups[1] : std::string();
        }
    }
    return databaseName;
}

}  // namespace verlanto
