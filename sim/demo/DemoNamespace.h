#pragma once

namespace kalo::pc {

// The demo's camera lives on addresses of its own (x.x.x.10 camera, x.x.x.20 PC side), which
// must never touch this machine's real network. Before anything else the demo re-executes
// itself inside an unprivileged user and network namespace where the system allows one; the
// display still works through its socket file. Returns normally when the process is (now)
// the one to run the demo: inside the namespace, or outside it after one line saying what
// will not work.
void enterDemoNamespace(int argc, char** argv);

} // namespace kalo::pc
