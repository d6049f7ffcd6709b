# Which sources of a folder a platform builds. The sources at the top of a folder build
# everywhere, except those named *Posix.cpp, which hold the POSIX systems' calls; on
# Windows the folder's win/ sources take their place. Every source besides these two
# kinds uses the C++ library only.
#   verlanto_platform_sources(<out> <folder> [<subfolder>])  (subfolder: e.g. "ui")
function(verlanto_platform_sources out folder)
    set(dir ${folder})
    if(ARGC GREATER 2)
        set(dir ${folder}/${ARGV2})
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    if(WIN32)
        list(FILTER sources EXCLUDE REGEX "Posix\\.(cpp|h)$")
        file(GLOB windows CONFIGURE_DEPENDS ${dir}/win/*.cpp ${dir}/win/*.h)
        list(APPEND sources ${windows})
    endif()
    set(${out} ${sources} PARENT_SCOPE)
endfunction()
