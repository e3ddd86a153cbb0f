#include "gas/FacetGenerator.h"

#include <algorithm>
#include <cstring>

#include "common/GasDensity.h"

namespace {

// The step past a crossing before the next query, and the probes' near limit.
constexpr float kHitStep = 6.103515625e-05f;

// Smoothing from the box and factor: half the largest extent times the factor.
float SmoothDistance(const TBBox3D& box, float smoothing) {
    const TVector3 d = box.fMax - box.fMin;
    float largest = d.x > d.y ? d.x : d.y;
    largest = largest > d.z ? largest : d.z;
    return largest * smoothing * 0.5f;
}

// The words of a ray's key, in the order they are compared: origin, then direction.
void RayKey(const Ray3D& ray, uint32_t (&key)[6]) {
    const float values[6] = {ray.fOrigin.x,    ray.fOrigin.y,    ray.fOrigin.z,
                             ray.fDirection.x, ray.fDirection.y, ray.fDirection.z};
    std::memcpy(key, values, sizeof(values));
}

bool GreaterKey(const Ray3D& a, const Ray3D& b) {
    uint32_t ka[6], kb[6];
    RayKey(a, ka);
    RayKey(b, kb);
    for (int i = 0; i < 6; ++i)
        if (ka[i] != kb[i]) return ka[i] > kb[i];
    return false;
}

// How far back along the ray the entry surface may lie: one unit, or a little
// beyond where the ray, followed backwards, leaves the box (from deep inside).
float BehindOriginReach(const Ray3D& ray, const TBBox3D& box) {
    float back = 1e30f;
    for (int a = 0; a < 3; ++a) {
        const float d = ray.fDirection[a];
        if (d > 0.0f)
            back = std::min(back, (ray.fOrigin[a] - box.fMin[a]) / d);
        else if (d < 0.0f)
            back = std::min(back, (box.fMax[a] - ray.fOrigin[a]) / -d);
    }
    if (!(back < 1e30f)) return 1.0f;
    return std::max(1.0f, back * 1.0625f + kHitStep);
}

} // namespace

void MeshCrossings::CopyFrom(const MeshCrossings& other) {
    fRay = other.fRay;
    fHits.Clear();
    for (uint32_t i = 0; i < other.fHits.GetElemCount(); ++i)
        fHits.AddElem(other.fHits[i]);
}

FacetGenerator::~FacetGenerator() = default; // the pointer releases the instance

void FacetGenerator::Initialize(I3DShInstance* instance) {
    fInstance = instance; // the new one gains a reference before the old one goes
    ComputeBBox();
    if (fInstance) {
        fSmoothDistance = SmoothDistance(fBox, fSmoothing);
        fSmoothDistanceSquared = fSmoothDistance * fSmoothDistance;
    }
}

void FacetGenerator::ComputeBBox() {
    if (!fInstance) return;
    fBox.fMin = TVector3(1e30f, 1e30f, 1e30f);
    fBox.fMax = TVector3(-1e30f, -1e30f, -1e30f);
    fInstance->GetInstanceBoundingBox(fBox, 2, 1);
    fBox.GetCenter(fCenter);
    fHalfSize = fBox.fMax - fCenter;
    fDiagonal = static_cast<float>((fBox.fMax - fBox.fMin).GetMagnitude());
}

void FacetGenerator::ComputeSmoothingDistance() {
    if (!fInstance) return;
    fSmoothDistance = SmoothDistance(fBox, fSmoothing);
    fSmoothDistanceSquared = fSmoothDistance * fSmoothDistance;
}

TVector3 FacetGenerator::FitToBBox(const TVector3& v) const {
    return TVector3(v.x * fHalfSize.x + fCenter.x, v.y * fHalfSize.y + fCenter.y,
                    v.z * fHalfSize.z + fCenter.z);
}

bool FacetGenerator::RecordHits(const TVector3& start, const TVector3& direction,
                                MeshCrossings& out) const {
    out.fRay.fOrigin = FitToBBox(start);
    const TVector3 end = FitToBBox(start + direction);
    out.fRay.fDirection = end - out.fRay.fOrigin;
    out.fRay.fDirection.Normalize(0.0f);
    out.fHits.Clear();
    return PickFacetMesh(out.fRay, out.fHits);
}

void FacetGenerator::Offer(const MeshCrossings& crossings) {
    std::lock_guard<std::mutex> guard(fCandidateLock);
    if (fHasCandidate && !GreaterKey(crossings.fRay, fCandidate.fRay)) return;
    fCandidate.CopyFrom(crossings);
    fHasCandidate = true;
}

void FacetGenerator::TakeGridRay() {
    std::lock_guard<std::mutex> guard(fCandidateLock);
    if (!fHasCandidate) return;
    fCrossings.CopyFrom(fCandidate);
    fHasCandidate = false;
}

