// The CSV value text of any double: always 23 characters; NaN and the infinities
// right-aligned as "Nan", "+Inf", "-Inf"; otherwise sign blank or "-", one digit, ".",
// 14 digits, "E", the exponent's sign and four digits, and the text reads back as the
// value rounded to 15 significant digits (printf's "%.14e").
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/Check.h"
#include "viewer/DisplayFormatter.h"

namespace verlanto {
namespace {

using fuzz::Require;
using fuzz::RequireEqual;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void Check(double value) {
    const std::string text = CsvValueText(value);
    Require(text.size() == 23, "value text is not 23 characters long", text);
    std::string appended = "x";
    AppendCsvValueText(appended, value);
    RequireEqual(appended, "x" + text, "appending gives another text");

    if (std::isnan(value)) {
        RequireEqual(text, std::string(20, ' ') + "Nan", "NaN text");
        return;
    }
    if (std::isinf(value)) {
        RequireEqual(text, std::string(19, ' ') + (value > 0 ? "+Inf" : "-Inf"), "infinity text");
        return;
    }
    Require(text[0] == (value < 0 ? '-' : ' '), "sign position", text);
    Require(IsDigit(text[1]) && text[2] == '.' && text[17] == 'E' &&
                (text[18] == '+' || text[18] == '-'),
            "layout d.ddddddddddddddE+dddd", text);
    for (int i = 3; i < 17; ++i) Require(IsDigit(text[i]), "mantissa digit", text);
    for (int i = 19; i < 23; ++i) Require(IsDigit(text[i]), "exponent digit", text);
    Require((text[1] == '0') == (value == 0), "first digit is 0 exactly for zero", text);

    char reference[40];
    std::snprintf(reference, sizeof reference, "%.14e", value);
    const double readBack = std::strtod(text.c_str() + (text[0] == ' ' ? 1 : 0), nullptr);
    const double expected = std::strtod(reference, nullptr);
    Require(readBack == expected, "text does not read back as the value to 15 digits", text,
            reference);
}

}  // namespace
}  // namespace verlanto

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every 8 bytes are one double, so one input tries several bit patterns.
    for (std::size_t at = 0; at + sizeof(double) <= size; at += sizeof(double)) {
        double value;
        std::memcpy(&value, data + at, sizeof value);
        verlanto::Check(value);
    }
    return 0;
}
