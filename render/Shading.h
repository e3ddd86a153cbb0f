// The opaque surfaces a camera ray meets: the nearest visible mesh along it, and
// its colour under the scene's lights, each dimmed by the gas between the surface
// and the light (gas shadows).
#pragma once

#include "render/SceneView.h"

namespace rendering {

// The nearest surface of the row reachable from this column along a world ray
// (unit direction); false when there is none.
bool NearestSurface(const RowView& row, int32_t column, const Ray3D& ray, SurfaceHit& nearest);

// Light of one colour after the gas objects between a surface point and the
// light, distance away along towardsLight (world space).
TQXColorRGBA LightThroughGas(const SceneView& view, const TVector3& point,
                             const TVector3& towardsLight, double distance, TQXColorRGBA light);

// The surface's own colour at a point before lighting: its shader's colour (or
// value, as grey), else the default grey. Points and normals in world and mesh
// space.
TQXColorRGBA SurfaceBaseColour(const Surface& surface, const TVector3& point,
                               const TVector3& normal, const TVector3& meshPoint,
                               const TVector3& meshNormal);

// The opaque colour of a surface point. Throws RenderError when a gas answers
// an error.
TQXColorRGBA ShadeSurface(const SceneView& view, const SurfaceHit& hit);

} // namespace rendering
