#include "refhost/scene/RefPlacement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "refhost/scene/RefScene.h"

namespace {

// A double that a float holds as a finite number.
bool FitsFloat(double value) {
    return std::isfinite(value) && std::fabs(value) <= double(std::numeric_limits<float>::max());
}

} // namespace

RefMeshFit RefFitToMesh(const TBBox3D& meshBox, const RefPlacement& mesh, float size) {
    RefMeshFit fit;
    fit.fPlacement.fRotation = mesh.fRotation;
    // Centre and half-extent as the module measures the box (float arithmetic).
    TVector3 centre;
    meshBox.GetCenter(centre);
    const TVector3 half = meshBox.fMax - centre;
    const float largest = std::max(std::max(half.x, half.y), half.z);
    const double flat =
        largest > 0.0f ? kRefFlatMeshThickness * double(largest) : kRefFlatMeshThickness;
    double halfExtent[3];
    for (int axis = 0; axis < 3; ++axis) {
        halfExtent[axis] = half[axis];
        if (!(half[axis] > 0.0f)) {
            halfExtent[axis] = flat;
            fit.fFlatAxes |= 1 << axis;
        }
    }

    // The cube's centre: the mesh's position plus the box centre, scaled and turned
    // as the mesh is.
    double r[3][3];
    RefRotationMatrix(mesh.fRotation, r);
    const double scaled[3] = {double(mesh.fScale.x) * centre.x, double(mesh.fScale.y) * centre.y,
                              double(mesh.fScale.z) * centre.z};
    bool valid = std::isfinite(size) && size > 0.0f;
    for (int i = 0; i < 3; ++i) {
        const double position = double(mesh.fPosition[i]) + r[i][0] * scaled[0] +
                                r[i][1] * scaled[1] + r[i][2] * scaled[2];
        const double scale = halfExtent[i] * double(mesh.fScale[i]) / double(size);
        valid = valid && FitsFloat(position) && FitsFloat(scale);
        fit.fPlacement.fPosition[i] = static_cast<float>(position);
        fit.fPlacement.fScale[i] = static_cast<float>(scale);
        valid = valid && fit.fPlacement.fScale[i] > 0.0f;
    }
    fit.fValid = valid;
    return fit;
}
