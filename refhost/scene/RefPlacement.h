// Where an object or a mesh sits in the scene, and the placement that lays a gas
// cube over a mesh's box, so that a mesh-shaped gas is where its mesh is.
#pragma once

#include "frame/QXGeometry.h"

struct RefPlacement {
    TVector3 fPosition{0.0f, 0.0f, 0.0f}; // scene units
    TVector3 fRotation{0.0f, 0.0f, 0.0f}; // degrees about x, then y, then z
    TVector3 fScale{1.0f, 1.0f, 1.0f};    // per axis, applied before the rotations; each > 0
};

// A mesh with no extent along an axis (a plane) has no inside; the cube laid over
// it keeps a thin slab along that axis, this fraction of the box's largest
// half-extent (or of one mesh unit when every vertex is one point), so that its
// scale stays greater than 0.
inline constexpr double kRefFlatMeshThickness = 1.0e-3;

// The placement of a gas cube of half edge `size` (local units) laid over a mesh.
struct RefMeshFit {
    RefPlacement fPlacement;
    // Bit a set: the mesh is flat along axis a, and the cube was given a slab of
    // kRefFlatMeshThickness there.
    int fFlatAxes = 0;
    // False when the result leaves the range of a float (a scale of 0 or infinite).
    bool fValid = false;
};

// Lays the cube from −size to +size (local) over the box of a mesh's vertices in the
// mesh's own frame, carried by the mesh's placement: the cube takes the mesh's
// rotation, its centre is the mesh's position moved by the rotated, scaled box centre,
// and its scale per axis is the box half-extent times the mesh's scale over size.
// The module stretches its unit cube onto the same box (centre and half-extent as
// it measures them: (min + max)·0.5 and max − centre), so the gas lies exactly over
// the mesh. Computed in double precision, stored as float.
RefMeshFit RefFitToMesh(const TBBox3D& meshBox, const RefPlacement& mesh, float size);
