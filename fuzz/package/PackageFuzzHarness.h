#pragma once

#include <cstddef>
#include <cstdint>

// One fuzz input for the package readers: the first byte selects a mode, the rest is the
// package file. In repair mode the harness first rewrites every checksum it can reach
// (bounded by the file), so that mutations get past the digests to the structure behind
// them. Used by the libFuzzer target and by the test that replays the seed corpus.
namespace PackageFuzz {

struct Outcome
{
    bool verified = false;
    int derived = 0;
};

// Verifies the package and, when it verifies, derives per-device packages from it; a
// derived package that fails to verify again aborts the process.
Outcome run(const uint8_t* data, size_t size);

} // namespace PackageFuzz
