// Divides each coordinate by its own factor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modifiers/TVolumeModifier.h"

// Parameter block of the scale, as the host stores it.
struct ScalePMap {
    float fScaleX = 1.0f; // the gas appears this many times larger along X
    float fScaleY = 1.0f;
    float fScaleZ = 1.0f;
};
static_assert(sizeof(ScalePMap) == 12, "ScalePMap is 12 bytes");
static_assert(offsetof(ScalePMap, fScaleX) == 0 && offsetof(ScalePMap, fScaleY) == 4 &&
                  offsetof(ScalePMap, fScaleZ) == 8,
              "ScalePMap layout");

// A factor whose magnitude is 2^-14 or less (or NaN) sends that coordinate
// outside the volume (16384), as the other deformers do with degenerate
// divisors; negative factors are kept and mirror the gas.
class ScaleModifier : public TVolumeModifier<ScalePMap> {
public:
    void DeformPoint(const TVector3& in, TVector3& out) override;
};