bool FacetGenerator::PickFacetMesh(const Ray3D& ray, HitList& out) const {
    // Without a mesh there is nothing to cross: every sample is outside.
    if (!fInstance) return false;

    Ray3D local;
    local.fOrigin = ray.fOrigin;
    local.fDirection = ray.fDirection;
    RayHit3D hit(-3);
    hit.fFacetIndex = -1;
    hit.fBarycentric[0] = hit.fBarycentric[1] = hit.fBarycentric[2] = 0.0f;
    hit.fNormal = TVector3(0.0f, 0.0f, 0.0f);

    // From one unit behind the origin, so that a ray starting just inside the mesh
    // still sees the surface it entered through; from behind the mesh's box when
    // the ray starts deeper inside it than that.
    RayHitQuery query;
    query.fTMin = -BehindOriginReach(local, fBox);
    query.fTMax = 1.0f + fDiagonal;
    query.fRay = &local;
    query.fHit = &hit;

    const FacetMesh* mesh = fInstance->GetRenderingFacetMesh();
    int32_t count = 0;
    while (fInstance->IntersectRay(query) && count != kMaxHits) {
        TVector3 normal = hit.fNormal;
        const bool weighted = hit.fBarycentric[0] != 0.0f || hit.fBarycentric[1] != 0.0f ||
                              hit.fBarycentric[2] != 0.0f;
        const TFacetIndices* facet =
            mesh && hit.fFacetIndex >= 0 &&
                    static_cast<uint32_t>(hit.fFacetIndex) < mesh->fFacetCount && weighted
                ? &mesh->fFacets[hit.fFacetIndex]
                : nullptr;
        // A facet naming a vertex outside the mesh is treated like a missing facet.
        if (facet &&
            (facet->fIndex[0] >= mesh->fVertexCount || facet->fIndex[1] >= mesh->fVertexCount ||
             facet->fIndex[2] >= mesh->fVertexCount))
            facet = nullptr;
        if (facet) {
            const TVector3& n0 = mesh->fNormals[facet->fIndex[0]];
            const TVector3& n1 = mesh->fNormals[facet->fIndex[1]];
            const TVector3& n2 = mesh->fNormals[facet->fIndex[2]];
            const float b0 = hit.fBarycentric[0], b1 = hit.fBarycentric[1],
                        b2 = hit.fBarycentric[2];
            normal = TVector3(b1 * n1.x + b0 * n0.x + b2 * n2.x, b1 * n1.y + b0 * n0.y + b2 * n2.y,
                              b1 * n1.z + b0 * n0.z + b2 * n2.z);
        } else {
            const double nx = normal.x, ny = normal.y, nz = normal.z;
            if (static_cast<float>(nx * nx + ny * ny + nz * nz) < 0.5f) {
                // No usable normal from the host: point away from the box's centre.
                normal = hit.fPoint - fCenter;
                normal.Normalize(0.0f);
            }
        }
        const float t = static_cast<float>(hit.fT);
        Hitdata entry;
        entry.fPoint = ray.fOrigin + ray.fDirection * t;
        entry.fDistance = t;
        entry.fNormal = normal;
        entry.fOdd = (count & 1) != 0;
        out.AddElem(entry); // never full: the loop stops at kMaxHits
        query.fTMin = static_cast<float>(static_cast<double>(t) + 6.103515625e-05);
        ++count;
    }
    return out.GetElemCount() != 0;
}

float FacetGenerator::Density(const TVector3& p, const MeshCrossings& crossings) const {
    const HitList& hits = crossings.fHits;
    const TVector3 q = FitToBBox(p);
    const float d = static_cast<float>((q - crossings.fRay.fOrigin).GetMagnitude());

    const uint32_t count = hits.GetElemCount();
    uint32_t i = 0;
    while (i < count && !(hits[i].fDistance > d))
        ++i;
    if (i == count) return 0.0f;
    // An even number of crossings before the point: outside the mesh.
    if ((i & 1) == 0) return 0.0f;
    if (fSmoothDistance == 0.0f) return 1.0f;
    if (!fInstance) return 1.0f; // crossings but no mesh to probe (not reached by a march)

    // Depth below the surface: probe along the entry and the exit normals, the
    // one of the surface nearer along the ray first. The depth is the smaller of
    // the two distances, whichever is measured first.
    const bool exitFirst = hits[i].fDistance - d < d - hits[i - 1].fDistance;
    Ray3D probe;
    probe.fOrigin = q;
    probe.fDirection = exitFirst ? hits[i].fNormal : hits[i - 1].fNormal;
    RayHit3D hit(-3);
    hit.fT = 0.0;
    RayHitQuery query;
    query.fTMin = kHitStep;
    query.fTMax = fSmoothDistance;
    query.fRay = &probe;
    query.fHit = &hit;
    float d1 = fSmoothDistance;
    if (fInstance->IntersectRay(query)) d1 = static_cast<float>(hit.fT);
    probe.fDirection = exitFirst ? hits[i - 1].fNormal : hits[i].fNormal;
    // Only a crossing nearer than d1 can change the minimum, so the second probe
    // reaches no farther than d1. The host answers the nearest crossing within
    // the reach, and the reach decides only which crossings count, not their
    // distances: a crossing nearer than d1 is the one the full reach would give,
    // and without one the minimum is d1 either way (a crossing exactly at d1
    // included). A shorter probe costs the host less, and the probe towards the
    // nearer surface usually finds the nearer crossing.
    query.fTMax = d1;
    float d2 = fSmoothDistance;
    if (fInstance->IntersectRay(query)) d2 = static_cast<float>(hit.fT);

    const float m = d1 < d2 ? d1 : d2;
    if (!(m < fSmoothDistance)) return 1.0f;
    const float depth = fSmoothDistance - m;
    return DensityBlender(depth * depth, fSmoothDistanceSquared);
}
