#include "render/Camera.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "refhost/scene/RefScene.h"

bool ClipRayToBox(const Ray3D& ray, const TVector3& boxMin, const TVector3& boxMax, double& tIn,
                  double& tOut) {
    double low = 0.0;
    double high = 1.0e300;
    for (int axis = 0; axis < 3; ++axis) {
        const double origin = ray.fOrigin[axis];
        const double direction = ray.fDirection[axis];
        if (direction == 0.0) {
            if (origin < boxMin[axis] || origin > boxMax[axis]) return false;
            continue;
        }
        double t0 = (double(boxMin[axis]) - origin) / direction;
        double t1 = (double(boxMax[axis]) - origin) / direction;
        if (t0 > t1) std::swap(t0, t1);
        low = std::max(low, t0);
        high = std::min(high, t1);
    }
    if (!(high > low)) return false;
    tIn = low;
    tOut = high;
    return true;
}

namespace {

// Inverse of a 3 × 3 matrix by the adjugate; false when it has none that is finite.
bool Invert(const double a[3][3], double out[3][3]) {
    const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    if (!std::isfinite(det) || det == 0.0) return false;
    const double adjugate[3][3] = {
        {c00, a[0][2] * a[2][1] - a[0][1] * a[2][2], a[0][1] * a[1][2] - a[0][2] * a[1][1]},
        {c01, a[0][0] * a[2][2] - a[0][2] * a[2][0], a[0][2] * a[1][0] - a[0][0] * a[1][2]},
        {c02, a[0][1] * a[2][0] - a[0][0] * a[2][1], a[0][0] * a[1][1] - a[0][1] * a[1][0]},
    };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            out[i][j] = adjugate[i][j] / det;
            if (!std::isfinite(out[i][j])) return false;
        }
    return true;
}

double FrobeniusNorm(const double a[3][3]) {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            sum += a[i][j] * a[i][j];
    return std::sqrt(sum);
}

