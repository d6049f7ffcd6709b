// Class names of databases, column names of tags and per-tag request texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "app/ClassNames.h"
#include "viewer/TagColumns.h"

namespace verlanto {
namespace {

struct NameCase {
    const char* name;
    std::string input;
    std::string expected;
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
};

class ClassNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ClassNameTest, DropsTheSegmentSuffixes) {
    const ClassNamePatterns patterns;
    EXPECT_EQ(patterns.ClassNameOf(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClassNameTest,
    ::testing::Values(NameCase{"TwoSuffixes", "X_200601010000_200601020000", "X"},
                      NameCase{"OneSuffix", "X_200601010000", "X"},
                      NameCase{"ThreeSuffixes", "X_200601010000_200601020000_200601030000",
                               "X_200601010000"},
                      NameCase{"ShortSuffix", "X_2006", "X_2006"},
                      NameCase{"ThirteenDigits", "X_2006010100000", "X_2006010100000"},
                      NameCase{"NoSuffix", "CC_QR", "CC_QR"},
                      NameCase{"Archive", "AC_P_200601010000_200601020000", "AC_P"},
                      NameCase{"SuffixAlone", "_200601010000", ""},
                      NameCase{"TwoSuffixesAlone", "_200601010000_200601020000", ""},
                      NameCase{"TrailingLineBreak", "X_200601010000\n", "X_200601010000\n"},
                      NameCase{"Empty", "", ""}),
    [](const auto& info) { return info.param.name; });

class TagColumnNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(TagColumnNameTest, DropsTrailingWhiteSpace) {
    EXPECT_EQ(TagColumnName(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TagColumnNameTest,
    ::testing::Values(NameCase{"TwoBlanks", "Tag1  ", "Tag1"}, NameCase{"Tab", "Tag1\t", "Tag1"},
                      NameCase{"LineEndsAndFormFeed", "Tag1 \r\n\f", "Tag1"},
                      NameCase{"LeadingAndInnerKept", " a   b ", " a   b"},
                      NameCase{"BlanksOnly", "   ", ""}, NameCase{"Empty", "", ""},
                      NameCase{"VerticalTabIsNoSpace", "Tag1\v", "Tag1\v"},
                      NameCase{"NonAsciiKept", "Temp\xc2\xb0 ", "Temp\xc2\xb0"},
                      NameCase{"TemplateSyntaxKept", "a$1\\ ", "a$1\\"}),
    [](const auto& info) { return info.param.name; });

struct RequestCase {
    const char* name;
    std::string request;
    std::int64_t tag;
    std::string expected;
    friend void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }
};

class BuildTagRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(BuildTagRequestTest, PutsTheTagIntoTheSecondField) {
    const auto& c = GetParam();
    EXPECT_EQ(BuildTagRequest(c.request, c.tag), c.expected);
}

const std::string kRange = "1980-01-01 00:00:00, 2024-03-15 00:00:00";

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildTagRequestTest,
    ::testing::Values(
        RequestCase{"DefaultRequest", "TAG:R,1," + kRange, 12, "TAG:R,12," + kRange},
        RequestCase{"TagByName", "TAG:R,'ZOZori\\Har'," + kRange, 3, "TAG:R,3," + kRange},
        RequestCase{"EmptySecondField", "TAG:R,,x", 5, "TAG:R,5,x"},
        RequestCase{"NoComma", "TAG:R", 5, "TAG:R"},
        RequestCase{"OneComma", "TAG:R,1", 5, "TAG:R,1"},
        RequestCase{"CommaFirst", ",1,x", 5, ",1,x"},
        RequestCase{"LineBreakInFirstField", "TAG\n:R,1,x", 9, "TAG\n:R,9,x"},
        RequestCase{"TemplateSyntaxInFirstField", "$2\\,1,x", 7, "$2\\,7,x"},
        RequestCase{"LargeValueId", "TAG:R,1,x", std::numeric_limits<std::int64_t>::max(),
                    "TAG:R,9223372036854775807,x"},
        RequestCase{"NegativeTag", "TAG:R,1,x", std::numeric_limits<std::int64_t>::min(),
                    "TAG:R,-9223372036854775808,x"}),
    [](const auto& info) { return info.param.name; });

TEST(BuildTagRequest, HandlesAMegabyteRequest) {
    const std::string tail(1 << 20, ' ');
    EXPECT_EQ(BuildTagRequest("TAG:R,1," + tail, 42), "TAG:R,42," + tail);
    const std::string noComma(1 << 20, 'x');
    EXPECT_EQ(BuildTagRequest(noComma, 42), noComma);
}

}  // namespace
}  // namespace verlanto
