// How the trend opens: every line told apart by colour and pattern, a band per line when
// the lines' values lie too far apart for one axis, and the window within the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "trend/LineStyle.h"
#include "trend/ValueScale.h"
#include "trend/WindowPlace.h"

namespace verlanto {
namespace {

struct Lab {
    double l, a, b;
};

// sRGB (D65) to CIELAB, as the standards give it.
Lab LabOf(std::uint32_t rgb) {
    const auto linear = [](std::uint32_t channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double r = linear(rgb >> 16 & 0xff), g = linear(rgb >> 8 & 0xff), b = linear(rgb & 0xff);
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    const auto f = [](double t) {
        return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
    };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double Distance(const Lab& p, const Lab& q) {
    return std::sqrt((p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) +
                     (p.b - q.b) * (p.b - q.b));
}

TEST(LineStyle, TwentyLinesEachInAColourOfItsOwn) {
    // Two colours 25 apart in CIELAB are told apart at a glance; a line lighter than 70
    // fades into the white of the plot.
    for (std::size_t line = 0; line < 20; ++line) {
        const Lab colour = LabOf(StyleOfLine(line).rgb);
        EXPECT_LE(colour.l, 70) << line;
        for (std::size_t other = 0; other < line; ++other) {
            EXPECT_GE(Distance(colour, LabOf(StyleOfLine(other).rgb)), 25)
                << "lines " << other << " and " << line;
        }
    }
    // The first ten solid, the next ten dashed; beyond, no two lines alike up to 80.
    for (std::size_t line = 0; line < 20; ++line) {
        EXPECT_EQ(StyleOfLine(line).pattern, line < 10 ? LinePattern::Solid : LinePattern::Dashed)
            << line;
    }
    std::set<std::pair<std::uint32_t, LinePattern>> seen;
    for (std::size_t line = 0; line < 80; ++line) {
        const LineStyle style = StyleOfLine(line);
        EXPECT_TRUE(seen.insert({style.rgb, style.pattern}).second) << line;
    }
}

TEST(LineStyle, PatternsDrawEveryColumnInColourOrTint) {
    struct Case {
        LinePattern pattern;
        const char* columns;  // from column -2 on: '#' the colour, '.' the tint
    };
    const Case cases[] = {
        {LinePattern::Solid, "####################"},
        {LinePattern::Dashed, "..########....######"},
        {LinePattern::Dotted, "..##...##...##...##."},
        {LinePattern::DashDot, "..########...##...##"},
    };
    for (const Case& c : cases) {
        std::string drawn;
        for (int column = -2; column < 18; ++column) {
            drawn += PatternDraws(c.pattern, column) ? '#' : '.';
        }
        EXPECT_EQ(drawn, c.columns) << static_cast<int>(c.pattern);
    }
    // The tint is the colour, paler: a third of it on white.
    EXPECT_EQ(TintOf(0x000000), 0xaaaaaau);
    EXPECT_EQ(TintOf(0xff3300), 0xffbbaau);
    EXPECT_EQ(TintOf(0xffffff), 0xffffffu);
}

TEST(ValueScale, ABandPerLineWhenOneAxisWouldSqueezeALine) {
    const auto range = [](double low, double high) {
        ValueRange r;
        r.Add(low);
        r.Add(high);
        return r;
    };
    // Sixteen tags in 0 to 100 beside four up to 1,600, as a boiler house logs them.
    std::vector<ValueRange> plant(16, range(0, 100));
    for (int tag = 0; tag < 4; ++tag) plant.push_back(range(0, 400 * (tag + 1)));
    struct Case {
        const char* name;
        std::vector<ValueRange> ranges;
        bool bands;
    };
    const Case cases[] = {
        {"Twenty tags, 0 to 100 and 0 to 1,600", plant, true},
        {"Alike ranges", {range(-9, 1011), range(-8, 1012)}, false},
        {"Ten times the narrowest: still one axis", {range(0, 10), range(0, 100)}, false},
        {"A little more than ten times", {range(0, 10), range(0, 100.5)}, true},
        {"Equal spans far apart", {range(1000, 1010), range(0, 10)}, true},
        {"Negative values", {range(-500, -490), range(-495, -492)}, false},
        // A line of one value, or of none, looks the same either way.
        {"A constant line", {range(0, 10), range(5000, 5000)}, false},
        {"An empty line", {range(0, 10), ValueRange()}, false},
        {"One line", {range(0, 1e9)}, false},
        {"No line", {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WantsBandPerLine(c.ranges), c.bands) << c.name;
    }
    EXPECT_EQ(Padded(range(0, 100)).low, -5);
    EXPECT_EQ(Padded(range(0, 100)).high, 105);
    EXPECT_EQ(Padded(range(-20, -20)).low, -22);
    EXPECT_EQ(Padded(ValueRange()).high, 1);
}

TEST(WindowPlace, BesideTheViewerWithinTheScreen) {
    const WindowBox screen{0, 0, 1280, 1024};
    // A panel at the top of the screen leaves the room below it.
    const WindowBox room{0, 24, 1280, 1000};
    struct Case {
        const char* name;
        WindowBox owner;
        WindowBox room;
        int width, height;
        WindowBox placed;
    };
    const Case cases[] = {
        {"Right of the viewer", {100, 100, 500, 400}, screen, 600, 500, {608, 100, 600, 500}},
        {"Left of it, no room right", {600, 100, 500, 400}, screen, 500, 500, {92, 100, 500, 500}},
        // The viewer in the middle of a screen too narrow on either side: over it, its
        // right edge the screen's, never a pixel past.
        {"Over it", {352, 170, 666, 578}, screen, 1000, 640, {280, 170, 1000, 640}},
        {"Over it, below a panel", {352, 10, 666, 578}, room, 1000, 640, {280, 24, 1000, 640}},
        {"Moved up from the bottom", {100, 700, 300, 300}, screen, 600, 500, {408, 524, 600, 500}},
        {"Shrunk to a small screen",
         {352, 170, 666, 578},
         {0, 0, 800, 600},
         1000,
         640,
         {0, 0, 800, 600}},
        {"A second screen to the left",
         {-1000, 100, 300, 300},
         {-1280, 0, 1280, 1024},
         600,
         500,
         {-692, 100, 600, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowBox placed = PlaceBeside(c.owner, c.room, c.width, c.height, 8);
        EXPECT_EQ(placed, c.placed)
            << placed.left << "," << placed.top << " " << placed.width << "x" << placed.height;
        EXPECT_GE(placed.left, c.room.left);
        EXPECT_GE(placed.top, c.room.top);
        EXPECT_LE(placed.Right(), c.room.Right());
        EXPECT_LE(placed.Bottom(), c.room.Bottom());
    }
}

}  // namespace
}  // namespace verlanto
