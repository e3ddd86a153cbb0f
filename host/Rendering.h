// Ray-tracer records handed to volume primitives.
#pragma once

#include <cstdint>

#include "frame/QXGeometry.h"

struct Ray3D {
    TVector3 fOrigin;
    TVector3 fDirection;
};

struct RayHit3D {
    float fT = 0.0f;         // distance along the ray
    TVector3 fPoint;         // hit point
    TVector3 fNormal;        // geometric normal at the hit
    int32_t fFacetIndex = -1;
};

// Host objects passed through the ray entry but never read by the modules.
struct I3DExRaytracer;
struct TColorRGBLinearEffect;
