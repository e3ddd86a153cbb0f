/*
 * Translates a preset code into its ramp-off word. The density and colour codes of a preset share
 * one case: "Opt3" and "Pre3" both give 0xFC00, while "NoPt" gives 0.
 */
#include "common/GasPresetFlags.h"

int32_t GetDensityFlag(int32_t code) {
    switch (code) {
    case kDensityPresetSolidSphere:
    case kColorPresetSolidSphere:
        return kRampSolidSphere;
    case kDensityPresetSolidCylinderZ:
    case kColorPresetSolidCylinderZ:
        return kRampSolidCylinderZ;
    case kDensityPresetFaceFades:
    case kColorPresetFaceFades:
        return kRampFaceFades;
    case kDensityPresetHollowCylinderX:
    case kColorPresetHollowCylinderX:
        return kRampHollowCylinderX;
    case kDensityPresetFadePlusZ:
    case kColorPresetFadePlusZ:
        return kRampFadePlusZ;
    default:
        return 0;
    }
}
