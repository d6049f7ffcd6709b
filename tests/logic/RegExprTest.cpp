// The regular-expression engine under the options the program's patterns rely on, and
// replace-all with its template language.
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

#include "platform/RegExpr.h"

namespace verlanto {
namespace {

// Pins down how RegExpr matches, reports groups and replaces, since other code depends on these
// details. One table feeds pattern and input to Exec and expects a yes or no; a second feeds
// Replace, once for the scan over the input and once for the template language. Plain tests cover
// what a table of results does not show: groups that took no part, a pattern refused on
// construction, and long inputs.
struct MatchCase {
    const char* name;
    std::string pattern;
    // A std::string rather than a C string, so that an input can hold a NUL byte:
    // std::string("a\0b", 3) keeps all three bytes.
    std::string input;
    bool matches;
    friend void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }
};

class RegExprMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(RegExprMatch, MatchesAsTheProgramExpects) {
    const auto& c = GetParam();
    EXPECT_EQ(RegExpr(c.pattern).Exec(c.input), c.matches);
}

// Two of these differ from common defaults: the dot also matches a line feed, and the dollar sign
// does not match before a final line feed. A pattern ending in $ therefore rejects "a\n" instead
// of ignoring the line break.
INSTANTIATE_TEST_SUITE_P(
    Options, RegExprMatch,
    ::testing::Values(MatchCase{"DotMatchesLineFeed", "^a.b$", "a\nb", true},
                      MatchCase{"DollarOnlyAtTheVeryEnd", "a$", "a\n", false},
                      MatchCase{"CaretOnlyAtTheStart", "^b", "a\nb", false},
                      MatchCase{"CaseSensitive", "Initial", "initial", false},
                      MatchCase{"SpaceClassHasFormFeed", "^\\s$", "\f", true},
                      MatchCase{"SpaceClassHasNoVerticalTab", "^\\s$", "\v", false},
                      MatchCase{"DigitIsAscii", "^\\d$", "\xd9\xa3", false},
                      // Byte-wise: a two-byte UTF-8 character is two characters, and bytes that are
                      // no valid UTF-8 are matched like any other.
                      MatchCase{"BytesNotCharacters", "^..$", "\xc3\xa9", true},
                      MatchCase{"InvalidUtf8", "^[^;]+;$", "\xff\xfe\x80;", true},
                      MatchCase{"NulByte", "^a.b$", std::string("a\0b", 3), true}),
    [](const auto& info) { return info.param.name; });

TEST(RegExpr, ReportsGroupsThatTookNoPart) {
    std::vector<std::optional<std::string>> groups;
    // The search is not anchored: at "a" neither part fits, then at "b" the optional (x) is
    // skipped and (b) matches.
    ASSERT_TRUE(RegExpr("(x)?(b)").Exec("ab", &groups));
    // Entry 0 is the whole match and each group follows, so two groups give three entries. The
    // ASSERT stops the test before the lines below could index past the end.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0], "b");
    EXPECT_EQ(groups[1], std::nullopt);
    EXPECT_EQ(groups[2], "b");

    // An empty group that took part is the empty text, also in an empty input.
    ASSERT_TRUE(RegExpr("^(x*)$").Exec("", &groups));
    // The same vector is used again and shrinks from three entries to two, so Exec must replace
    // the earlier contents rather than append to them.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1], std::string());
}

// The pattern is checked in the constructor, so a bad one is reported before any text is matched.
TEST(RegExpr, RefusesABadPattern) { EXPECT_THROW(RegExpr("(a"), std::invalid_argument); }

struct ReplaceCase {
    const char* name;
    std::string pattern;
    std::string input;
    std::string replacement;
    // True expands $ and backslash sequences in the replacement; false inserts the replacement
    // byte for byte.
    bool substitution;
    std::string expected;
    friend void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }
};

class RegExprReplace : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(RegExprReplace, ReplacesEveryMatch) {
    const auto& c = GetParam();
    EXPECT_EQ(RegExpr(c.pattern).Replace(c.input, c.replacement, c.substitution), c.expected);
}

// After a match the scan goes on behind it: "aa" in "aaaaa" matches at 0 and 2, and the last "a"
// is copied, giving "bba". After an empty match one byte is copied before the next try, or the
// scan would never advance. For "a*" in "baaac" there are empty matches before "b", before "c" and
// at the end, plus "aaa" itself, hence "-b--c-".
INSTANTIATE_TEST_SUITE_P(
    Scan, RegExprReplace,
    ::testing::Values(ReplaceCase{"EveryMatch", "a", "banana", "o", false, "bonono"},
                      ReplaceCase{"NoMatchUnchanged", "x", "banana", "o", false, "banana"},
                      ReplaceCase{"NoOverlap", "aa", "aaaaa", "b", false, "bba"},
                      ReplaceCase{"AnchoredOnce", "^a", "aaa", "b", false, "baa"},
                      ReplaceCase{"EmptyInput", "x*", "", "-", false, "-"},
                      ReplaceCase{"EmptyMatchesStepOneByte", "x*", "abc", "-", false, "-a-b-c-"},
                      ReplaceCase{"EmptyMatchAfterMatch", "a*", "baaac", "-", false, "-b--c-"},
                      ReplaceCase{"LiteralKeepsTemplateSyntax", "(b)", "abc", "$1\\$&", false,
                                  "a$1\\$&c"}),
    [](const auto& info) { return info.param.name; });

