// Class names of databases, column names of tags and per-tag request texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "app/ClassNames.h"
#include "datasource/OleDateTime.h"
#include "viewer/TagColumns.h"

namespace verlanto {
namespace {

// Runs tables of inputs through the helpers that read segment names, tag names and request texts,
// and compares whole results. Most checks are value-parameterized: a case goes through GetParam()
// into one assertion, and the lambda closing each instantiation turns the case's name into the
// test's name, so names there must be unique and consist of letters, digits or underscores.
// NameCase serves two fixtures, while the request table has its own type because it also carries a
// tag number. The segment times are checked in a plain loop, which stops at the first case that
// disagrees on whether there is a time.
struct NameCase {
    const char* name;
    std::string input;
    std::string expected;
    // GoogleTest finds this function by argument-dependent lookup when it prints a parameter, so a
    // failure shows the short case name.
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
};

class ClassNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ClassNameTest, DropsTheSegmentSuffixes) {
    const ClassNamePatterns patterns;
    EXPECT_EQ(patterns.ClassNameOf(GetParam().input), GetParam().expected);
}

// A suffix is an underscore and exactly twelve digits at the very end, and at most two are
// dropped. With three, the first survives: "X_200601010000" is left. Thirteen digits do not count,
// since the underscore must stand directly before the last twelve, and a trailing line feed keeps
// the digits from being at the end.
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

// The time a segment's name says it begins: the first of its two suffixes, when both
// name real times in order; no time for any other name.
TEST(SegmentBegin, IsTheFirstOfTwoSuffixesThatNameRealTimesInOrder) {
    struct Case {
        // These names go only to SCOPED_TRACE, so unlike the parameterized names they may hold
        // blanks and punctuation.
        const char* name;
        std::string input;
        // An empty optional means that the name gives no time. Cases that begin at midnight leave
        // out hour and minute, as their suffix digits are 0000.
        std::optional<DateTimeParts> expected;
    };
    // Digits alone are not enough: both suffixes must be real times, so 000000000001 fails with
    // its month 00, while February 29 passes in the leap year 2024. Equal begin and end count as
    // being in order.
    const Case cases[] = {
        {"two suffixes", "AC_P_200601011230_200601020000", DateTimeParts{2006, 1, 1, 12, 30}},
        {"three suffixes: the last two", "X_200601010000_200602010000_200603010000",
         DateTimeParts{2006, 2, 1}},
        {"suffixes alone", "_202402290000_202403010000", DateTimeParts{2024, 2, 29}},
        {"a begin equal to the end", "X_200601010000_200601010000", DateTimeParts{2006, 1, 1}},
        {"one suffix", "X_200601010000", std::nullopt},
        {"no day 30 in February", "X_202402300000_202403010000", std::nullopt},
        {"no hour 24", "X_200601012400_200601020000", std::nullopt},
        {"a begin after the end", "X_200601020000_200601010000", std::nullopt},
        {"segment numbers", "X_000000000001_000000000002", std::nullopt},
        {"not digits", "X_2006010100x0_200601020000", std::nullopt},
        {"no underscore between", "X_200601010000-200601020000", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<double> begin = SegmentBeginOf(c.input);
        // This must be an ASSERT: the next line dereferences the expected value whenever a begin
        // was found, which is valid only if both optionals agree.
        ASSERT_EQ(begin.has_value(), c.expected.has_value());
        // The doubles are compared exactly, without a tolerance, so the begin must be the very
        // value that EncodeOleDate gives for the same parts.
        if (begin) EXPECT_EQ(*begin, EncodeOleDate(*c.expected));
    }
}

class TagColumnNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(TagColumnNameTest, DropsTrailingWhiteSpace) {
    EXPECT_EQ(TagColumnName(GetParam().input), GetParam().expected);
}

// Only the end is trimmed: " a   b " keeps its leading and inner blanks. Blank, tab, carriage
// return, line feed and form feed go, but a vertical tab stays, in line with the \s class checked
// in RegExprTest.cpp.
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

// The range holds a comma of its own, so the cases built with it also show that commas after the
// second one are left alone.
const std::string kRange = "1980-01-01 00:00:00, 2024-03-15 00:00:00";

// The tag replaces whatever stands between the first and second comma, even nothing: "TAG:R,,x"
// with 5 gives "TAG:R,5,x". With fewer than two commas or an empty first field the request comes
// back unchanged. The first field is copied as it is, including "$2\", which a replacement
// template would otherwise interpret.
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

// Both texts are 1,048,576 characters long apart from the short prefix. One has its long part
// after the second comma, the other has no comma at all and must come back whole after a search
// that finds nothing.
TEST(BuildTagRequest, HandlesAMegabyteRequest) {
    const std::string tail(1 << 20, ' ');
    EXPECT_EQ(BuildTagRequest("TAG:R,1," + tail, 42), "TAG:R,42," + tail);
    const std::string noComma(1 << 20, 'x');
    EXPECT_EQ(BuildTagRequest(noComma, 42), noComma);
}

}  // namespace
}  // namespace verlanto
