/*
 * Hands each fuzz input to the package harness and returns 0.
 */
#include "PackageFuzzHarness.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PackageFuzz::run(data, size);
    return 0;
}
