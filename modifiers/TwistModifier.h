// Turns the gas's cross-section by an angle growing along the main axis.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/QXMath.h"
#include "modifiers/TVolumeModifier.h"

// Parameter block of the twist, as the host stores it.
struct TwistPMap {
    float fAngle = kPiFloat; // radians, reached at the top of the range
    float fFrom = 0.0f;      // range, fractions of the volume along the main axis
    float fTo = 1.0f;
    int32_t fAxis = kModifierAxisZ;
};
static_assert(sizeof(TwistPMap) == 16, "TwistPMap is 16 bytes");
static_assert(offsetof(TwistPMap, fAngle) == 0 && offsetof(TwistPMap, fFrom) == 4 &&
                  offsetof(TwistPMap, fTo) == 8 && offsetof(TwistPMap, fAxis) == 12,
              "TwistPMap layout");

// The cross-section turns by 0 below the range up to fAngle above it, and is
// shown at 1/√2 of its size so that a turned square section stays inside the
// volume.
class TwistModifier : public TVolumeModifier<TwistPMap> {
public:
    void DeformPoint(const TVector3& in, TVector3& out) override;

    // Derived values from the block; clears fNeedsPreProcess.
    void PreProcess();

private:
    TAxisTriple fAxes;
    TModifierRange fRange; // volume fractions
    float fInvRange = 1.0f;
    float fCrossScale = 1.0f;
};
