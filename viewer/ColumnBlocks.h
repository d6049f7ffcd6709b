#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace verlanto {

// One column of the result table read where the table stores it, without a copy:
// blocks of contiguous values, every block but the last holding exactly blockRows
// rows, each with the null bits of its rows (bit i % 64 of word i / 64, counted from
// the block's first row; a set bit is an empty cell, whose value reads as 0). The
// pointers stay valid until the table is changed.
template <class T>
struct ColumnBlocks {
    struct Block {
        const T* values = nullptr;
        const std::uint64_t* nulls = nullptr;
    };

    std::vector<Block> blocks;
    std::size_t blockRows = 1;
    std::size_t rows = 0;

    bool IsNull(std::size_t row) const {
        const Block& block = blocks[row / blockRows];
        const std::size_t i = row % blockRows;
        return (block.nulls[i / 64] >> (i % 64)) & 1;
    }
    T At(std::size_t row) const { return blocks[row / blockRows].values[row % blockRows]; }
};

}  // namespace verlanto
