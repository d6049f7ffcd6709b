// One main for every Windows test program: the thread is a single-threaded COM apartment,
// as the program's user-interface thread is, COM task memory is counted (see
// ComAllocations.h), and the regional settings are the hermetic defaults.
#include <gtest/gtest.h>
#include <objbase.h>

#include "tests/windows/support/ComAllocations.h"

int main(int argc, char** argv) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
    verlanto::ComAllocations::Install();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    verlanto::ComAllocations::Uninstall();
    CoUninitialize();
    return result;
}
