#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace verlanto {

// The null bits of a block of a table's column (see ColumnBlocks): whether row i is
// empty, and the first empty one of rows [first, last), or last.
inline bool NullBit(const std::uint64_t* nulls, std::size_t i) {
    return (nulls[i / 64] >> (i % 64)) & 1;
}

inline std::size_t NextNull(const std::uint64_t* nulls, std::size_t first, std::size_t last) {
    for (std::size_t word = first / 64; word * 64 < last; ++word) {
        std::uint64_t bits = nulls[word];
        if (word == first / 64) bits &= ~std::uint64_t{0} << (first % 64);
        if (bits != 0) return std::min(last, word * 64 + std::countr_zero(bits));
    }
    return last;
}

}  // namespace verlanto
