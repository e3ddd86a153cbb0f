// The circle constant in the precisions the modules compute with. Each
// single-precision value is the double one rounded once, pinned below to the
// value the arithmetic was written with.
#pragma once

// π in double precision.
inline constexpr double kPi = 3.141592653589793;
// π, 2π and π/180 (degrees to radians) rounded to single precision.
inline constexpr float kPiFloat = static_cast<float>(kPi);
inline constexpr float kTwoPiFloat = 2.0f * kPiFloat;
inline constexpr float kDegreesToRadiansFloat = static_cast<float>(kPi / 180.0);

static_assert(kPiFloat == 3.14159274f, "pi in single precision");
static_assert(kTwoPiFloat == 6.2831854820251465f, "2 pi in single precision");
static_assert(kDegreesToRadiansFloat == 0.01745329238474369f, "pi/180 in single precision");
