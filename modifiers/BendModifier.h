// Bends the gas along the main axis.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/QXMath.h"
#include "modifiers/TVolumeModifier.h"

// Parameter block of the bend, as the host stores it.
struct BendPMap {
    float fAngle = kPiFloat; // radians turned over the range
    float fSpare = 0.0f;     // kept for the stored layout; read by nothing
    float fFrom = 0.0f;      // range, fractions of the volume along the main axis
    float fTo = 1.0f;
    int32_t fAxis = kModifierAxisZ;
};
static_assert(sizeof(BendPMap) == 20, "BendPMap is 20 bytes");
static_assert(offsetof(BendPMap, fAngle) == 0 && offsetof(BendPMap, fSpare) == 4 &&
                  offsetof(BendPMap, fFrom) == 8 && offsetof(BendPMap, fTo) == 12 &&
                  offsetof(BendPMap, fAxis) == 16,
              "BendPMap layout");

// A circular bend in the plane of the main axis and side axis 1, about an axis
// parallel to side axis 2:
// - below the range (main-axis fractions under fFrom) the gas stays in place;
// - within the range the main axis becomes an arc of length L =
//   (fTo − fFrom)·fBendFactor (cube space) that turns through fAngle, bending
//   towards +side 1 for a positive angle; lengths along the axis are kept;
// - beyond the range the gas follows rigidly, turned by fAngle and carried to
//   the end of the arc.
// The visual bend is continuous at both ends of the range, and an angle of 0
// is the identity. DeformPoint applies its inverse to the lookup point: it finds
// the angle of the point about the centre of the arc, clamps it to the range of
// turned angles, and turns the point back. Where the bent gas would overlap
// itself (beyond the centre of the arc, or past a half turn) the lookup takes
// the unbent side. A reversed range (fTo < fFrom) bends from fFrom downwards.
class BendModifier : public TVolumeModifier<BendPMap> {
public:
    void DeformPoint(const TVector3& in, TVector3& out) override;

    // Derived values from the block; clears fNeedsPreProcess.
    void PreProcess();

private:
    TAxisTriple fAxes;
    TModifierRange fRange; // volume fractions
    float fInvRange = 1.0f;
    float fBendFactor = 2.0f; // cube-space length of the whole volume
};
