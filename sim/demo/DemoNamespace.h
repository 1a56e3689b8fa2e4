#pragma once

namespace kalo::pc {

// The demo's camera lives on addresses of its own (x.x.x.10 camera, x.x.x.20 PC side), which
// must never touch this machine's real network. Before anything else, while the process has
// a single thread, the demo moves itself into an unprivileged user and network namespace of
// its own where the system allows one, with its loopback up; the display still works through
// its socket file. Done in the process itself rather than by running it again under
// unshare(1): a second start of the executable would load every library twice before the
// window could appear. Returns in either case; outside a namespace after one line saying what
// will not work.
void enterDemoNamespace();

} // namespace kalo::pc
