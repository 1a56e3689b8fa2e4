#pragma once

namespace kalo::pc {

// Emulated devices exist only for a process that runs under umockdev's preload library, which
// must be loaded before anything else. A test calls ensure() first thing in main(): without
// the library in LD_PRELOAD the process executes itself again with it (and with the settings
// the sanitizers need beside it), otherwise it returns. These tests reach libusb on purpose,
// so the tripwire that stops other tests from doing so is lifted for the new process.
class PreloadRelaunch
{
public:
    static constexpr const char* kLibrary = "libumockdev-preload.so.0";

    // Returns only when already under the library, or when executing again failed (false).
    static bool ensure(char** argv);
};

} // namespace kalo::pc
