// Where a camera's rays go: the sub-pixel positions of a pixel's samples, the
// pixels whose rays can reach a box (so that a row tries only the objects it can
// meet), and a ray's segment inside a box.
#pragma once

#include <cstdint>

#include "host/Rendering.h"

class RefCamera;

// Image position (pixels from the top-left corner) of sample s of n in pixel (x, y):
// the centre for n = 1; otherwise one position in each of n strata of the pixel
// (a square grid when n is a square, else n rows with the columns permuted), each
// jittered by a hash of the pixel and the sample, so that the image does not depend
// on the order or the thread in which pixels are rendered.
void SubpixelPosition(int32_t x, int32_t y, int32_t s, int32_t n, double& px, double& py);

// A rectangle of an image's pixels, columns and rows inclusive; empty when a first
// exceeds its last.
struct PixelBounds {
    int32_t fFirstColumn = 0;
    int32_t fLastColumn = -1;
    int32_t fFirstRow = 0;
    int32_t fLastRow = -1;

    bool IsEmpty() const { return fFirstColumn > fLastColumn || fFirstRow > fLastRow; }
    bool Contains(int32_t x, int32_t y) const {
        return x >= fFirstColumn && x <= fLastColumn && y >= fFirstRow && y <= fLastRow;
    }
};

// The pixels of a width × height image outside which no camera ray, at any
// sub-pixel position, enters a box (in the local space worldToLocal maps the
// world's rays to, as the renderer maps them): ClipRayToBox refuses every ray of
// every other pixel. The whole image where that cannot be shown cheaply (a box
// reaching behind the camera, a camera inside it, a transform that does not invert).
PixelBounds BoxPixelBounds(const RefCamera& camera, const TTransform3D& worldToLocal,
                           const TBBox3D& box, int32_t width, int32_t height);

// A world ray carried into the space worldToLocal maps to. The direction is not
// renormalised, so distances along it stay world distances.
inline Ray3D LocalRay(const TTransform3D& worldToLocal, const TVector3& origin,
                      const TVector3& direction) {
    Ray3D local;
    local.fOrigin = worldToLocal.TransformPoint(origin);
    local.fDirection = worldToLocal.TransformVector(direction);
    return local;
}

// The part of a ray inside an axis-aligned box, not before the origin: false when
// it misses (or only touches) the box.
bool ClipRayToBox(const Ray3D& ray, const TVector3& boxMin, const TVector3& boxMax, double& tIn,
                  double& tOut);
