// One camera ray's colour: the gas objects it crosses composited, farthest entry
// first, over the nearest surface or the scene's background, with coverage alpha.
#pragma once

#include <vector>

#include "render/SceneView.h"

namespace rendering {

// The sample of one world ray through column of row. crossings is scratch space
// kept by the calling thread. Throws RenderError when a gas answers an error or
// a colour that is not finite.
RaySample TraceCameraRay(const SceneView& view, const RowView& row, int32_t column,
                         const Ray3D& ray, std::vector<Crossing>& crossings);

} // namespace rendering
