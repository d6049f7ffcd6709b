#pragma once

#include <cstddef>
#include <cstdint>

namespace verlanto {

// How a line is stroked along the time axis: in its colour throughout, or in a pattern
// of pixel columns drawn in its colour and pixel columns drawn in a pale tint of it.
// Every pixel of the line is drawn either way, so that no value is hidden by a gap.
enum class LinePattern { Solid, Dashed, Dotted, DashDot };

struct LineStyle {
    std::uint32_t rgb = 0;  // 0xRRGGBB
    LinePattern pattern = LinePattern::Solid;
};

// The style of the line at a position of the legend. The first 20 lines each have a
// colour of their own, dark enough to see on white and far apart from each other in
// CIELAB; the first ten are solid, the next ten dashed. Later lines take the colours
// again with other patterns: up to 80 lines no two share both colour and pattern.
LineStyle StyleOfLine(std::size_t line);

// Whether the pattern draws the pixel column `column` (counted from the plot's left
// edge) in the line's full colour; the other columns take its tint.
bool PatternDraws(LinePattern pattern, int column);

// The pale tint of a colour that the pattern's other columns take.
std::uint32_t TintOf(std::uint32_t rgb);

}  // namespace verlanto
