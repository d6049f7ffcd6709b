# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (POSIX thread model, for
# std::thread and std::mutex), and runs what it builds under Wine:
#   cmake -S . -B build-windows --toolchain cmake/mingw-w64.cmake -DVERLANTO_WINDOWS_TESTS=ON
# The whole program builds against the libraries scripts/windows-deps.sh puts in a prefix:
#   cmake -S . -B build-mingw --toolchain cmake/mingw-w64.cmake -DVERLANTO_MINGW_PREFIX=<prefix>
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

if(VERLANTO_MINGW_PREFIX)
    # The cross-built libraries: CMake packages and pkg-config files of that prefix and of
    # the compiler's own folder, never the host's.
    list(PREPEND CMAKE_FIND_ROOT_PATH ${VERLANTO_MINGW_PREFIX})
    set(ENV{PKG_CONFIG_LIBDIR} "${VERLANTO_MINGW_PREFIX}/lib/pkgconfig:/usr/${VERLANTO_MINGW_TRIPLE}/lib/pkgconfig")
    set(ENV{PKG_CONFIG_PATH} "")
    # Qt's tools (moc, rcc, uic) are the host's: Debian's Qt 6 of the same release.
    if(NOT QT_HOST_PATH)
        set(QT_HOST_PATH /usr)
        execute_process(COMMAND gcc -dumpmachine OUTPUT_VARIABLE _verlanto_host OUTPUT_STRIP_TRAILING_WHITESPACE)
        set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${_verlanto_host}/cmake)
    endif()
endif()

# The Windows tests link everything statically (C and C++ runtime, winpthread): a test
# program or a test COM server is one file that runs in any Wine prefix or on any Windows
# machine. The whole program and the libraries under it share the runtime's DLLs instead,
# as Qt's DLLs do (one C++ runtime in the process).
if(VERLANTO_WINDOWS_TESTS)
    set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
    set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
endif()

# try_compile() projects (the libraries' configure checks) see the same choices.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VERLANTO_MINGW_PREFIX VERLANTO_WINDOWS_TESTS)

# ctest starts every test program through Wine (Debian's wine64 package installs it here).
find_program(VERLANTO_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(VERLANTO_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VERLANTO_WINE64})
endif()
