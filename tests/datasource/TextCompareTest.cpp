// The text rules every layer shares: how names compare and what trimming removes.
#include <gtest/gtest.h>

#include <string>

#include "datasource/TextCompare.h"

namespace verlanto {
namespace {

// Pins down two ways to compare names and three ways to trim. Field names compare by Unicode
// simple case folding on decoded characters, protocol names by ASCII case alone, and each trim
// takes away its own set of characters. Field names are tried in both directions, since the answer
// must not depend on which name comes first.
TEST(TextCompare, FieldNamesMatchByUnicodeSimpleCaseFolding) {
    // Folding maps one character to one character, so ß does not equal SS. Bytes that decode to
    // nothing count singly as U+FFFD: "\xC3" gives one and "\xE2\x82" gives two, so those names
    // differ.
    const struct {
        const char* what;
        std::string a;
        std::string b;
        bool same;
    } cases[] = {
        {"ASCII letters", "RealValue", "REALVALUE", true},
        {"ASCII digits and signs stay", "Tag_1", "Tag-1", false},
        {"Latin-1", "Überdruck", "üBERDRUCK", true},
        {"Cyrillic", "Давление", "ДАВЛЕНИЕ", true},
        {"Greek final sigma folds like sigma", "ΟΔΟΣ", "οδος", true},
        {"Deseret, four bytes", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", true},
        {"Kelvin sign and k", "\xE2\x84\xAA", "k", true},
        {"capital sharp s and sharp s", "STRA\u1E9EE", "straße", true},
        {"sharp s is no double s", "Straße", "STRASSE", false},
        {"dotted capital I is no i", "\xC4\xB0", "i", false},
        {"a longer name", "Tag", "Tags", false},
        {"empty names", "", "", true},
        {"a byte that starts no character reads as U+FFFD", "A\xFF", "a\xEF\xBF\xBD", true},
        {"each stray byte is one U+FFFD", "\xC3", "\xE2\x82", false},
        {"a byte order mark opens no name", "\xEF\xBB\xBFValue", "value", true},
        {"a byte order mark inside is a character", "Va\xEF\xBB\xBFlue", "value", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SameFieldName(c.a, c.b), c.same);
        EXPECT_EQ(SameFieldName(c.b, c.a), c.same);
    }
}

TEST(TextCompare, ProtocolNamesIgnoreOnlyAsciiCase) {
    EXPECT_TRUE(SameTextIgnoringCase("WinCCOLEDBProvider.1", "winccoledbprovider.1"));
    EXPECT_FALSE(SameTextIgnoringCase("Überdruck", "üBERDRUCK"));
}

TEST(TextCompare, EachTrimRemovesItsOwnCharacters) {
    // TrimBlanks takes the tab and the space, then stops at \x01 and leaves the line end;
    // TrimControls takes those as well.
    const std::string text = "\t \x01 Tag 1 \r\n";
    EXPECT_EQ(TrimBlanks(text), "\x01 Tag 1 \r\n");
    EXPECT_EQ(TrimControls(text), "Tag 1");
    EXPECT_EQ(TrimTrailingSpaces("CC_PLANT  "), "CC_PLANT");
    EXPECT_EQ(TrimTrailingSpaces("CC_PLANT \t"), "CC_PLANT \t");
    EXPECT_EQ(TrimControls("Drück\x7F"), "Drück\x7F") << "DEL and UTF-8 stay";
    for (const std::string_view blank : {"", "   ", "\t\r\n"}) {
        EXPECT_EQ(TrimControls(blank), "");
        // Tabs and line ends are no spaces, so the last text comes back unchanged.
        EXPECT_EQ(TrimTrailingSpaces(blank), blank == "   " ? "" : blank);
    }
}

}  // namespace
}  // namespace verlanto
