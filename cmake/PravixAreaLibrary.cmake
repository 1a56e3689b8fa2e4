# Each library exposes only its own headers. Includes are spelled from the source root
# ("uvc/UvcDevice.h"); instead of putting that root on the include path, which would let any
# target include any area's headers, a library gets a directory of its own in the build tree
# holding one symbolic link, named after its area, to its source directory. That directory
# is the library's public include directory, so "uvc/X.h" resolves only for targets that
# link pravix_uvc, directly or through another library, and an undeclared dependency fails
# to compile instead of passing unnoticed.
set(PRAVIX_INCLUDE_LINK_ROOT "${CMAKE_BINARY_DIR}/include")

# The link directory of <target>, made on first use, with its scope on the target: PUBLIC
# for a library with sources, INTERFACE for a header-only one, PRIVATE for an executable.
function(_pravix_link_dir target out)
    set(dir "${PRAVIX_INCLUDE_LINK_ROOT}/${target}")
    file(MAKE_DIRECTORY "${dir}")
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        set(scope INTERFACE)
    elseif(type STREQUAL "EXECUTABLE")
        set(scope PRIVATE)
    else()
        set(scope PUBLIC)
    endif()
    target_include_directories(${target} ${scope} "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
endfunction()

function(_pravix_make_link original link)
    get_filename_component(parent "${link}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${original}" "${link}" RESULT failed SYMBOLIC)
    if(failed)
        message(FATAL_ERROR "cannot link ${link} to ${original}: ${failed}")
    endif()
endfunction()

# pravix_area_library(<target> <area> [<other spelling>...])
# Makes the current source directory's headers reachable as "<area>/X.h" (<area> may have
# several components, "sim/camera") for <target> and whatever links it. A further spelling
# is another link to the same directory, for includes written from a different root.
function(pravix_area_library target area)
    _pravix_link_dir(${target} dir)
    foreach(name IN ITEMS ${area} ${ARGN})
        _pravix_make_link("${CMAKE_CURRENT_SOURCE_DIR}" "${dir}/${name}")
    endforeach()
endfunction()

# pravix_header_links(<target> <header>...)
# For helpers whose headers are included by bare name ("LogCapture.h"): one link per header
# of the current source directory, so sharing a directory does not share its headers.
function(pravix_header_links target)
    _pravix_link_dir(${target} dir)
    foreach(header IN LISTS ARGN)
        get_filename_component(name "${header}" NAME)
        _pravix_make_link("${CMAKE_CURRENT_SOURCE_DIR}/${header}" "${dir}/${name}")
    endforeach()
endfunction()

# pravix_compiles_area_of(<target> <library>...)
# For a target that compiles some of a library's sources itself instead of linking it (the
# fuzz targets, for coverage): the headers of those libraries alone, not what they link.
function(pravix_compiles_area_of target)
    foreach(library IN LISTS ARGN)
        target_include_directories(${target} PRIVATE "${PRAVIX_INCLUDE_LINK_ROOT}/${library}")
    endforeach()
endfunction()
