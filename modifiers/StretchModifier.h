// Remaps the main-axis coordinate through a biased smooth curve.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modifiers/BasicVolumeModifier.h"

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
class StretchModifier : public BasicVolumeModifier {
public:
    uint32_t Release() override { return TBasicUnknown::Release(); }
    void DeformPoint(const TVector3& in, TVector3& out) override;
    void* GetExtensionDataBuffer() override { return &fData; }
    int32_t GetParamsBufferSize() const override { return sizeof(StretchPMap); }

    // Derived values from the block; clears fNeedsPreProcess.
    void PreProcess();
    // The curve at the volume fraction t (uses the derived range and growth).
    float Function(float t) const;

private:
    StretchPMap fData;
    uint32_t fMainAxis = 2;
    uint32_t fSideAxis1 = 0;
    uint32_t fSideAxis2 = 1;
    float fLow = 0.0f; // range, volume fractions
    float fHigh = 1.0f;
    float fGrowth = 0.0f;
    float fFunctionAt0 = 0.0f;
    float fFunctionAt1 = 1.0f;
};
