// Start-up's choice of the data backends.
#include <gtest/gtest.h>

#include <vector>

#include "app/DataBackends.h"
#include "datasource/Enumerator.h"
#include "datasource/Provider.h"

namespace verlanto {
namespace {

// The option has to match as a whole word but may stand after other arguments. The last two cases
// are near misses, one with an extra letter and one without the dashes, and must leave the
// default, System.
TEST(DataBackendsTest, TheDemoStationIsChosenOnTheCommandLine) {
    struct Case {
        std::vector<const char*> arguments;
        StationChoice expected;
    };
    const Case cases[] = {
        {{"verlanto"}, StationChoice::System},
        {{"verlanto", "--demo-station"}, StationChoice::Embedded},
        {{"verlanto", "-style", "fusion", "--demo-station"}, StationChoice::Embedded},
        {{"verlanto", "--demo-stations"}, StationChoice::System},
        {{"verlanto", "demo-station"}, StationChoice::System},
    };
    // The vectors do not end in a null pointer as a real argv does, so the function has to rely on
    // the count.
    for (const auto& c : cases) {
        EXPECT_EQ(
            StationChoiceFromArguments(static_cast<int>(c.arguments.size()), c.arguments.data()),
            c.expected)
            << c.arguments.back();
    }
}

// Here the embedded station is the only one there is, whatever was chosen.
TEST(DataBackendsTest, BothProviderProgIdsAndTheServerEnumeratorAreServed) {
    for (const StationChoice choice : {StationChoice::System, StationChoice::Embedded}) {
        // Declared inside the loop, so each choice registers within a session of its own that ends
        // before the next begins.
        const BackendSession session;
        RegisterDataBackends(choice);
        EXPECT_NE(ProviderRegistry::Instance().Find("SQLOLEDB.1"), nullptr);
        EXPECT_NE(ProviderRegistry::Instance().Find("WinCCOLEDBProvider.1"), nullptr);
        EXPECT_NE(EnumeratorClasses::Instance().Create("SQLOLEDB Enumerator"), nullptr);
    }
}

}  // namespace
}  // namespace verlanto
