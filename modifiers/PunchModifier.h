// Dents the positive side of the main axis around the axis.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modifiers/TVolumeModifier.h"

// Parameter block of the punch, as the host stores it.
struct PunchPMap {
    float fAmount = 0.5f; // depth of the dent on the axis
    float fRadius = 0.5f; // width of the dent, cube space
    int32_t fAxis = kModifierAxisZ;
    uint8_t fInvert = 0; // flag: 0 or 1; dents the negative side instead
    uint8_t fPadding[3] = {0, 0, 0};
};
static_assert(sizeof(PunchPMap) == 16, "PunchPMap is 16 bytes");
static_assert(offsetof(PunchPMap, fAmount) == 0 && offsetof(PunchPMap, fRadius) == 4 &&
                  offsetof(PunchPMap, fAxis) == 8 && offsetof(PunchPMap, fInvert) == 12,
              "PunchPMap layout");

// On the positive side the main-axis coordinate is divided by a factor that is
// 1 − fAmount on the axis and tends to 1 far from it.
class PunchModifier : public TVolumeModifier<PunchPMap> {
public:
    void DeformPoint(const TVector3& in, TVector3& out) override;

private:
    TAxisTriple fAxes;
};
