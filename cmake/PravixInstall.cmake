# Every install rule, so `cmake --install` and the Debian package (CPack runs these rules)
# never differ. The runnable tree as staged (PravixStage.cmake records its programs and
# shipped files): on macOS the same tree inside the bundle's Contents/; elsewhere the
# executables in bin/ and the read-only shipped defaults in share/pravix-kivucam/ (config/,
# font/, translations, the demo's cloud/), from which each user's XDG directories are seeded
# at first start. On Linux, for the desktop and the package manager: the desktop entry and
# its AppStream metainfo, the application mark in the hicolor icon theme, man pages, bash
# completion, the udev rule and the package's copyright and changelog.

if(APPLE)
    set(PRAVIX_INSTALL_BIN "PravixKivuCam.app/Contents/MacOS")
    set(PRAVIX_INSTALL_DATA "PravixKivuCam.app/Contents")
else()
    set(PRAVIX_INSTALL_BIN "bin")
    set(PRAVIX_INSTALL_DATA "share/pravix-kivucam")
endif()

find_program(PRAVIX_RSVG_CONVERT rsvg-convert
    DOC "SVG renderer for the installed icons (Debian: librsvg2-bin)")
find_program(PRAVIX_GZIP gzip REQUIRED)

set(PRAVIX_ICON_SIZES 16 22 24 32 48 64 128 256)
# The mark's small drawing keeps to the pixel grid; above this size the full one is used.
set(PRAVIX_ICON_SMALL_LIMIT 32)
set(PRAVIX_FONT_COPYRIGHT "/usr/share/doc/fonts-noto-cjk/copyright"
    CACHE FILEPATH "Copyright file of the package PRAVIX_FONT_SOURCE comes from")

# The date a release carries (metainfo, changelog). CMake takes SOURCE_DATE_EPOCH when it
# is set, so a package built from one commit is the same each time.
string(TIMESTAMP PRAVIX_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP PRAVIX_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)

# gzip -9n: no name and no time stamp inside, so the output depends on the input alone.
function(pravix_gzip_file input output)
    add_custom_command(OUTPUT "${output}"
        COMMAND ${CMAKE_COMMAND} -DGZIP=${PRAVIX_GZIP} -DIN=${input} -DOUT=${output}
            -P "${PROJECT_SOURCE_DIR}/cmake/GzipFile.cmake"
        DEPENDS "${input}" "${PROJECT_SOURCE_DIR}/cmake/GzipFile.cmake"
        VERBATIM)
endfunction()

function(pravix_install_icons out)
    set(svg_dir "${PROJECT_SOURCE_DIR}/src/source/image/icon/svg")
    if(NOT PRAVIX_RSVG_CONVERT)
        message(STATUS "rsvg-convert not found (Debian: librsvg2-bin): the installation has "
                       "only the scalable icon")
    else()
        set(pngs)
        foreach(size IN LISTS PRAVIX_ICON_SIZES)
            if(size GREATER PRAVIX_ICON_SMALL_LIMIT)
                set(svg "${svg_dir}/pravix_kivu_icon.svg")
            else()
                set(svg "${svg_dir}/pravix_kivu_icon_small.svg")
            endif()
            set(dir "${out}/icons/${size}x${size}")
            add_custom_command(OUTPUT "${dir}/pravix-kivucam.png"
                COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
                COMMAND ${PRAVIX_RSVG_CONVERT} --format=png --width=${size} --height=${size}
                    --output=${dir}/pravix-kivucam.png ${svg}
                DEPENDS "${svg}"
                COMMENT "Rendering the ${size} px application icon"
                VERBATIM)
            list(APPEND pngs "${dir}/pravix-kivucam.png")
            install(FILES "${dir}/pravix-kivucam.png"
                DESTINATION share/icons/hicolor/${size}x${size}/apps)
        endforeach()
        add_custom_target(pravix_install_icons ALL DEPENDS ${pngs})
    endif()
    install(FILES "${svg_dir}/pravix_kivu_icon.svg" DESTINATION share/icons/hicolor/scalable/apps
        RENAME pravix-kivucam.svg)
endfunction()

# Man pages of the installed executables only; a tool another build leaves out has none.
function(pravix_install_man_pages out)
    set(pages)
    foreach(program pravix-kivucam pravix-upgrade-station pravix-fwtool pravix-kivucam-ctl)
        if(TARGET ${program})
            configure_file("${PROJECT_SOURCE_DIR}/docs/man/${program}.1" "${out}/man/${program}.1"
                @ONLY)
            pravix_gzip_file("${out}/man/${program}.1" "${out}/man/${program}.1.gz")
            list(APPEND pages "${out}/man/${program}.1.gz")
        endif()
    endforeach()
    add_custom_target(pravix_install_man_pages ALL DEPENDS ${pages})
    install(FILES ${pages} DESTINATION share/man/man1)
