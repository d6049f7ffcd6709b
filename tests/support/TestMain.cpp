// One main for every test program: a QApplication on the offscreen platform (so that
// form tests can create windows) under the C locale whatever the caller's, hermetic
// regional settings, then GoogleTest. Tests of regionally shaped results choose their
// locales themselves (ProgramLocale).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "platform/Regional.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The application object sets the C library's locale from the environment, as it
    // does in the program; children (the command-line tools) inherit the same.
    setenv("LC_ALL", "C", 1);
    QApplication app(argc, argv);
    verlanto::SetRegional(verlanto::RegionalSettings{});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
