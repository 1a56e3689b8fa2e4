#include "PreloadRelaunch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace kalo::pc {

bool PreloadRelaunch::ensure(char** argv)
{
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr) {
        return true;
    }
    std::string libraries = kLibrary;
    if (preload != nullptr && preload[0] != '\0') {
        libraries += ':';
        libraries += preload;
    }
    setenv("LD_PRELOAD", libraries.c_str(), 1);
    // The preload library comes before the sanitizer runtime, which AddressSanitizer refuses
    // unless told not to check; without AddressSanitizer the setting is ignored.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string asan_options = asan != nullptr ? asan : "";
    if (!asan_options.empty()) {
        asan_options += ':';
    }
    asan_options += "verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", asan_options.c_str(), 1);
    unsetenv("PRAVIX_NO_LIBUSB");
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "re-executing under %s failed: %s\n", kLibrary, std::strerror(errno));
    return false;
}

} // namespace kalo::pc
