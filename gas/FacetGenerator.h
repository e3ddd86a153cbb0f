// Mesh-shaped density: gas that exists only inside a mesh object of the scene.
// Until mesh binding is built, the generator binds no instance, records no
// crossings and answers density 0 everywhere, the sound answer for an unbound mesh.
#pragma once

#include "frame/QXGeometry.h"

struct I3DShInstance;

class FacetGenerator {
public:
    // Binds the mesh of an instance of kind 1 (null unbinds).
    void Initialize(I3DShInstance* instance);
    // Recomputes the smoothing distance from fSmoothing and the mesh's size.
    void ComputeSmoothingDistance();
    // Records where a ray (cube space) crosses the mesh.
    void RecordHits(const TVector3& start, const TVector3& direction);
    // Density of a cube-space point of the current ray: 0 outside the mesh.
    float Density(const TVector3& p) const;

    float fSmoothing = 0.1f;
};
