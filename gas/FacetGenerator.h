// Mesh-shaped density: gas that exists only inside a mesh object of the scene.
// The mesh's bounding box is stretched onto the gas cube; each marched ray is
// cast through the mesh once, and every sample is judged inside or outside by
// the parity of the crossings before it, fading in below the surface over a
// smoothing distance measured with two short probe rays along the surface normals.
#pragma once

#include "frame/QXArray.h"
#include "frame/QXCountedPtr.h"
#include "frame/QXGeometry.h"
#include "host/Rendering.h"
#include "host/Scene.h"

// One surface crossing of the current ray.
struct Hitdata {
    TVector3 fPoint;    // where the ray crosses, mesh space
    float fDistance = 0.0f; // from the ray origin along the unit direction
    TVector3 fNormal;   // surface normal there (not normalised when interpolated)
    bool fOdd = false;  // parity of the crossing's index (false for the first)
};

class FacetGenerator {
public:
    // At most this many crossings are recorded per ray.
    static constexpr int32_t kMaxHits = 128;

    FacetGenerator() = default;
    ~FacetGenerator();
    FacetGenerator(const FacetGenerator&) = delete;
    FacetGenerator& operator=(const FacetGenerator&) = delete;

    // Binds an instance (or none) and measures it.
    void Initialize(I3DShInstance* instance);
    // Reads the instance's box; derives centre, half size and diagonal.
    void ComputeBBox();
    // Derives the smoothing distances from fBox and fSmoothing.
    void ComputeSmoothingDistance();
    // Maps a unit-cube point into the mesh box, each axis on its own.
    TVector3 FitToBBox(const TVector3& v) const;
    // Sets fRay from a cube-space ray and records its crossings; true when there is one.
    bool RecordHits(const TVector3& start, const TVector3& direction);
    // Records the crossings of a mesh-space ray into fHits; true when there is one.
    bool PickFacetMesh(const Ray3D& ray);
    // Mesh density (0 … 1) at a cube-space point of the current ray.
    float Density(const TVector3& p) const;

    I3DShInstance* GetInstance() const { return fInstance.Get(); }

    TQXCountedPtr<I3DShInstance> fInstance;
    TBBox3D fBox;
    float fDiagonal = 0.0f;
    TVector3 fCenter;
    TVector3 fHalfSize;
    Ray3D fRay;
    TQXArray<Hitdata> fHits;
    float fSmoothing = 0.0f;
    float fSmoothDistance = 0.0f;
    float fSmoothDistanceSquared = 0.0f;
};
