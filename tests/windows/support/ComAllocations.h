#pragma once

#include <gtest/gtest.h>

#include <cstdint>

namespace verlanto {

// Counts the blocks of COM's task allocator that are alive: BSTRs (with oleaut32's string
// cache switched off by OANOCACHE=1, as windows-test.sh runs the tests), SAFEARRAYs and
// everything else allocated with CoTaskMemAlloc. A test takes the count before and after
// a path and expects no difference: nothing allocated on the path was leaked.
class ComAllocations {
  public:
    static void Install();
    static void Uninstall();
    static std::int64_t Live();
    // True when the spy saw any allocation at all (so that a zero difference means
    // something).
    static bool Active();
};

// Checks that a path leaves no COM task memory behind (strings, arrays).
class NoComLeaks {
  public:
    NoComLeaks() : before_(ComAllocations::Live()) {}
    ~NoComLeaks() { EXPECT_EQ(ComAllocations::Live(), before_) << "COM task memory leaked"; }

  private:
    std::int64_t before_;
};

}  // namespace verlanto
