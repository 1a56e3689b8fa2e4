# cmake -DGZIP=<gzip> -DIN=<file> -DOUT=<file.gz> -P GzipFile.cmake
# Compresses at the highest level without the file's name and time inside (gzip -n), as
# Debian asks of man pages and changelogs.
execute_process(COMMAND "${GZIP}" -9nc INPUT_FILE "${IN}" OUTPUT_FILE "${OUT}.part"
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    file(REMOVE "${OUT}.part")
    message(FATAL_ERROR "gzip failed on ${IN}: ${rc}")
endif()
file(RENAME "${OUT}.part" "${OUT}")
