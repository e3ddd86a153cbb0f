// The ramp-off bit sets that the preset codes stand for. The primitives apply
// them and the gas panel shows them, so they live below both.
#pragma once

#include <cstdint>

#include "frame/QXTypes.h"

// The sixteen ramp-off modes, one bit each of a flag word; bit k uses pair k of
// the matching factors.
inline constexpr int32_t kRampSolidUpperHalfSphere = 1 << 0;  // z >= 0
inline constexpr int32_t kRampSolidLowerHalfSphere = 1 << 1;  // z < 0
inline constexpr int32_t kRampHollowUpperHalfSphere = 1 << 2; // z >= 0
inline constexpr int32_t kRampHollowLowerHalfSphere = 1 << 3; // z < 0
inline constexpr int32_t kRampSolidCylinderX = 1 << 4;
inline constexpr int32_t kRampSolidCylinderY = 1 << 5;
inline constexpr int32_t kRampSolidCylinderZ = 1 << 6;
inline constexpr int32_t kRampHollowCylinderX = 1 << 7;
inline constexpr int32_t kRampHollowCylinderY = 1 << 8;
inline constexpr int32_t kRampHollowCylinderZ = 1 << 9;
inline constexpr int32_t kRampFadePlusX = 1 << 10;
inline constexpr int32_t kRampFadePlusY = 1 << 11;
inline constexpr int32_t kRampFadePlusZ = 1 << 12;
inline constexpr int32_t kRampFadeMinusX = 1 << 13;
inline constexpr int32_t kRampFadeMinusY = 1 << 14;
inline constexpr int32_t kRampFadeMinusZ = 1 << 15;
inline constexpr int32_t kRampSolidSphere = kRampSolidUpperHalfSphere | kRampSolidLowerHalfSphere;
inline constexpr int32_t kRampFaceFades = kRampFadePlusX | kRampFadePlusY | kRampFadePlusZ |
                                          kRampFadeMinusX | kRampFadeMinusY | kRampFadeMinusZ;
static_assert(kRampSolidSphere == 3 && kRampFaceFades == 0xFC00, "ramp-off preset words");

// Ramp-off preset codes. Both families set the same flag word; the density
// family also resets density pairs, the colour family colour pairs.
inline constexpr int32_t kDensityPresetSolidSphere = QXFourCC("Opt1");
inline constexpr int32_t kDensityPresetSolidCylinderZ = QXFourCC("Opt2");
inline constexpr int32_t kDensityPresetFaceFades = QXFourCC("Opt3");
inline constexpr int32_t kDensityPresetHollowCylinderX = QXFourCC("Opt4");
inline constexpr int32_t kDensityPresetFadePlusZ = QXFourCC("Opt5");
inline constexpr int32_t kColorPresetSolidSphere = QXFourCC("Pre1");
inline constexpr int32_t kColorPresetSolidCylinderZ = QXFourCC("Pre2");
inline constexpr int32_t kColorPresetFaceFades = QXFourCC("Pre3");
inline constexpr int32_t kColorPresetHollowCylinderX = QXFourCC("Pre4");
inline constexpr int32_t kColorPresetFadePlusZ = QXFourCC("Pre5");
// What a preset popup shows again after each choice.
inline constexpr int32_t kNoPreset = QXFourCC("NoPt");

// The ramp-off flag word a preset code stands for ("Opt1".."Opt5", "Pre1".."Pre5";
// any other code: 0).
int32_t GetDensityFlag(int32_t code);
