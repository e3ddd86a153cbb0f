/*
 * Draws numbers from 0 to 2^31 - 1 using thread-local state, so seeding affects only the calling
 * thread.
 */
#include "refhost/services/RefRandom.h"

namespace {

struct Pcg32 {
    uint64_t state = 0;
    uint64_t inc = 109;

    void Step() { state = state * 6364136223846793005ull + inc; }

    void Seed(int32_t seed) {
        state = 0;
        inc = 109;
        Step();
        // Going through uint32_t avoids sign extension: seed -1 adds 4294967295.
        state += static_cast<uint64_t>(static_cast<uint32_t>(seed));
        Step();
    }

    int32_t Next() {
        const uint64_t old = state;
        Step();
        const uint32_t x = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
        const uint32_t rot = static_cast<uint32_t>(old >> 59u);
        // With rot 0 the mask turns a shift by 32, which is undefined, into 0.
        const uint32_t out = (x >> rot) | (x << ((32u - rot) & 31u));
        return static_cast<int32_t>(out >> 1u);
    }

    Pcg32() { Seed(1); }
};

thread_local Pcg32 tGenerator;

} // namespace

void RefSetRandomSeed(int32_t seed) {
    tGenerator.Seed(seed);
}

int32_t RefRandom() {
    return tGenerator.Next();
}
