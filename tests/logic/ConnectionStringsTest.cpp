// The three rewrites of the connection strings and the search EngineSelect uses.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "app/ConnectionStrings.h"

namespace verlanto {
namespace {

// Pins, character by character, how a connection string is edited as plain text: where a search
// lands, which clause is dropped, which value is swapped and what is appended. Most checks are
// tables of named cases, each passed through one parameterised test that makes a single call and
// compares the whole result. The two default connection strings serve as inputs, so a change to
// either default breaks the cases that spell out its clauses. No connection is opened, and no
// state passes from one test to the next.
const std::string kMain = kDefaultMainConnectionString;
const std::string kProvider = kDefaultProviderConnectionString;

// The search resumes one byte after each hit, not after its end, so overlapping hits count too:
// "aa" occurs twice in "aaa". The texts counted here cannot overlap themselves, so the result is
// the plain number of clauses.
int Occurrences(const std::string& text, const std::string& what) {
    int count = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++count;
    return count;
}

// Positions count from 1, and 0 means not found. The text is upper-cased before the search but the
// searched-for part is not, so a lower-case letter in sub cannot match. A start of 0 searches the
// same text as a start of 1 but answers one lower: 3 for the ";" at position 2 of "a;".
struct PosFromCase {
    const char* name;
    std::string sub;
    std::string s;
    int from;
    int expected;
    // GoogleTest finds this by argument-dependent lookup, so a failure shows the case's name
    // instead of the raw bytes of the struct.
    friend void PrintTo(const PosFromCase& c, std::ostream* os) { *os << c.name; }
};

class PosFromTest : public ::testing::TestWithParam<PosFromCase> {};

TEST_P(PosFromTest, ReturnsTwoPastTheMatch) {
    const auto& c = GetParam();
    EXPECT_EQ(PosFrom(c.sub, c.s, c.from), c.expected);
}

// The last argument turns each case name into part of the test's name, so names must be unique
// within the table and consist of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, PosFromTest,
                         ::testing::Values(
                             // The ";" of "ab;cd" is at position 3: two past it is 5.
                             PosFromCase{"FromStart", ";", "ab;cd", 1, 5},
                             PosFromCase{"FromTheMatch", ";", "ab;cd", 3, 5},
                             PosFromCase{"PastTheMatch", ";", "ab;cd", 4, 0},
                             PosFromCase{"TextUpperCased", "B", "abc", 1, 4},
                             PosFromCase{"SubNotUpperCased", "b", "abc", 1, 0},
                             PosFromCase{"EmptySub", "", "abc", 1, 0},
                             PosFromCase{"FromAtTheLastCharacter", ";", "ab;", 3, 5},
                             PosFromCase{"FromPastTheEnd", ";", "ab;", 4, 0},
                             PosFromCase{"FromZeroSearchesAll", ";", "a;", 0, 3},
                             PosFromCase{"NonAsciiBytesUnchanged", "\xc3\xa9", "x\xc3\xa9", 1, 4}),
                         [](const auto& info) { return info.param.name; });

struct RewriteCase {
    const char* name;
    std::string text;
    std::string engine;
    std::string expected;
    friend void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.name; }
};

