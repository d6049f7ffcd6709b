# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (POSIX thread model, for
# std::thread and std::mutex), and runs what it builds under Wine:
#   cmake -S . -B build-windows --toolchain cmake/mingw-w64.cmake -DVERLANTO_WINDOWS_TESTS=ON
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VERLANTO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VERLANTO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VERLANTO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VERLANTO_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VERLANTO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything is linked statically (C and C++ runtime, winpthread): a test program or a
# test COM server is one file that runs in any Wine prefix or on any Windows machine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# ctest starts every test program through Wine (Debian's wine64 package installs it here).
find_program(VERLANTO_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(VERLANTO_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VERLANTO_WINE64})
endif()
