# Compile settings shared by every target of the project.
add_compile_definitions(QT_MESSAGELOGCONTEXT)
add_compile_options(-Wall -Wextra)

if(PRAVIX_SANITIZE AND PRAVIX_TSAN)
    message(FATAL_ERROR "PRAVIX_SANITIZE and PRAVIX_TSAN cannot be combined: "
        "ThreadSanitizer does not run beside AddressSanitizer")
endif()

if(PRAVIX_SANITIZE)
    set(PRAVIX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined)
    add_compile_options(${PRAVIX_SANITIZER_FLAGS})
    add_link_options(${PRAVIX_SANITIZER_FLAGS})
endif()

if(PRAVIX_TSAN)
    set(PRAVIX_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
    add_compile_options(${PRAVIX_SANITIZER_FLAGS})
    add_link_options(${PRAVIX_SANITIZER_FLAGS})
endif()

# Coverage for libFuzzer in every library a fuzz target links, not only in the target. The
# coverage hooks are defined by the sanitizer runtime, so the project's other executables,
# built from the same instrumented libraries, link it too; the libraries are checked by the
# sanitizers as well, which is where a fuzzed input does its harm.
if(PRAVIX_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
