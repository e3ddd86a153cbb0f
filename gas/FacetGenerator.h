// Mesh-shaped density: gas that exists only inside a mesh object of the scene.
// The mesh's bounding box is stretched onto the gas cube; each marched ray is
// cast through the mesh once, and every sample is judged inside or outside by
// the parity of the crossings before it, fading in below the surface over a
// smoothing distance measured with two short probe rays along the surface normals.
#pragma once

#include <cstdint>
#include <mutex>

#include "frame/QXCountedPtr.h"
#include "frame/QXGeometry.h"
#include "host/Rendering.h"
#include "host/Scene.h"

// One surface crossing of the current ray.
struct Hitdata {
    TVector3 fPoint;        // where the ray crosses, mesh space
    float fDistance = 0.0f; // from the ray origin along the unit direction
    TVector3 fNormal;       // surface normal there (not normalised when interpolated)
    bool fOdd = false;      // parity of the crossing's index (false for the first)
};

// At most this many crossings are recorded per ray.
inline constexpr int32_t kMaxMeshHits = 128;

// The crossings of one ray, in ray order, held in place (no allocation per ray).
class HitList {
public:
    uint32_t GetElemCount() const { return fCount; }
    const Hitdata& operator[](uint32_t i) const { return fItems[i]; }
    void Clear() { fCount = 0; }
    // False when the list is full.
    bool AddElem(const Hitdata& hit) {
        if (fCount == static_cast<uint32_t>(kMaxMeshHits)) return false;
        fItems[fCount++] = hit;
        return true;
    }

private:
    uint32_t fCount = 0;
    Hitdata fItems[kMaxMeshHits];
};

// One ray through the mesh: the ray in mesh space (origin and unit direction) and
// its surface crossings. A march keeps its own on its stack, so that rays of one
// gas run at the same time.
struct MeshCrossings {
    Ray3D fRay;
    HitList fHits;

    // Copies the ray and only the crossings in use.
    void CopyFrom(const MeshCrossings& other);
};

class FacetGenerator {
public:
    static constexpr int32_t kMaxHits = kMaxMeshHits;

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
    // Sets the ray of `out` from a cube-space ray (start in cube space, −1 … 1, and a
    // unit direction) and records its crossings; true when there is one.
    bool RecordHits(const TVector3& start, const TVector3& direction, MeshCrossings& out) const;
    // Records the crossings of a mesh-space ray into `out`; true when there is one.
    bool PickFacetMesh(const Ray3D& ray, HitList& out) const;
    // Mesh density (0 … 1) at a cube-space point of the ray whose crossings are given.
    float Density(const TVector3& p, const MeshCrossings& crossings) const;

    // The same on the shared record (fCrossings), which evaluations outside a
    // march read: the light grid, and callers without a ray of their own.
    bool RecordHits(const TVector3& start, const TVector3& direction) {
        return RecordHits(start, direction, fCrossings);
    }
    float Density(const TVector3& p) const { return Density(p, fCrossings); }

    // The light grid is built from the crossings of one ray: of the rays marched
    // since the grid was last built, the one with the greatest key (its mesh-space
    // origin and direction, compared bit for bit), whatever the order in which the
    // threads marched them. Offer is called by every marched ray (any thread);
    // TakeGridRay, before a grid build (under the primitive's lock), moves that ray
    // into fCrossings and keeps fCrossings as it was when no ray was marched.
    void Offer(const MeshCrossings& crossings);
    void TakeGridRay();

    I3DShInstance* GetInstance() const { return fInstance.Get(); }

    TQXCountedPtr<I3DShInstance> fInstance;
    TBBox3D fBox;
    float fDiagonal = 0.0f;
    TVector3 fCenter;
    TVector3 fHalfSize;
    MeshCrossings fCrossings; // the shared record: the ray the light grid sees
    float fSmoothing = 0.0f;
    float fSmoothDistance = 0.0f;
    float fSmoothDistanceSquared = 0.0f;

private:
    std::mutex fCandidateLock; // guards the two below; held for one comparison (and copy)
    bool fHasCandidate = false;
    MeshCrossings fCandidate; // the greatest ray offered since the last grid build
};
