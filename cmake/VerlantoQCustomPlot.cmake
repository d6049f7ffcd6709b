# QCustomPlot, the trend window's plot, as the target Verlanto::QCustomPlot, under the names
# its builds are installed by:
#   - a CMake package QCustomPlotQt6 (Debian's libqcustomplot-dev, and the Windows prefix
#     of scripts/windows-deps.sh, both built from Debian's source package);
#   - a CMake package qcustomplot with a target qcustomplot::qcustomplot;
#   - otherwise the header qcustomplot.h and a library named after QCustomPlot's Qt 6 build
#     (vcpkg's and MSYS2's packages install these without a CMake package).
# On Windows the library is a DLL unless VERLANTO_QCUSTOMPLOT_STATIC is set: its classes are
# then declared for import (QCUSTOMPLOT_USE_LIBRARY), as its header asks of a DLL's users.
option(VERLANTO_QCUSTOMPLOT_STATIC "QCustomPlot is a static library (Windows)" OFF)

find_package(QCustomPlotQt6 CONFIG QUIET)
if(TARGET QCustomPlotQt6::QCustomPlotQt6)
    set(_verlanto_qcp QCustomPlotQt6::QCustomPlotQt6)
else()
    find_package(qcustomplot CONFIG QUIET)
    if(TARGET qcustomplot::qcustomplot)
        set(_verlanto_qcp qcustomplot::qcustomplot)
    endif()
endif()

if(NOT _verlanto_qcp)
    find_path(VERLANTO_QCUSTOMPLOT_INCLUDE_DIR qcustomplot.h PATH_SUFFIXES QCustomPlotQt6 qcustomplot)
    find_library(VERLANTO_QCUSTOMPLOT_LIBRARY
        NAMES QCustomPlotQt6 qcustomplot-qt6 qcustomplotqt6 qcustomplot2 qcustomplot)
    if(NOT VERLANTO_QCUSTOMPLOT_INCLUDE_DIR OR NOT VERLANTO_QCUSTOMPLOT_LIBRARY)
        message(FATAL_ERROR "QCustomPlot (its Qt 6 build) was not found: install Debian's libqcustomplot-dev, "
                            "MSYS2's or vcpkg's qcustomplot, or set VERLANTO_QCUSTOMPLOT_INCLUDE_DIR (the folder of "
                            "qcustomplot.h) and VERLANTO_QCUSTOMPLOT_LIBRARY (the library)")
    endif()
    add_library(verlanto_qcustomplot_found UNKNOWN IMPORTED)
    set_target_properties(verlanto_qcustomplot_found PROPERTIES
        IMPORTED_LOCATION ${VERLANTO_QCUSTOMPLOT_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${VERLANTO_QCUSTOMPLOT_INCLUDE_DIR}
        INTERFACE_LINK_LIBRARIES "Qt6::Widgets;Qt6::PrintSupport")
    set(_verlanto_qcp verlanto_qcustomplot_found)
endif()
message(STATUS "QCustomPlot: ${_verlanto_qcp}")

add_library(Verlanto::QCustomPlot INTERFACE IMPORTED)
target_link_libraries(Verlanto::QCustomPlot INTERFACE ${_verlanto_qcp})
if(WIN32 AND NOT VERLANTO_QCUSTOMPLOT_STATIC)
    target_compile_definitions(Verlanto::QCustomPlot INTERFACE QCUSTOMPLOT_USE_LIBRARY)
endif()
