# The layering of the window-free code, checked each time the build is configured.
#
# Every window-free library (the sources at the top of a folder) and every target named
# with verlanto_qt_free():
#   - links no Qt library, directly or through another library;
# and every window-free library besides:
#   - includes headers only of its own folder and of the libraries it links, never of a
#     library above it and never of a ui/ folder;
#   - is not linked by a library it links itself (no two libraries lean on each other).
# A breach stops the configuration with what to change.
#
# The layers, bottom up: datasource, platform and aggregate (the interval aggregation
# that the station's answers and the exports share, which links nothing of ours); then
# station and sheet; app, viewer and selection; export; tools.

set_property(GLOBAL PROPERTY VERLANTO_CORE_LIBRARIES)
set_property(GLOBAL PROPERTY VERLANTO_QT_FREE_TARGETS)

# Called by verlanto_folder() for the window-free library of a folder.
function(verlanto_core_library target)
    set_property(GLOBAL APPEND PROPERTY VERLANTO_CORE_LIBRARIES ${target})
    set_property(GLOBAL APPEND PROPERTY VERLANTO_QT_FREE_TARGETS ${target})
endfunction()

# Programs that must build where Qt is absent.
function(verlanto_qt_free)
    set_property(GLOBAL APPEND PROPERTY VERLANTO_QT_FREE_TARGETS ${ARGN})
endfunction()

# The name of a linked item without its generator-expression wrapper.
function(_verlanto_link_item item out)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    set(${out} "${item}" PARENT_SCOPE)
endfunction()

# Everything `target` links, directly or through what it links.
function(_verlanto_link_closure target out)
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(NOT direct)
        set(direct)
    endif()
    set(seen)
    set(queue ${direct})
    while(queue)
        list(POP_FRONT queue item)
        _verlanto_link_item("${item}" item)
        if(item STREQUAL "" OR item IN_LIST seen)
            continue()
        endif()
        list(APPEND seen "${item}")
        if(TARGET ${item})
            get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
            if(next)
                list(APPEND queue ${next})
            endif()
        endif()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(verlanto_check_layers)
    get_property(core GLOBAL PROPERTY VERLANTO_CORE_LIBRARIES)
    get_property(qtFree GLOBAL PROPERTY VERLANTO_QT_FREE_TARGETS)
    set(problems)

    foreach(target ${qtFree})
        _verlanto_link_closure(${target} linked)
        foreach(item ${linked})
            if(item MATCHES "^Qt[0-9]*::" OR item MATCHES "libQt[0-9]*")
                list(APPEND problems "${target} links ${item}, directly or through a library it links: window-free code builds without Qt")
                break()
            endif()
        endforeach()
    endforeach()

    foreach(target ${core})
        _verlanto_link_closure(${target} linked)
        foreach(other ${core})
            if(NOT other STREQUAL target AND other IN_LIST linked)
                _verlanto_link_closure(${other} back)
                if(target IN_LIST back AND target STRLESS other)
                    list(APPEND problems "${target} and ${other} link each other")
                endif()
            endif()
        endforeach()

        get_target_property(sources ${target} SOURCES)
        get_target_property(sourceDir ${target} SOURCE_DIR)
        foreach(source ${sources})
            if(NOT IS_ABSOLUTE "${source}")
                set(source "${sourceDir}/${source}")
            endif()
            file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"]+\"")
            foreach(line ${includes})
                string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
                string(REPLACE "/" ";" parts "${header}")
                list(GET parts 0 folder)
                list(LENGTH parts depth)
                set(owner verlanto_${folder})
                if(depth GREATER 2)
                    list(GET parts 1 sub)
                    if(sub STREQUAL "ui")
                        set(owner verlanto_${folder}_ui)
                    endif()
                endif()
                if(NOT owner IN_LIST core AND NOT TARGET ${owner})
                    continue()  # not a header of the project's libraries
                endif()
                if(owner STREQUAL target OR owner IN_LIST linked)
                    continue()
                endif()
                file(RELATIVE_PATH shown "${PROJECT_SOURCE_DIR}" "${source}")
                list(APPEND problems
                     "${shown} includes ${header}, a header of ${owner}, which ${target} does not link: a window-free library uses only libraries below it")
            endforeach()
        endforeach()
    endforeach()

    if(problems)
        list(JOIN problems "\n  " text)
        message(FATAL_ERROR "The layering of the window-free code is broken:\n  ${text}")
    endif()
endfunction()
