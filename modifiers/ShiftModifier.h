// Slides the gas's cross-section sideways along the main axis.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modifiers/TVolumeModifier.h"

// Parameter block of the shift, as the host stores it.
struct ShiftPMap {
    float fShift1 = 1.0f; // total slide along side axis 1 over the range
    float fShift2 = 1.0f; // total slide along side axis 2 over the range
    float fFrom = 0.0f;   // range, fractions of the volume along the main axis
    float fTo = 1.0f;
    int32_t fAxis = kModifierAxisZ;
};
static_assert(sizeof(ShiftPMap) == 20, "ShiftPMap is 20 bytes");
static_assert(offsetof(ShiftPMap, fShift1) == 0 && offsetof(ShiftPMap, fShift2) == 4 &&
                  offsetof(ShiftPMap, fFrom) == 8 && offsetof(ShiftPMap, fTo) == 12 &&
                  offsetof(ShiftPMap, fAxis) == 16,
              "ShiftPMap layout");

// The cross-section slides by up to half the shift either way along the range,
// and is shown at 1/(1 + shift) of its size on that side axis so that it stays
// inside the volume.
class ShiftModifier : public TVolumeModifier<ShiftPMap> {
public:
    void DeformPoint(const TVector3& in, TVector3& out) override;

    // Derived values from the block; clears fNeedsPreProcess.
    void PreProcess();

private:
    TAxisTriple fAxes;
    TModifierRange fRange; // volume fractions
    float fInvRange = 1.0f;
    float fCrossScale1 = 1.0f;
    float fCrossScale2 = 1.0f;
};
