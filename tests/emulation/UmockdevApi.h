#pragma once

// umockdev's header brings in GIO, whose structures have a member named "signals", which is
// a macro once Qt's headers came first; the macro is set aside while GIO is read.
#pragma push_macro("signals")
#undef signals
#include <umockdev.h>
#pragma pop_macro("signals")