double Length(const double v[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The pixels (first … last, clamped to 0 … count − 1) whose sample positions,
// which lie in [p, p + 1) for pixel p, can fall in [low, high]: floor(low) …
// floor(high), and one pixel more on each side for the rounding of the projection.
// False when the range is not a number.
bool PixelSpan(double low, double high, int32_t count, int32_t& first, int32_t& last) {
    const double from = std::floor(low) - 1.0, to = std::floor(high) + 1.0;
    if (!(from <= to)) return false;
    if (to < 0.0 || from > double(count - 1)) {
        first = 0;
        last = -1;
        return true;
    }
    first = from < 0.0 ? 0 : static_cast<int32_t>(from);
    last = to > double(count - 1) ? count - 1 : static_cast<int32_t>(to);
    return true;
}

// 32-bit mix of the pixel and sample numbers (a fixed hash, so jitter is the same
// on every run and thread).
uint32_t Hash(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h =
        a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

double UnitFromHash(uint32_t h) {
    return static_cast<double>(h >> 8) * (1.0 / 16777216.0);
}

} // namespace

PixelBounds BoxPixelBounds(const RefCamera& camera, const TTransform3D& worldToLocal,
                           const TBBox3D& box, int32_t width, int32_t height) {
    const PixelBounds whole{0, width - 1, 0, height - 1};
    const PixelBounds none{};
    if (width <= 0 || height <= 0) return none;
    for (int axis = 0; axis < 3; ++axis)
        if (!std::isfinite(box.fMin[axis]) || !std::isfinite(box.fMax[axis]) ||
            !(box.fMin[axis] <= box.fMax[axis]))
            return whole;

    // Local to world, in double: the inverse of the very matrix the rays are mapped with.
    double toLocal[3][3], toWorld[3][3];
    const double translation[3] = {worldToLocal.fTranslation.x, worldToLocal.fTranslation.y,
                                   worldToLocal.fTranslation.z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            toLocal[i][j] = worldToLocal.fRotationAndScale.m[i][j];
    if (!Invert(toLocal, toWorld)) return whole;
    // World offsets from the camera in the camera's own frame (forward, right, up),
    // whether or not its float axes are exactly orthonormal.
    const TVector3& forward = camera.GetForward();
    const TVector3& right = camera.GetRight();
    const TVector3& up = camera.GetUp();
    double frame[3][3], fromCamera[3][3];
    for (int i = 0; i < 3; ++i) {
        frame[i][0] = forward[i];
        frame[i][1] = right[i];
        frame[i][2] = up[i];
    }
    if (!Invert(frame, fromCamera)) return whole;
    const bool perspective = camera.GetProjection() == RefCamera::Projection::kPerspective;
    // Image-plane units per unit of (right, up) offset: at unit depth (perspective)
    // or anywhere (orthographic).
    const double extent =
        perspective ? camera.GetTanHalfFov() : 0.5 * double(camera.GetViewHeight());
    if (!(extent > 0.0) || !std::isfinite(extent)) return whole;
    const double position[3] = {camera.GetPosition().x, camera.GetPosition().y,
                                camera.GetPosition().z};

    // The rays the renderer clips are rounded to float on their way into the box's
    // space (the camera's ray, then the transform's products and sums), each step
    // off by a few float ulps of the coordinates involved. So the box is widened by
    // far more than that: a relative margin of the largest coordinate in play (the
    // camera, the rays' origins, the box's corners and its space's origin), scaled by
    // the transform's condition number. Rays that miss even the widened box miss the
    // box as the renderer computes it.
    const double toLocalNorm = FrobeniusNorm(toLocal), toWorldNorm = FrobeniusNorm(toWorld);
    const double condition = toLocalNorm * toWorldNorm;
    if (!(condition < 1e6)) return whole;
    const double aspect = double(width) / double(height);
    double origins = Length(position);
    if (!perspective) {
        // Orthographic rays start anywhere on the image's rectangle around the camera.
        origins += extent * (aspect * right.GetMagnitude() + up.GetMagnitude());
    }
    double corners[8][3];
    double farthestCorner = 0.0;
    for (int k = 0; k < 8; ++k) {
        for (int i = 0; i < 3; ++i)
            corners[k][i] = ((k >> i) & 1) ? box.fMax[i] : box.fMin[i];
        double world[3];
        for (int i = 0; i < 3; ++i)
            world[i] = toWorld[i][0] * (corners[k][0] - translation[0]) +
                       toWorld[i][1] * (corners[k][1] - translation[1]) +
                       toWorld[i][2] * (corners[k][2] - translation[2]);
        farthestCorner = std::max(farthestCorner, Length(world));
    }
    const double largest = origins + farthestCorner + Length(translation) * toWorldNorm;
    constexpr double kRelativeMargin = 1e-5;
    const double worldMargin = kRelativeMargin * condition * largest;
    // A world ball of that radius fits in a local cube this much larger each way.
    const double localMargin = toLocalNorm * worldMargin;
    if (!std::isfinite(localMargin)) return whole;

    double lowX = 1e300, highX = -1e300, lowY = 1e300, highY = -1e300;
    double deepest = -1e300;
    bool allInFront = true;
    for (int k = 0; k < 8; ++k) {
        double local[3];
        for (int i = 0; i < 3; ++i)
            local[i] = corners[k][i] + ((k >> i) & 1 ? localMargin : -localMargin);
        double offset[3];
        for (int i = 0; i < 3; ++i)
            offset[i] = toWorld[i][0] * (local[0] - translation[0]) +
                        toWorld[i][1] * (local[1] - translation[1]) +
                        toWorld[i][2] * (local[2] - translation[2]) - position[i];
        double c[3];
        for (int i = 0; i < 3; ++i)
            c[i] = fromCamera[i][0] * offset[0] + fromCamera[i][1] * offset[1] +
                   fromCamera[i][2] * offset[2];
        deepest = std::max(deepest, c[0]);
        double u = 0.0, v = 0.0;
        if (perspective) {
            // A point in front of the camera lies on the ray of image-plane position
            // (c1, c2) / (c0 · tan): the box, convex and wholly in front, projects
            // inside its corners' projections. Corners nearly level with the camera
            // give no useful bound.
            if (!(c[0] > 1e-6 * Length(offset))) {
                allInFront = false;
                continue;
            }
            u = c[1] / (c[0] * extent);
            v = c[2] / (c[0] * extent);
        } else {
            u = c[1] / extent;
            v = c[2] / extent;
        }
        // Image positions (pixels from the top-left corner), as GetRay reads them.
        const double x = 0.5 * double(width) + u * 0.5 * double(height);
        const double y = 0.5 * double(height) - v * 0.5 * double(height);
        lowX = std::min(lowX, x);
        highX = std::max(highX, x);
        lowY = std::min(lowY, y);
        highY = std::max(highY, y);
    }
    if (!std::isfinite(deepest)) return whole;
    // Rays only run forwards, and the whole (widened) box lies behind the camera.
    if (deepest < 0.0) return none;
    if (!allInFront) return whole;
    PixelBounds bounds;
    if (!PixelSpan(lowX, highX, width, bounds.fFirstColumn, bounds.fLastColumn) ||
        !PixelSpan(lowY, highY, height, bounds.fFirstRow, bounds.fLastRow))
        return whole;
    if (bounds.IsEmpty()) return none;
    return bounds;
}

void SubpixelPosition(int32_t x, int32_t y, int32_t s, int32_t n, double& px, double& py) {
    if (n <= 1) {
        px = x + 0.5;
        py = y + 0.5;
        return;
    }
    const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    const uint32_t us = static_cast<uint32_t>(s);
    const double jx = UnitFromHash(Hash(ux, uy, 2 * us));
    const double jy = UnitFromHash(Hash(ux, uy, 2 * us + 1));
    int32_t side = static_cast<int32_t>(std::sqrt(static_cast<double>(n)));
    while ((side + 1) * (side + 1) <= n)
        ++side;
    if (side * side == n) {
        // A jittered square grid.
        px = x + (s % side + jx) / side;
        py = y + (s / side + jy) / side;
        return;
    }
    // n rows, one sample in each; the column strata are a permutation of the rows
    // (multiplication by a number coprime to n), so each column holds one too.
    int32_t step = n / 2 + 1;
    while (std::gcd(step, n) != 1)
        ++step;
    const int32_t column = static_cast<int32_t>((static_cast<int64_t>(s) * step) % n);
    px = x + (column + jx) / n;
    py = y + (s + jy) / n;
}
