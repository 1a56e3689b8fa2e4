# The runnable tree: executables in bin/, data one level above them; the application uses
# such a tree in place while it may write there (see AppDirs). On macOS
# `cmake --install` produces the same tree inside the bundle's Contents/. Elsewhere it
# installs under the prefix: executables in bin/, the read-only shipped defaults in
# share/pravix-kivucam/ (config/, font/, translations, the demo's cloud/), from which each
# user's XDG directories are seeded at first start.
set(PRAVIX_STAGE_DIR "${CMAKE_BINARY_DIR}/stage")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${PRAVIX_STAGE_DIR}/bin")

if(APPLE)
    set(PRAVIX_INSTALL_BIN "PravixKivuCam.app/Contents/MacOS")
    set(PRAVIX_INSTALL_DATA "PravixKivuCam.app/Contents")
else()
    set(PRAVIX_INSTALL_BIN "bin")
    set(PRAVIX_INSTALL_DATA "share/pravix-kivucam")
endif()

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
    install(TARGETS ${target}
        RUNTIME DESTINATION ${PRAVIX_INSTALL_BIN} COMPONENT ${S_COMPONENT}
        BUNDLE DESTINATION . COMPONENT ${S_COMPONENT})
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
    install(FILES "${src}/config/logging.ini" "${src}/config/pravix_macos.ini"
        DESTINATION "${PRAVIX_INSTALL_DATA}/config")
    install(FILES "${font}" DESTINATION "${PRAVIX_INSTALL_DATA}/font")
    # The desktop entry and udev rule are installed with the rest of the desktop
    # integration (PravixInstall.cmake).
    if(APPLE)
        install(DIRECTORY DESTINATION "${PRAVIX_INSTALL_DATA}/firmware")
        install(DIRECTORY DESTINATION "${PRAVIX_INSTALL_DATA}/log")
    endif()
endfunction()
