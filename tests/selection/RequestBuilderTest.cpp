// The request text composed from the dialog's choices. Its times keep ":" whatever the
// user's time separator, since the provider reads no other.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "datasource/OleDateTime.h"
#include "platform/Regional.h"
#include "selection/RequestBuilder.h"
#include "tests/support/RegionalScope.h"

namespace verlanto {
namespace {

using Tag = RequestSelection::Tag;
using Time = RequestSelection::Time;

// An OLE date counts days from 1899-12-30, with the time of day as the fraction: At(1899, 12, 30,
// 1) is 1/24.
double At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return EncodeOleDate(DateTimeParts{year, month, day, hour, minute, second, 0});
}

// Leaves the other settings at their defaults, so a difference in the request can come only from
// the separator.
RegionalSettings WithTimeSeparator(const std::string& separator) {
    RegionalSettings settings;
    settings.timeSeparator = separator;
    return settings;
}

// The dialog as it is created: tag 3 by ID, everything, the pickers' first values.
RequestSelection DesignTime() {
    RequestSelection selection;
    selection.tag = Tag::ById;
    selection.id = 3;
    selection.name = "ZOZori\\Har";
    selection.time = Time::Everything;
    selection.begin = At(2004, 10, 12);
    selection.end = At(2004, 10, 13);
    // One hour on day zero of the OLE calendar, so the value is a pure time of day. "LastData"
    // turns it into 01:00:00.000.
    selection.span = At(1899, 12, 30, 1);
    return selection;
}

// Applies `change` to a new copy of the design-time selection, so each case spells out only what
// differs from it and no case affects another.
template <class F>
RequestSelection Changed(F change) {
    RequestSelection selection = DesignTime();
    change(selection);
    return selection;
}

// One selection, the user's time separator while the request is built, and the exact text
// expected. Without PrintTo, GoogleTest would describe a failing parameter by its raw bytes.
struct RequestCase {
    const char* name;
    RequestSelection selection;
    std::string separator;
    std::string expected;
    friend void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }
};

class RequestBuilderTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestBuilderTest, ComposesTheRequest) {
    const auto& c = GetParam();
    // Handed in and not read from the clock, which keeps the expected texts fixed. Only the
    // "Everything" requests contain it, as their end.
    const double tomorrow = At(2024, 2, 29);
    // Needs a name to last until the end of the test; an unnamed temporary would be gone before
    // the request is built.
    const RegionalScope user(WithTimeSeparator(c.separator));
    EXPECT_EQ(BuildRequestText(c.selection, tomorrow), c.expected);
}

// The expected texts show three layouts. "Everything" runs from 1980-01-01 to tomorrow and has a
// space after the last comma, "Interval" has the same two fields without that space, and "Last
// Data" gives a span with an all-zero date followed by an all-zero time, both with milliseconds.
// The tag is a bare number by ID and a quoted name otherwise.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestBuilderTest,
    ::testing::Values(
        RequestCase{"DesignTimeSettings", DesignTime(), ":",
                    "TAG:R,3,1980-01-01 00:00:00, 2024-02-29 00:00:00"},
        RequestCase{"EverythingWithDots", DesignTime(), ".",
                    "TAG:R,3,1980-01-01 00:00:00, 2024-02-29 00:00:00"},
        RequestCase{"DefaultName", Changed([](auto& s) { s.tag = Tag::ByName; }), ":",
                    "TAG:R,'ZOZori\\Har',1980-01-01 00:00:00, 2024-02-29 00:00:00"},
        RequestCase{"NameTakenAsItStands", Changed([](auto& s) {
                        s.tag = Tag::ByName;
                        // The outer spaces, the apostrophe and the comma all reach the request as
                        // typed.
                        s.name = " it's, odd ";
                    }),
                    ":", "TAG:R,' it's, odd ',1980-01-01 00:00:00, 2024-02-29 00:00:00"},
        RequestCase{"EmptyName", Changed([](auto& s) {
                        s.tag = Tag::ByName;
                        // An empty name keeps its quotes, so the field does not vanish from the
                        // request.
                        s.name.clear();
                    }),
                    ":", "TAG:R,'',1980-01-01 00:00:00, 2024-02-29 00:00:00"},
        RequestCase{"NameIgnoredWhenById", Changed([](auto& s) { s.name = "Other"; }), ":",
                    "TAG:R,3,1980-01-01 00:00:00, 2024-02-29 00:00:00"},
        RequestCase{"LargestId", Changed([](auto& s) { s.id = 9999; }), ":",
                    "TAG:R,9999,1980-01-01 00:00:00, 2024-02-29 00:00:00"},
        // A typed value is taken before the box brings it into range.
        RequestCase{"NegativeTypedId", Changed([](auto& s) { s.id = -12; }), ":",
                    "TAG:R,-12,1980-01-01 00:00:00, 2024-02-29 00:00:00"},
        RequestCase{"Interval", Changed([](auto& s) { s.time = Time::Interval; }), ":",
                    "TAG:R,3,2004-10-12 00:00:00,2004-10-13 00:00:00"},
        RequestCase{"IntervalWithDots", Changed([](auto& s) { s.time = Time::Interval; }), ".",
                    "TAG:R,3,2004-10-12 00:00:00,2004-10-13 00:00:00"},
        RequestCase{"IntervalEndingBeforeItBegins", Changed([](auto& s) {
                        s.time = Time::Interval;
                        // The end lies before the beginning, and the two are neither swapped nor
                        // refused. The single-digit parts of the end also show the padding: 2009,
                        // 1, 2, 3, 4, 5 becomes 2009-01-02 03:04:05.
                        s.begin = At(2010, 12, 31, 23, 59, 58);
                        s.end = At(2009, 1, 2, 3, 4, 5);
                    }),
                    ":", "TAG:R,3,2010-12-31 23:59:58,2009-01-02 03:04:05"},
        RequestCase{"LastData", Changed([](auto& s) { s.time = Time::LastData; }), ":",
                    "TAG:R,3,0000-00-00 01:00:00.000,0000-00-00 00:00:00.000"},
        RequestCase{"LastDataWithDots", Changed([](auto& s) { s.time = Time::LastData; }), ".",
                    "TAG:R,3,0000-00-00 01:00:00.000,0000-00-00 00:00:00.000"},
        RequestCase{"LastDataUsesOnlyTheTimeOfDay", Changed([](auto& s) {
                        s.time = Time::LastData;
                        // The same span field with a real date in front: the whole days are
                        // dropped, and only 23:59:59 appears after the zero date.
                        s.span = At(2004, 10, 12, 23, 59, 59);
                    }),
                    ":", "TAG:R,3,0000-00-00 23:59:59.000,0000-00-00 00:00:00.000"},
        RequestCase{"LongerSeparator", Changed([](auto& s) { s.time = Time::Interval; }), " h ",
                    "TAG:R,3,2004-10-12 00:00:00,2004-10-13 00:00:00"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace verlanto