// Template expansion over the match "bc" of "(b)(c)" in "abcd".
INSTANTIATE_TEST_SUITE_P(
    Template, RegExprReplace,
    ::testing::Values(
        ReplaceCase{"Group", "(b)(c)", "abcd", "$1", true, "abd"},
        ReplaceCase{"GroupsInBraces", "(b)(c)", "abcd", "${2}${1}", true, "acbd"},
        ReplaceCase{"WholeMatch", "(b)(c)", "abcd", "[$&]", true, "a[bc]d"},
        ReplaceCase{"WholeMatchInBraces", "(b)(c)", "abcd", "[${&}]", true, "a[bc]d"},
        ReplaceCase{"GroupZero", "(b)(c)", "abcd", "[$0]", true, "a[bc]d"},
        ReplaceCase{"MissingGroupIsEmpty", "(b)(c)", "abcd", "[$3]", true, "a[]d"},
        ReplaceCase{"DigitsReadTogether", "(b)(c)", "abcd", "[$10]", true, "a[]d"},
        ReplaceCase{"BeyondLastGroup", "(b)(c)", "abcd", "[$15]", true, "a[]d"},
        ReplaceCase{"HugeNumber", "(b)(c)", "abcd", "[$99999999999999999999]", true, "a[]d"},
        ReplaceCase{"GroupThatTookNoPart", "(x)?b", "ab", "[$1]", true, "a[]"},
        ReplaceCase{"EscapedDollar", "(b)(c)", "abcd", "\\$1", true, "a$1d"},
        ReplaceCase{"EscapedBackslash", "(b)(c)", "abcd", "\\\\", true, "a\\d"},
        ReplaceCase{"EscapeTakesTheCharacterAlone", "(b)(c)", "abcd", "\\n", true, "and"},
        ReplaceCase{"FinalBackslashStays", "(b)(c)", "abcd", "x\\", true, "ax\\d"},
        ReplaceCase{"LoneDollar", "(b)(c)", "abcd", "$", true, "a$d"},
        ReplaceCase{"DollarLetter", "(b)(c)", "abcd", "$x", true, "a$xd"},
        ReplaceCase{"BraceWithoutNumber", "(b)(c)", "abcd", "${x}", true, "a${x}d"},
        ReplaceCase{"UnclosedBrace", "(b)(c)", "abcd", "${1", true, "a${1d"},
        ReplaceCase{"GroupTextNotExpandedAgain", "^([^,]+),", "$2\\x,y", "<$1>", true, "<$2\\x>y"}),
    [](const auto& info) { return info.param.name; });

TEST(RegExpr, ReplacesAcrossMegabytes) {
    // Many matches over a long text: the result is built in one pass, so this finishes
    // at once; copying the rest of the text at every match would take minutes.
    std::string clauses;
    // Each clause has 18 characters and its replacement 19, so the text grows from 3,600,000 to
    // 3,800,000 characters.
    for (int i = 0; i < 200000; ++i) clauses += "Initial Catalog=x;";
    const std::string replaced =
        RegExpr("Initial Catalog=[^;]+;").Replace(clauses, "Initial Catalog=yz;", false);
    EXPECT_EQ(replaced.size(), clauses.size() + 200000);
    // The last 19 characters are one whole new clause, which shows that the final match was
    // replaced too and nothing trails it.
    EXPECT_EQ(replaced.substr(replaced.size() - 19), "Initial Catalog=yz;");

    std::string words;
    // Every blank is a possible start for \s+, but only the last of the 500,000 reaches the end of
    // the text. Exactly one character may go, leaving 999,999.
    for (int i = 0; i < 500000; ++i) words += "a ";
    EXPECT_EQ(RegExpr("\\s+$").Replace(words, "", false), words.substr(0, words.size() - 1));
    // With no "b" in the text, every match is empty and is replaced by nothing. The length stays
    // the same only if the scan copies each byte it steps over.
    EXPECT_EQ(RegExpr("b*").Replace(std::string(1 << 20, 'a'), "", false).size(), 1u << 20);
}

}  // namespace
}  // namespace verlanto
