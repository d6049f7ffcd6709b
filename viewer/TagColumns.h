#pragma once

#include <cstdint>
#include <string>

namespace verlanto {

// A tag's column name: its name without the run of white space (\s) at its end.
std::string TagColumnName(const std::string& tagName);

// The request text rewritten to ask for one tag: the text between the first and the
// second comma becomes `tag` in decimal; without such a field the text is unchanged.
std::string BuildTagRequest(const std::string& request, std::int64_t tag);

}  // namespace verlanto
