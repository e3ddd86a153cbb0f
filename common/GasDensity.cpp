/*
 * Computes the shaping curves, with Gain mirroring one Bias curve about t = 0.5, and the
 * range-checked conversion to int32.
 */
#include "common/GasDensity.h"

#include <cmath>
#include <limits>

const float log05 = std::log(0.5f);

float Bias(float b, float t) {
    const float exponent = std::log(b) / log05;
    return static_cast<float>(std::pow(static_cast<double>(t), static_cast<double>(exponent)));
}

float Gain(float g, float t) {
    if (t < 0.5f) return Bias(1.0f - g, 2.0f * t) * 0.5f;
    return static_cast<float>(1.0 - 0.5 * static_cast<double>(Bias(1.0f - g, 2.0f - 2.0f * t)));
}

int32_t TruncToInt32(double value) {
    // The negated range test also catches NaN, which fails both comparisons; -2147483648.5 passes
    // and truncates to INT32_MIN.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t TruncToInt32(float value) {
    return TruncToInt32(static_cast<double>(value));
}
