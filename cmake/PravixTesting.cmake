# Test executables live outside the staged tree, so a test run never touches the staged
# configuration; tests that need a data tree build one in a temporary directory.
set(PRAVIX_TEST_BIN_DIR "${CMAKE_BINARY_DIR}/tests/bin")
# Should a test find itself installed, its per-user directories stay in the build directory.
set(PRAVIX_TEST_XDG "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/tests/xdg/config;XDG_STATE_HOME=${CMAKE_BINARY_DIR}/tests/xdg/state;XDG_DATA_HOME=${CMAKE_BINARY_DIR}/tests/xdg/data")
set(PRAVIX_LSAN_SUPPRESSIONS "${PROJECT_SOURCE_DIR}/tests/lsan.supp")
# ThreadSanitizer slows a test down several times over; only its time limit grows, what the
# test waits for inside stays the same.
if(PRAVIX_TSAN)
    set(PRAVIX_TEST_TIMEOUT_FACTOR 5)
else()
    set(PRAVIX_TEST_TIMEOUT_FACTOR 1)
endif()

# pravix_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [ENV ...])
# One QtTest executable run by CTest on the offscreen platform, with a time limit so a
# hang fails the run instead of stalling it.
function(pravix_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${PRAVIX_TEST_TIMEOUT_FACTOR}")
    if(NOT T_LABELS)
        set(T_LABELS unit)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt5::Test pravix_log_capture ${T_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PRAVIX_TEST_BIN_DIR}")
    add_test(NAME ${name} COMMAND ${name})
    # A longer time limit marks a longer test; CTest starts the costly ones first, so a short
    # machine is not left running one long test alone at the end.
    set_tests_properties(${name} PROPERTIES
        COST ${T_TIMEOUT}
        TIMEOUT ${T_TIMEOUT}
        LABELS "${T_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PRAVIX_SOURCE_DIR=${PROJECT_SOURCE_DIR};PRAVIX_STAGE_DIR=${PRAVIX_STAGE_DIR};LSAN_OPTIONS=suppressions=${PRAVIX_LSAN_SUPPRESSIONS};ASAN_OPTIONS=detect_stack_use_after_return=0;UBSAN_OPTIONS=print_stacktrace=1;PRAVIX_NO_LIBUSB=1;${PRAVIX_TEST_XDG};${T_ENV}")
endfunction()
