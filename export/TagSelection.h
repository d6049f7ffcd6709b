#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/TagColumns.h"

namespace verlanto {

// The names of a --tags list: separated by commas, "\," standing for a comma that is
// part of a name. Every other character, a backslash included, is taken as it stands.
std::vector<std::string> SplitTagNames(std::string_view list);

// Up to `count` of `candidates` closest to `name` (fewest single-character edits,
// letter case aside; ties in list order). Long texts are compared by their beginnings.
std::vector<std::string> ClosestNames(std::string_view name,
                                      const std::vector<std::string>& candidates,
                                      std::size_t count = 3);

// The tags that `names` name exactly (column names: the tag names without trailing
// white space) or whose column names `pattern` matches (RE2 syntax, anywhere in the
// name unless anchored), in tag-list order and each once. Throws EExportNotFound for a
// name the class does not have, listing the closest names, and for a pattern that
// matches no tag; EExportUsage for a pattern RE2 refuses.
std::vector<ArchivedTag> SelectTags(const std::vector<ArchivedTag>& tags,
                                    const std::vector<std::string>& names,
                                    const std::string* pattern);

// A refused pattern's reason, or "" when RE2 takes it.
std::string PatternError(const std::string& pattern);

}  // namespace verlanto
