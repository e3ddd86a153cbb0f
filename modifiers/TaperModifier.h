// Scales the gas's cross-section smoothly along the main axis.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modifiers/TVolumeModifier.h"

// Parameter block of the taper, as the host stores it.
struct TaperPMap {
    float fAmount = 0.5f; // cross-section below the range is 1 − fAmount
    float fFrom = 0.0f;   // range, fractions of the volume along the main axis
    float fTo = 1.0f;
    int32_t fAxis = kModifierAxisZ;
    uint8_t fInvert = 0; // flags: 0 or 1
    uint8_t fAffectSide1 = 1;
    uint8_t fAffectSide2 = 1;
    uint8_t fPadding = 0;
};
static_assert(sizeof(TaperPMap) == 20, "TaperPMap is 20 bytes");
static_assert(offsetof(TaperPMap, fAmount) == 0 && offsetof(TaperPMap, fFrom) == 4 &&
                  offsetof(TaperPMap, fTo) == 8 && offsetof(TaperPMap, fAxis) == 12 &&
                  offsetof(TaperPMap, fInvert) == 16 && offsetof(TaperPMap, fAffectSide1) == 17 &&
                  offsetof(TaperPMap, fAffectSide2) == 18,
              "TaperPMap layout");

// The side coordinates are divided by a factor that runs smoothly from
// 1 − fAmount below the range to 1 above it.
class TaperModifier : public TVolumeModifier<TaperPMap> {
public:
    void DeformPoint(const TVector3& in, TVector3& out) override;

private:
    TAxisTriple fAxes;
    TModifierRange fRange{-1.0f, 1.0f}; // cube space
};
