// Remaps the main-axis coordinate through a biased smooth curve.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modifiers/TVolumeModifier.h"

// Parameter block of the stretch, as the host stores it.
struct StretchPMap {
    float fStrength = 0.5f; // growth of the curve: e^fStrength − 1
    float fBias = 0.0f;     // shifts the growth towards either end of the range
    float fFrom = 0.0f;     // range, fractions of the volume along the main axis
    float fTo = 1.0f;
    int32_t fAxis = kModifierAxisZ;
};
static_assert(sizeof(StretchPMap) == 20, "StretchPMap is 20 bytes");
static_assert(offsetof(StretchPMap, fStrength) == 0 && offsetof(StretchPMap, fBias) == 4 &&
                  offsetof(StretchPMap, fFrom) == 8 && offsetof(StretchPMap, fTo) == 12 &&
                  offsetof(StretchPMap, fAxis) == 16,
              "StretchPMap layout");

// The main-axis coordinate, as a fraction t of the volume, goes through
// Function(t) = t + growth·Bias(b, S(t)), renormalised so that both faces of the
// volume stay where they are.
class StretchModifier : public TVolumeModifier<StretchPMap> {
public:
    void DeformPoint(const TVector3& in, TVector3& out) override;

    // Derived values from the block; clears fNeedsPreProcess.
    void PreProcess();
    // The curve at the volume fraction t (uses the derived range and growth).
    float Function(float t) const;

private:
    TAxisTriple fAxes;
    TModifierRange fRange; // volume fractions
    float fGrowth = 0.0f;
    float fFunctionAt0 = 0.0f;
    float fFunctionAt1 = 1.0f;
};
