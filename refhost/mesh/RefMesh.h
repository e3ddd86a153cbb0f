// Meshes of the reference host: triangle geometry (built-in shapes or a
// Wavefront OBJ file), and the scene object that shows one. A mesh instance
// answers kind 1, its bounding box, ray queries and its facet mesh in mesh space
// (the geometry's own coordinates: the file's, or the shape's), whatever its
// placement in the scene; ray queries go to an Embree BVH built once and are safe
// from several threads at once.
#pragma once

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/QXCountedPtr.h"
#include "frame/QXGeometry.h"
#include "host/Rendering.h"
#include "host/Scene.h"
#include "refhost/memory/RefUnknown.h"
#include "refhost/mesh/RefFacetClearance.h"

class RefScene;
class RefMasterShader;
struct RTCDeviceTy;
struct RTCSceneTy;

// Bad mesh input (an unreadable or malformed file, bad shape parameters); the
// message says what is wrong, the caller adds the key path.
class RefMeshError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Triangles with one normal per vertex. Facet vertex i0, i1, i2 run counter-
// clockwise seen from outside (the right-hand normal points out).
struct RefMeshGeometry {
    std::vector<TVector3> fPositions;
    std::vector<TVector3> fNormals; // unit length, one per position
    std::vector<TFacetIndices> fFacets;

    // Smallest box around the vertices.
    TBBox3D GetBounds() const;
    // Replaces the normals by area-weighted averages of the facet normals.
    void ComputeNormals();
};

// Built-in shapes, centred on the origin.
// Sphere of radius 1: `segments` around the z axis, segments / 2 from pole to pole.
RefMeshGeometry RefMakeSphere(int32_t segments);
// Cube from −1 to 1 on each axis, flat faces.
RefMeshGeometry RefMakeBox();
// Torus about the z axis: ring radius `major`, tube radius `minor`; `segments`
// around the ring and segments / 2 around the tube.
RefMeshGeometry RefMakeTorus(float major, float minor, int32_t segments);
// Square from −1 to 1 in x and y at z = 0, facing +z.
RefMeshGeometry RefMakePlane();
// A Wavefront OBJ file, triangulated. Vertex normals come from the file (a vertex
// used with several normals is split) or, when the file has none, are area-weighted
// averages. Throws RefMeshError naming the file and what is wrong (missing file, no
// faces, an index out of range, a coordinate that is not a finite number).
RefMeshGeometry RefLoadObj(const std::string& path);

// The geometric object behind a mesh instance.
class RefMeshObject final : public TRefUnknown<I3DShObject> {
private:
    void* FindInterface(const QXGUID& iid) override;
};

// A mesh of the scene: a tree element that is also an instance of kind 1.
class RefMeshInstance final : public TRefUnknown<I3DShTreeElement, I3DShInstance> {
public:
    // Builds the ray-query structure. Throws RefMeshError when the geometry has no
    // facets or the ray-query library cannot be used.
    RefMeshInstance(RefScene* scene, const std::string& name, RefMeshGeometry geometry,
                    const TTransform3D& transform);

    // I3DShTreeElement
    QXCOMErr GetGlobalTransform3D(TTransform3D& transform) override;
    QXCOMErr GetName(TQXString& name) override;
    // I3DShInstance: kind 1; box, queries and facet mesh in mesh space.
    int32_t GetInstanceKind() override { return 1; }
    QXCOMErr GetSceneDocument(I3DShDocument** document) override;
    QXCOMErr GetInstanceBoundingBox(TBBox3D& box, int32_t kind, int32_t flags) override;
    // Nearest crossing with distance in [tMin, tMax] (a negative tMin reaches behind
    // the origin). The hit record gets the distance, the position, the unit vertex
    // normal interpolated at the hit, the barycentric weights b0, b1, b2 of the
    // facet's vertices i0, i1, i2, and the facet index.
    bool IntersectRay(RayHitQuery& query) override;
    // The same answer from the hierarchy alone, without the clearance grid's
    // shortcut (what IntersectRay must always agree with).
    bool IntersectRayByHierarchy(RayHitQuery& query);
    const FacetMesh* GetRenderingFacetMesh() override { return &fFacetMesh; }
    I3DShObject* Get3DObject() override;

    // Host side.
    const std::string& GetNameText() const { return fName; }
    const TTransform3D& GetTransform() const { return fTransform; }
    const TTransform3D& GetInverseTransform() const { return fInverse; }
    // Moves the mesh in the scene (between frames: the renderer reads the transform
    // when a frame starts). Mesh space, and so the gas the mesh shapes, is unchanged.
    void SetTransform(const TTransform3D& transform);
    const RefMeshGeometry& GetGeometry() const { return fGeometry; }
    // Visible meshes are rendered as opaque surfaces; hidden ones only shape gas.
    bool IsVisible() const { return fVisible; }
    void SetVisible(bool visible) { fVisible = visible; }
    // The scene shader that colours the surface (not referenced: the scene owns it), or null.
    RefMasterShader* GetShader() const { return fShader; }
    void SetShader(RefMasterShader* shader) { fShader = shader; }
    void DetachScene() { fScene = nullptr; }

private:
    ~RefMeshInstance() override;
    void* FindInterface(const QXGUID& iid) override;

    RefScene* fScene; // not referenced: the scene owns its meshes
    std::string fName;
    RefMeshGeometry fGeometry;
    FacetMesh fFacetMesh;
    TBBox3D fBounds;
    TTransform3D fTransform;
    TTransform3D fInverse;
    bool fVisible = true;
    RefMasterShader* fShader = nullptr;
    TQXCountedPtr<RefMeshObject> fObject;
    RTCDeviceTy* fDevice = nullptr; // the ray-query library's device (one reference)
    RTCSceneTy* fBVH = nullptr;     // the facets' hierarchy, in mesh space
    // Answers short queries far from every facet; built at the first short query,
    // so that meshes only ever crossed by long rays never pay for it.
    std::once_flag fClearanceBuilt;
    RefFacetClearance fClearance;
    double fShortReach = 0.0; // queries reaching less than this are short
};
