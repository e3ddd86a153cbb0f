// Built for the baseline instruction set: asks the processor whether the
// eight-lane sums may run.
#include "noise/NoiseAvx2.h"

bool HasNoiseAvx2() {
#if defined(GAS_NOISE_AVX2)
    static const bool available = [] {
        __builtin_cpu_init(); // a module may ask before its constructors ran
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
#else
    return false;
#endif
}
