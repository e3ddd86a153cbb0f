// The shaping curves of gas density and the soft-object falloff.
#pragma once

#include <algorithm>
#include <cstdint>

// ln 0.5 in single precision.
extern const float log05;

// The negligible threshold: increments, ramp values, divisors and scales not above
// it are treated as zero.
inline constexpr float kNegligible = 6.103515625e-05f; // 2^-14

// Clamps a shaping value to [0, 1]; NaN gives 0.
inline float ClampUnit(float v) {
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
}

// t^(ln b / ln 0.5): maps [0, 1] onto [0, 1] with Bias(b, 0.5) = b.
float Bias(float b, float t);
// Symmetric S-curve built from two halves of Bias; Gain(g, 0.5) = 0.5.
float Gain(float g, float t);
// 1 − (22/9)u + (17/9)u² − (4/9)u³ with u = d/w: 1 at 0, 0 with zero slope at w.
// Inline: taken for every ramp-off of every sample.
inline float DensityBlender(float d, float w) {
    return ((d * -4.0f / (w * w) + 17.0f / w) * d - 22.0f) * d / (w * 9.0f) + 1.0f;
}

// Float to int32 conversion toward zero, total: out-of-range values and NaN give
// INT32_MIN, as the processor's own conversion does, without undefined behaviour.
int32_t TruncToInt32(float value);
int32_t TruncToInt32(double value);
