// A local rotation of noise-space points about an axis, within a radius; the
// rising smoke stacks them along its column.
#pragma once

#include <cstdint>

#include "frame/QXGeometry.h"

struct Swirl {
    int32_t fKind = 0;         // arrangement code 0..5, turned into axis indices
    float fRadius = 0.5f;      // radius of influence
    TVector3 fCenter{0, 0, 0}; // a point on the swirl's axis
    float fLift = 0.1f;        // shift along the axis per radian of rotation
    float fAngle = 60.0f;      // rotation at the axis, degrees, before the strength
    float fRadiusSquared = 0.25f;
    float fInvRadiusSquared = 4.0f;
    int32_t fAxisA = 1;    // first coordinate of the rotation plane
    int32_t fAxisB = 2;    // second coordinate of the rotation plane
    int32_t fAxisC = 0;    // the axis, which receives the lift
    bool fReverse = false; // rotate the other way

    // Sets the three axis indices and the direction from fKind (other kinds keep them).
    void InitIndexes();
    // Derives the squared radius and its inverse from fRadius.
    void InitConst();
    // Rotates p in place: fully at the axis, fading with (1 − d²/r²)² to nothing at the radius.
    void SwirlPoint(TVector3& p, float strength) const;
};
