# The runnable tree: executables in bin/, data one level above them; the application uses
# such a tree in place while it may write there (see AppDirs). What the tree holds is
# recorded here as it is staged; PravixInstall.cmake turns the records into install rules.
set(PRAVIX_STAGE_DIR "${CMAKE_BINARY_DIR}/stage")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${PRAVIX_STAGE_DIR}/bin")

set(PRAVIX_FONT_SOURCE "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"
    CACHE FILEPATH "Font collection whose face the application uses, staged into font/")
set(PRAVIX_FONT_FACE 0 CACHE STRING "The face of PRAVIX_FONT_SOURCE the application uses")

# An executable that belongs to the runnable tree: pravix_stage_executable(<target>
# [COMPONENT <name>]). Executables of the component "demo" stay out of the Debian package.
function(pravix_stage_executable target)
    cmake_parse_arguments(S "" "COMPONENT" "" ${ARGN})
    if(NOT S_COMPONENT)
        set(S_COMPONENT Unspecified)
    endif()
    if(APPLE)
        set_target_properties(${target} PROPERTIES MACOSX_BUNDLE TRUE
            MACOSX_BUNDLE_INFO_PLIST "${PROJECT_SOURCE_DIR}/packaging/macos/Info.plist.in")
    endif()
    set_property(TARGET ${target} PROPERTY PRAVIX_INSTALL_COMPONENT ${S_COMPONENT})
    set_property(GLOBAL APPEND PROPERTY PRAVIX_STAGED_PROGRAMS ${target})
endfunction()

# Files the runnable tree ships, by their directory below the data root ("." for the root
# itself): pravix_ship_data(<directory> [COMPONENT <name>] FILES <file>...).
function(pravix_ship_data directory)
    cmake_parse_arguments(S "" "COMPONENT" "FILES" ${ARGN})
    if(NOT S_COMPONENT)
        set(S_COMPONENT Unspecified)
    endif()
    if(S_FILES)
        set_property(GLOBAL APPEND PROPERTY PRAVIX_SHIPPED_DATA "${S_COMPONENT}/${directory}")
        set_property(GLOBAL APPEND PROPERTY "PRAVIX_SHIPPED_DATA ${S_COMPONENT}/${directory}"
            ${S_FILES})
    endif()
endfunction()

# Shipped defaults and the data directories. The staged pravix_macos.ini is only created
# when missing: the application writes its settings back into it at exit, and a rebuild
# must not throw them away.
function(pravix_stage_data)
    set(src "${PROJECT_SOURCE_DIR}")
    add_custom_target(pravix_stage_data ALL
        COMMAND ${CMAKE_COMMAND} -E make_directory
            "${PRAVIX_STAGE_DIR}/config" "${PRAVIX_STAGE_DIR}/font"
            "${PRAVIX_STAGE_DIR}/firmware" "${PRAVIX_STAGE_DIR}/log"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different
            "${src}/config/logging.ini" "${PRAVIX_STAGE_DIR}/config/logging.ini"
        COMMAND ${CMAKE_COMMAND} -DSRC=${src}/config/pravix_macos.ini
            -DDST=${PRAVIX_STAGE_DIR}/config/pravix_macos.ini
            -P "${src}/cmake/CopyIfMissing.cmake"
        COMMENT "Staging data into ${PRAVIX_STAGE_DIR}"
        VERBATIM)
    # Only the face in use, under the collection's own name: registering every face of the
    # collection costs the start-up about ten times what one does.
    get_filename_component(font_name "${PRAVIX_FONT_SOURCE}" NAME)
    set(font "${PRAVIX_STAGE_DIR}/font/${font_name}")
    add_custom_command(OUTPUT "${font}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${PRAVIX_STAGE_DIR}/font"
        COMMAND pravix-fontface "${PRAVIX_FONT_SOURCE}" ${PRAVIX_FONT_FACE} "${font}"
        DEPENDS pravix-fontface "${PRAVIX_FONT_SOURCE}"
        COMMENT "Staging face ${PRAVIX_FONT_FACE} of ${font_name}"
        VERBATIM)
    add_custom_target(pravix_stage_font ALL DEPENDS "${font}")
    # The settings ship from their sources, never from the staged copies the application
    # writes back into.
    pravix_ship_data(config FILES "${src}/config/logging.ini" "${src}/config/pravix_macos.ini")
    pravix_ship_data(font FILES "${font}")
endfunction()
