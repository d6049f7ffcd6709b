/*
 * Writes counts with thousands separators for messages.
 */
#include "sheet/Sheet.h"

namespace verlanto {

std::string LimitText(std::int64_t number) {
    const std::string digits = std::to_string(number);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const std::size_t left = digits.size() - i;
        // 1048576 has seven digits, so commas precede the digits with six and three left.
        if (i > 0 && digits[i - 1] != '-' && left % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

}  // namespace verlanto
