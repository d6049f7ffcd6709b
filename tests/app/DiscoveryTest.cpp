// The class databases of a database class, read from real station catalogues.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ConnectionStrings.h"
#include "app/Discovery.h"
#include "datasource/Errors.h"
#include "station/Station.h"
#include "tests/support/StationFixture.h"

namespace verlanto {
namespace {

using Names = std::vector<std::string>;

// Registers the embedded station before each test, so that a connection string given to
// GetClassDatabases is answered from the databases the test adds through Station().
class DiscoveryTest : public test::StationFixture {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        RegisterEmbeddedStation();
    }
};

TEST_F(DiscoveryTest, ClassDatabasesAreThoseOfExactlyTheClassInNameOrderAppendedToTheList) {
    // Catalogue order on purpose not alphabetical.
    for (const char* name :
         {"master", "CC_AB_200601010000_200601020000", "CC_A_200601020000_200601030000",
          "AC_P_200601010000", "CC_A_200601010000_200601020000", "cc_a_200601010000", "CC_A"}) {
        Station().AddDatabase(name);
    }
    // `expected` holds just the names to be added. The loop puts "kept" in front of them, so a
    // call that replaced the list instead of appending to it would fail even where nothing
    // matches.
    struct Case {
        const char* name;
        std::string className;
        Names expected;
    };
    // For CC_A, either the name ends after the class or a time suffix follows:
    // CC_A_200601010000_200601020000 counts, CC_AB_200601010000_200601020000 does not. CC_A itself
    // sorts first because the other two begin with it.
    const Case cases[] = {
        {"a class whose name begins a longer one's takes only its own, and a database named "
         "as the class",
         "CC_A",
         {"CC_A", "CC_A_200601010000_200601020000", "CC_A_200601020000_200601030000"}},
        {"the longer class", "CC_AB", {"CC_AB_200601010000_200601020000"}},
        {"one suffix", "AC_P", {"AC_P_200601010000"}},
        {"letter case counts", "cc_a", {"cc_a_200601010000"}},
        {"the beginning of class names is no class", "CC_", {}},
        {"a database picked by its own name",
         "CC_A_200601010000_200601020000",
         {"CC_A_200601010000_200601020000"}},
        {"a whole name", "master", {"master"}},
        {"empty class matches nothing", "", {}},
        {"no match", "XY", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Names list{"kept"};
        GetClassDatabases(kDefaultMainConnectionString, c.className, list);
        Names expected{"kept"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(list, expected);
    }
}

TEST_F(DiscoveryTest, EveryMatchingDatabaseIsReturnedHoweverMany) {
    Names expected;
    for (int i = 0; i < 300; ++i) {
        char name[40];
        // Padding to twelve digits makes name order equal number order; unpadded, 10 would sort
        // before 9 and `expected`, filled by counting, would not be in name order. A name takes 32
        // characters, so the buffer of 40 has room for the terminating zero.
        std::snprintf(name, sizeof name, "AC_Big_%012d_%012d", i, i + 1);
        Station().AddDatabase(name);
        expected.push_back(name);
    }
    Names list;
    GetClassDatabases(kDefaultMainConnectionString, "AC_Big", list);
    EXPECT_EQ(list, expected);
}

TEST_F(DiscoveryTest, AFailedConnectionPropagatesAndLeavesTheListAsItWas) {
    Station().AddDatabase("AC_P_200601010000");
    // Three ways to fail: an instance, a host and a database that cannot be reached.
    const std::string unreachable[] = {
        "Provider=SQLOLEDB.1;Initial Catalog=master;Data Source=.\\NOPE;",
        "Provider=SQLOLEDB.1;Initial Catalog=master;Data Source=otherhost\\WINCC;",
        "Provider=SQLOLEDB.1;Initial Catalog=Missing;Data Source=.\\WINCC;",
    };
    for (const auto& connectionString : unreachable) {
        SCOPED_TRACE(connectionString);
        // A fresh list for each string, so an entry added in one round cannot hide in the next.
        Names list{"kept"};
        EXPECT_THROW(GetClassDatabases(connectionString, "AC_P", list), EOleException);
        EXPECT_EQ(list, Names{"kept"});
    }
}

}  // namespace
}  // namespace verlanto
