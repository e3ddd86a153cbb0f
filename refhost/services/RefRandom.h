// The host's random numbers: a PCG32 generator (XSH-RR, 64-bit state), one per
// thread, so that a primitive that re-seeds and draws on one thread is never
// disturbed by another. Each thread starts as after RefSetRandomSeed(1).
#pragma once

#include <cstdint>

void RefSetRandomSeed(int32_t seed);
int32_t RefRandom();
