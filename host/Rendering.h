// Ray-tracer records: the rays handed to volume primitives and the queries a
// primitive makes of a mesh instance. Layouts are the host's; fields the modules
// never read are kept so that records line up byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/QXGeometry.h"

struct Ray3D {
    TVector3 fOrigin;
    TVector3 fDirection;
    TVector3 fExtra[4]; // host ray data (differentials and the like), zero here
    bool fExtraFlag = false;
};

// The host's hit record. Constructed with a kind argument (the modules pass −3)
// whose meaning is the host's.
struct RayHit3D {
    explicit RayHit3D(int32_t kind = -3) : fKind(kind) {}

    double fT = 0.0;                   // distance along the ray's unit direction
    TVector3 fPoint;                   // hit position
    TVector3 fNormal;                  // surface normal at the hit
    float fBarycentric[3] = {0, 0, 0}; // weights of the facet's vertices i0, i1, i2
    int32_t fFacetIndex = -1;          // facet of the instance's facet mesh
    int32_t fKind;
};

// One intersection query: the nearest crossing with distance in [fTMin, fTMax] is
// written into *fHit.
struct RayHitQuery {
    float fTMin = 0.0f;
    float fTMax = 0.0f;
    const Ray3D* fRay = nullptr;
    RayHit3D* fHit = nullptr;
    int32_t fReserved[3] = {-1, -1, -1};
    void* fReservedPointers[2] = {nullptr, nullptr};
};

// A vertex-index triple of a facet.
struct TFacetIndices {
    uint32_t fIndex[3];
};

// The facet mesh of an instance: facets as vertex-index triples and one normal per
// vertex. Owned by the instance and valid while the caller holds the instance.
struct FacetMesh {
    uint32_t fFacetCount = 0;
    const TFacetIndices* fFacets = nullptr;
    uint32_t fVertexCount = 0;
    const TVector3* fNormals = nullptr;
};

static_assert(offsetof(Ray3D, fDirection) == 12 && offsetof(Ray3D, fExtraFlag) == 72);
static_assert(offsetof(RayHit3D, fPoint) == 8 && offsetof(RayHit3D, fBarycentric) == 32 &&
              offsetof(RayHit3D, fFacetIndex) == 44);
static_assert(offsetof(RayHitQuery, fRay) == 8 && offsetof(RayHitQuery, fHit) == 16 &&
              offsetof(RayHitQuery, fReserved) == 24 &&
              offsetof(RayHitQuery, fReservedPointers) == 40);

// Host objects passed through the ray entry but never read by the modules.
struct I3DExRaytracer;
struct TColorRGBLinearEffect;