endfunction()

function(pravix_install_bash_completion)
    foreach(program pravix-fwtool pravix-kivucam-ctl)
        if(TARGET ${program})
            install(FILES "${PROJECT_SOURCE_DIR}/packaging/linux/completions/${program}"
                DESTINATION share/bash-completion/completions)
        endif()
    endforeach()
endfunction()

# The copyright file names the font face's holders and licence as the font's own package
# states them, so the face is shipped with its notice.
function(pravix_install_package_docs out)
    set(doc "${PROJECT_SOURCE_DIR}/packaging/debian")
    add_custom_command(OUTPUT "${out}/doc/copyright"
        COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${doc}/copyright.in -DFONT=${PRAVIX_FONT_COPYRIGHT}
            -DFONT_NAME=${PRAVIX_FONT_SOURCE} -DOUT=${out}/doc/copyright
            -P "${PROJECT_SOURCE_DIR}/cmake/PravixCopyright.cmake"
        DEPENDS "${doc}/copyright.in" "${PROJECT_SOURCE_DIR}/cmake/PravixCopyright.cmake"
        COMMENT "Writing the package's copyright file"
        VERBATIM)
    configure_file("${doc}/changelog.in" "${out}/doc/changelog" @ONLY)
    pravix_gzip_file("${out}/doc/changelog" "${out}/doc/changelog.gz")
    add_custom_target(pravix_install_package_docs ALL
        DEPENDS "${out}/doc/copyright" "${out}/doc/changelog.gz")
    install(FILES "${out}/doc/copyright" "${out}/doc/changelog.gz"
        DESTINATION share/doc/pravix-kivucam)
endfunction()

# Install rules of targets and files from every directory: called once, after the last
# area has been added.
function(pravix_install_runnable_tree)
    get_property(programs GLOBAL PROPERTY PRAVIX_STAGED_PROGRAMS)
    foreach(target IN LISTS programs)
        get_target_property(component ${target} PRAVIX_INSTALL_COMPONENT)
        install(TARGETS ${target}
            RUNTIME DESTINATION ${PRAVIX_INSTALL_BIN} COMPONENT ${component}
            BUNDLE DESTINATION . COMPONENT ${component})
    endforeach()
    get_property(places GLOBAL PROPERTY PRAVIX_SHIPPED_DATA)
    list(REMOVE_DUPLICATES places)
    foreach(place IN LISTS places)
        get_property(files GLOBAL PROPERTY "PRAVIX_SHIPPED_DATA ${place}")
        string(FIND "${place}" "/" slash)
        string(SUBSTRING "${place}" 0 ${slash} component)
        math(EXPR slash "${slash} + 1")
        string(SUBSTRING "${place}" ${slash} -1 directory)
        if(directory STREQUAL ".")
            set(destination "${PRAVIX_INSTALL_DATA}")
        else()
            set(destination "${PRAVIX_INSTALL_DATA}/${directory}")
        endif()
        install(FILES ${files} DESTINATION "${destination}" COMPONENT ${component})
    endforeach()
    # The bundle has nowhere else to keep them; an installation elsewhere keeps them in the
    # user's XDG directories.
    if(APPLE)
        install(DIRECTORY DESTINATION "${PRAVIX_INSTALL_DATA}/firmware")
        install(DIRECTORY DESTINATION "${PRAVIX_INSTALL_DATA}/log")
    endif()
endfunction()

function(pravix_install_desktop_integration)
    set(out "${CMAKE_BINARY_DIR}/install-extras")
    set(linux "${PROJECT_SOURCE_DIR}/packaging/linux")
    install(FILES "${linux}/pravix-kivucam.desktop" DESTINATION share/applications)
    configure_file("${linux}/pravix-kivucam.metainfo.xml.in"
        "${out}/example.pravix.kivucam.metainfo.xml" @ONLY)
    install(FILES "${out}/example.pravix.kivucam.metainfo.xml" DESTINATION share/metainfo)
    # udev reads its system rules from /lib/udev/rules.d on this distribution; under any
    # other prefix the rule stays inside the prefix.
    install(CODE "
        if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
            set(pravix_udev_dir /lib/udev/rules.d)
        else()
            set(pravix_udev_dir \"\${CMAKE_INSTALL_PREFIX}/lib/udev/rules.d\")
        endif()
        file(INSTALL DESTINATION \"\${pravix_udev_dir}\" TYPE FILE
            FILES \"${linux}/70-pravix-kivucam.rules\")
    ")
    pravix_install_icons("${out}")
    pravix_install_man_pages("${out}")
    pravix_install_bash_completion()
    pravix_install_package_docs("${out}")
endfunction()

function(pravix_install_rules)
    pravix_install_runnable_tree()
    if(NOT APPLE)
        pravix_install_desktop_integration()
    endif()
endfunction()
