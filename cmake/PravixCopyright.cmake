# cmake -DTEMPLATE=<copyright.in> -DFONT=<font package copyright> -DFONT_NAME=<font file>
#       -DOUT=<copyright> -P PravixCopyright.cmake
# The package's copyright file: ours, then a paragraph for the shipped font face with the
# holders and licence text that the font's own machine-readable copyright file gives for
# its files ("Files: *"). Without that file the build stops: the face must not be shipped
# without its notice.
file(READ "${TEMPLATE}" text)
if(NOT EXISTS "${FONT}")
    message(FATAL_ERROR "${FONT} not found: the font face's notice cannot be shipped "
                        "(set PRAVIX_FONT_COPYRIGHT)")
endif()
file(READ "${FONT}" font)
string(REPLACE "\r" "" font "${font}")
# Paragraphs are separated by empty lines; the first "Files: *" one names the holders.
string(REGEX MATCH "\n\nFiles: \\*\n(Copyright:[^\n]*(\n[ \t][^\n]*)*)\nLicense: ([^\n]+)"
    files_match "\n\n${font}")
if(NOT files_match)
    message(FATAL_ERROR "${FONT} has no \"Files: *\" paragraph with Copyright and License")
endif()
set(holders "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_3}" licence)
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" licence_re "${licence}")
string(REGEX MATCH "\n\nLicense: ${licence_re}\n([ \t][^\n]*(\n[ \t][^\n]*)*)" licence_match
    "\n\n${font}")
if(NOT licence_match)
    message(FATAL_ERROR "${FONT} has no text for the licence ${licence}")
endif()
set(licence_text "${CMAKE_MATCH_1}")
get_filename_component(font_file "${FONT_NAME}" NAME)
string(APPEND text "
Files: usr/share/pravix-kivucam/font/${font_file}
${holders}
License: ${licence}
Comment: One face of the collection ${font_file}, taken unchanged.

License: ${licence}
${licence_text}
")
file(WRITE "${OUT}.part" "${text}")
file(RENAME "${OUT}.part" "${OUT}")