// A clause is removed only from an exactly spelled "Data Source=" through the next ";", and only
// the first one goes. Without that ";" nothing is removed and the new clause is joined on
// directly, which is how "Data Source=X" becomes "Data Source=XData Source=E;".
class RewriteDataSourceTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteDataSourceTest, MovesTheClauseToTheEnd) {
    const auto& c = GetParam();
    EXPECT_EQ(RewriteDataSource(c.text, c.engine), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteDataSourceTest,
    ::testing::Values(
        RewriteCase{"DefaultMain", kMain, "E",
                    "Provider=SQLOLEDB.1;Integrated Security=SSPI;Auto Translate=True;"
                    "Packet Size=4096;Initial Catalog=master;Data Source=E;"},
        RewriteCase{"DefaultProvider", kProvider, "E",
                    "Provider=WinCCOLEDBProvider.1;Data Source=E;"},
        RewriteCase{"ClauseInTheMiddle", "A=1;Data Source=X;B=2;", "E", "A=1;B=2;Data Source=E;"},
        RewriteCase{"NoClause", "Provider=P;", "E", "Provider=P;Data Source=E;"},
        RewriteCase{"OtherLetterCaseKept", "data source=X;", "E", "data source=X;Data Source=E;"},
        RewriteCase{"NoClosingSemicolon", "Provider=P;Data Source=X", "E",
                    "Provider=P;Data Source=XData Source=E;"},
        RewriteCase{"OnlyTheFirstClause", "Data Source=A;Data Source=B;", "E",
                    "Data Source=B;Data Source=E;"},
        RewriteCase{"EmptyEngine", "Provider=P;", "", "Provider=P;Data Source=;"},
        RewriteCase{"EmptyText", "", "E", "Data Source=E;"}),
    [](const auto& info) { return info.param.name; });

TEST(RewriteDataSource, TypingLeavesOneClause) {
    // EngineSelect runs on every character typed: "A", then "AB".
    const std::string typed = RewriteDataSource(RewriteDataSource(kMain, "A"), "AB");
    // The second rewrite has to find and remove the clause the first one appended. That works
    // because the appended clause ends in ";"; otherwise each typed character would leave another
    // clause behind.
    EXPECT_EQ(Occurrences(typed, "Data Source"), 1);
    EXPECT_TRUE(typed.ends_with("Initial Catalog=master;Data Source=AB;")) << typed;
}

// The clause stands in front of the long text, so removing it moves the whole megabyte forward.
TEST(RewriteDataSource, HandlesAMegabyteText) {
    std::string text = "Data Source=X;" + std::string(1 << 20, 'a') + ";";
    const std::string rewritten = RewriteDataSource(text, "E");
    EXPECT_EQ(rewritten, std::string(1 << 20, 'a') + ";Data Source=E;");
}

struct CatalogueCase {
    const char* name;
    std::string text;
    std::string database;
    std::string expected;
    friend void PrintTo(const CatalogueCase& c, std::ostream* os) { *os << c.name; }
};

// Every clause with a value of at least one character and a closing ";" is changed, in the exact
// spelling "Initial Catalog=". The value may span a line break, since it ends only at the ";". A
// text with no such clause comes back unchanged; no clause is added.
class CatalogueRewriteTest : public ::testing::TestWithParam<CatalogueCase> {};

TEST_P(CatalogueRewriteTest, PointsAtTheDatabase) {
    const auto& c = GetParam();
    EXPECT_EQ(CatalogueRewrite(c.text, c.database), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogueRewriteTest,
    ::testing::Values(
        CatalogueCase{"DefaultMain", kMain, "CC_A",
                      "Provider=SQLOLEDB.1;Integrated Security=SSPI;Auto Translate=True;"
                      "Packet Size=4096;Initial Catalog=CC_A;Data Source=.\\WINCC;"},
        CatalogueCase{"EveryClause", "Initial Catalog=a;X=1;Initial Catalog=b;", "D",
                      "Initial Catalog=D;X=1;Initial Catalog=D;"},
        CatalogueCase{"EmptyValueUnchanged", "Initial Catalog=;X=1;", "D", "Initial Catalog=;X=1;"},
        CatalogueCase{"OtherLetterCaseUnchanged", "initial catalog=master;", "D",
                      "initial catalog=master;"},
        CatalogueCase{"NoClosingSemicolonUnchanged", "X=1;Initial Catalog=master", "D",
                      "X=1;Initial Catalog=master"},
        CatalogueCase{"ValueAcrossALineBreak", "Initial Catalog=a\nb;", "D", "Initial Catalog=D;"},
        // Database names are inserted as they are: template syntax in a name must not
        // change which database the connection names.
        CatalogueCase{"DollarInName", kMain, "CC_$1_$&_${0}",
                      "Provider=SQLOLEDB.1;Integrated Security=SSPI;Auto Translate=True;"
                      "Packet Size=4096;Initial Catalog=CC_$1_$&_${0};Data Source=.\\WINCC;"},
        CatalogueCase{"BackslashInName", "Initial Catalog=master;", "CC\\A\\",
                      "Initial Catalog=CC\\A\\;"}),
    [](const auto& info) { return info.param.name; });

TEST(CatalogueRewrite, HandlesAMegabyteText) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "Initial Catalog=master;";
    const std::string rewritten = CatalogueRewrite(text, "D");
    EXPECT_EQ(Occurrences(rewritten, "Initial Catalog=D;"), 100000);
    // Each "master" of six characters becomes "D" of one, so each of the 100000 clauses shrinks by
    // five. Together with the count above, this shows that nothing else was lost or added.
    EXPECT_EQ(rewritten.size(), text.size() - 100000 * 5);
}

TEST(ProviderConnectionStringFor, AppendsTheCatalogue) {
    EXPECT_EQ(ProviderConnectionStringFor(kProvider, "CC_A_200601010000"),
              "Provider=WinCCOLEDBProvider.1;Data Source=.\\WinCC;Catalog=CC_A_200601010000;");
    // Nothing of the text is removed, and nothing is added in front of the clause.
    EXPECT_EQ(ProviderConnectionStringFor("P=1;Catalog=X;", "D"), "P=1;Catalog=X;Catalog=D;");
    // No separator is put in, so the text passed must already end in ";" for the catalogue to be a
    // clause of its own. Here it becomes part of the data source's value.
    EXPECT_EQ(ProviderConnectionStringFor("Data Source=S", "D"), "Data Source=SCatalog=D;");
}

}  // namespace
}  // namespace verlanto
