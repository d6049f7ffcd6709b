#include "trend/LineStyle.h"

#include <iterator>

namespace verlanto {

namespace {

// Chosen one by one, each as far in CIELAB from those before as the colours of lightness
// 20 to 67 allow (at least 35 apart): the first lines differ most.
constexpr std::uint32_t kColours[] = {
    0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e, 0x0000ff, 0xff33cc, 0x443300,
    0x660044, 0x002299, 0x119988, 0xbb8888, 0x998800, 0xbb77cc, 0xee5588,
    0xaa55ff, 0x333344, 0x115511, 0x5588ff, 0xbb6633, 0x661111,
};
constexpr std::size_t kColourCount = std::size(kColours);
constexpr LinePattern kPatterns[] = {LinePattern::Solid, LinePattern::Dashed, LinePattern::Dotted,
                                     LinePattern::DashDot};

}  // namespace

LineStyle StyleOfLine(std::size_t line) {
    const std::size_t colour = line % kColourCount;
    const std::size_t round = line / kColourCount;
    // The second half of each round starts one pattern further on.
    const std::size_t pattern = (colour / (kColourCount / 2) + round) % std::size(kPatterns);
    return {kColours[colour], kPatterns[pattern]};
}

bool PatternDraws(LinePattern pattern, int column) {
    const auto phase = [column](int period) {
        const int p = column % period;
        return p < 0 ? p + period : p;
    };
    switch (pattern) {
        case LinePattern::Solid:
            return true;
        case LinePattern::Dashed:
            return phase(12) < 8;  // 8 on, 4 off
        case LinePattern::Dotted:
            return phase(5) < 2;  // 2 on, 3 off
        case LinePattern::DashDot: {
            const int p = phase(16);  // 8 on, 3 off, 2 on, 3 off
            return p < 8 || (p >= 11 && p < 13);
        }
    }
    return true;
}

std::uint32_t TintOf(std::uint32_t rgb) {
    // A third of the colour on white.
    std::uint32_t tint = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t channel = (rgb >> shift) & 0xff;
        tint |= ((channel + 2 * 255 + 1) / 3) << shift;
    }
    return tint;
}

}  // namespace verlanto
