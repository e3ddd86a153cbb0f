// What one render looks up once: the gas objects, the visible meshes and the
// lights of a scene, and per image row the ones its camera rays can reach.
// Shared by the renderer's own files (Renderer, Shading, Compositing); other
// callers use Renderer.h.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/QXColor.h"
#include "frame/QXGeometry.h"
#include "host/Rendering.h"
#include "refhost/memory/RefUnknown.h"
#include "render/Camera.h"
#include "render/Renderer.h"

struct I3DExNewVolumePrimitive;
struct I3DShLight;
struct I3DShShader;
struct IVolumePrimitive;
class RefCamera;
class RefInstance;
class RefLoadedScene;
class RefMeshInstance;

namespace rendering {

// What a render needs of a gas object, looked up once.
struct Target {
    I3DExNewVolumePrimitive* fVolume;
    IVolumePrimitive* fAttenuation;
    RefInstance* fInstance;
    TTransform3D fWorldToLocal;
    TBBox3D fBox;
};

struct Crossing {
    const Target* fTarget;
    Ray3D fLocalRay;
    double fIn;
    double fOut;
};

// A visible mesh: an opaque surface coloured by its scene shader.
struct Surface {
    RefMeshInstance* fMesh;
    I3DShShader* fShader; // null: the default grey
    bool fColorChannel;   // false: the shader gives a value only, shown as grey
    TTransform3D fMeshToWorld;
    TTransform3D fWorldToMesh;
    TMatrix33 fNormalToWorld; // inverse transpose of the mesh's matrix
    TBBox3D fBox;             // the vertices' box in mesh space
};

// A gas object or surface some ray of a row can reach, and the columns whose rays can.
template <typename T> struct Reachable {
    const T* fItem;
    int32_t fFirstColumn;
    int32_t fLastColumn;

    bool Holds(int32_t column) const { return column >= fFirstColumn && column <= fLastColumn; }
};

// What the rays of one image row can reach, in scene order.
struct RowView {
    std::vector<Reachable<Target>> fGas;
    std::vector<Reachable<Surface>> fSurfaces;
};

// Everything a camera ray meets, looked up once per render.
struct SceneView {
    std::vector<Target> fGas;
    std::vector<Surface> fSurfaces;
    std::vector<I3DShLight*> fLights; // lights of kind 1, not referenced: the scene holds them
    TQXColorRGBA fBackground;
    std::vector<RefBankEntry> fBank; // what each render thread banks its references to
};

// The nearest surface along a camera ray.
struct SurfaceHit {
    const Surface* fSurface = nullptr;
    double fDistance = 0.0; // world distance along the unit ray direction
    TVector3 fPoint;        // world space
    TVector3 fNormal;       // world space, unit, facing the ray's origin
    TVector3 fMeshPoint;
    TVector3 fMeshNormal;
};

// The gas, surfaces and lights of a scene as a render sees them. Throws
// RenderError for an object or mesh without a bounding box.
SceneView MakeSceneView(const RefLoadedScene& scene);

// The pixels whose camera rays can reach each item's box, once per render.
template <typename T>
std::vector<PixelBounds> ReachOf(const std::vector<T>& items, const TTransform3D T::*toLocal,
                                 const RefCamera& camera, const RenderSettings& settings) {
    std::vector<PixelBounds> reach;
    for (const T& item : items)
        reach.push_back(settings.fSkipUnreachedObjects
                            ? BoxPixelBounds(camera, item.*toLocal, item.fBox, settings.fWidth,
                                             settings.fHeight)
                            : PixelBounds{0, settings.fWidth - 1, 0, settings.fHeight - 1});
    return reach;
}

// The items whose pixels include some of row y, with their columns.
template <typename T>
void ReachableInRow(const std::vector<T>& items, const std::vector<PixelBounds>& reach, int32_t y,
                    std::vector<Reachable<T>>& row) {
    row.clear();
    for (size_t i = 0; i < items.size(); ++i) {
        const PixelBounds& bounds = reach[i];
        if (bounds.IsEmpty() || y < bounds.fFirstRow || y > bounds.fLastRow) continue;
        row.push_back(Reachable<T>{&items[i], bounds.fFirstColumn, bounds.fLastColumn});
    }
}

} // namespace rendering
