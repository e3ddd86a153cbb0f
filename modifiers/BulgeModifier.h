// Scales the gas's cross-section by a parabola along the main axis.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modifiers/TVolumeModifier.h"

// Parameter block of the bulge, as the host stores it.
struct BulgePMap {
    float fAmount = 0.5f; // > 0 narrows the ends of the range, < 0 pinches its middle
    float fFrom = 0.0f;   // range, fractions of the volume along the main axis
    float fTo = 1.0f;
    int32_t fAxis = kModifierAxisZ;
    uint8_t fAffectSide1 = 1; // flags: 0 or 1
    uint8_t fAffectSide2 = 1;
    uint8_t fPadding[2] = {0, 0};
};
static_assert(sizeof(BulgePMap) == 20, "BulgePMap is 20 bytes");
static_assert(offsetof(BulgePMap, fAmount) == 0 && offsetof(BulgePMap, fFrom) == 4 &&
                  offsetof(BulgePMap, fTo) == 8 && offsetof(BulgePMap, fAxis) == 12 &&
                  offsetof(BulgePMap, fAffectSide1) == 16 &&
                  offsetof(BulgePMap, fAffectSide2) == 17,
              "BulgePMap layout");

// The side coordinates are divided by a factor built on the parabola
// q(t) = fQuadA·t² + fQuadB·t + fQuadC, which is 0 at both ends of the range
// and fAmount midway, and continues outside the range.
class BulgeModifier : public TVolumeModifier<BulgePMap> {
public:
    void DeformPoint(const TVector3& in, TVector3& out) override;

    // Derived values from the block; clears fNeedsPreProcess.
    void PreProcess();

private:
    TAxisTriple fAxes;
    TModifierRange fRange{-1.0f, 1.0f}; // cube space
    float fQuadA = 0.0f;
    float fQuadB = 0.0f;
    float fQuadC = 0.0f;
};
