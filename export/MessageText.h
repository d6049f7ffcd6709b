#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace verlanto {

// A name or other outside text as a message quotes it: control characters written as
// \xHH (a name may hold line breaks, which would split a one-line message), and cut to
// `limit` bytes with the full length noted.
std::string QuotedForMessage(std::string_view text, std::size_t limit = 200);

// A whole message on one line: line breaks and tabs become blanks, other control
// characters \xHH, and the message is cut to `limit` bytes.
std::string OneLineMessage(std::string_view text, std::size_t limit = 2000);

}  // namespace verlanto
