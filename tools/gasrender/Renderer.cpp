#include "Renderer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <thread>

#include "frame/QXException.h"
#include "refhost/RefInterrupter.h"
#include "refhost/RefReferenceBank.h"
#include "refhost/RefSceneLoader.h"

namespace {

// The colour bit of a shader's channel word.
constexpr uint16_t kColorChannel = 2;

std::string CodeText(int32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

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
    I3DShShader* fShader;  // null: the default grey
    bool fColorChannel;    // false: the shader gives a value only, shown as grey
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

// The grey of a visible mesh without a shader.
const TQXColorRGBA kDefaultSurface(0.7f, 0.7f, 0.7f, 1.0f);
// Light every surface receives regardless of the scene's lights, so that surfaces
// in shadow still show their form.
constexpr float kAmbient = 0.15f;
// Shadow rays start this far (world units) off the surface, clear of its facets.
constexpr double kShadowOffset = 1e-3;

TVector3 Unit(const TVector3& v) {
    const double length = v.GetMagnitude();
    if (!(length > 0.0)) return v;
    return TVector3(static_cast<float>(v.x / length), static_cast<float>(v.y / length),
                    static_cast<float>(v.z / length));
}

TMatrix33 Transposed(const TMatrix33& m) {
    TMatrix33 t;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t.m[i][j] = m.m[j][i];
    return t;
}

// The mesh library takes ray coordinates only within about ±1.8e18 (it aborts
// beyond): a ray starting farther out, or not finite, misses the meshes.
constexpr float kMaxMeshRayCoordinate = 1.0e18f;

bool MeshLibraryTakes(const Ray3D& ray) {
    const float origin[3] = {ray.fOrigin.x, ray.fOrigin.y, ray.fOrigin.z};
    const float direction[3] = {ray.fDirection.x, ray.fDirection.y, ray.fDirection.z};
    for (int a = 0; a < 3; ++a)
        if (!(std::fabs(origin[a]) <= kMaxMeshRayCoordinate) || !std::isfinite(direction[a]))
            return false;
    return true;
}

// Only the surfaces of the row that some ray of this column can reach are
// intersected: the others lie wholly in boxes the ray misses (BoxPixelBounds).
bool NearestSurface(const RowView& row, int32_t column, const Ray3D& ray, SurfaceHit& nearest) {
    bool found = false;
    for (const Reachable<Surface>& reachable : row.fSurfaces) {
        if (!reachable.Holds(column)) continue;
        const Surface& surface = *reachable.fItem;
        Ray3D local;
        local.fOrigin = surface.fWorldToMesh.TransformPoint(ray.fOrigin);
        local.fDirection = surface.fWorldToMesh.TransformVector(ray.fDirection);
        if (!MeshLibraryTakes(local)) continue;
        // Mesh distances are along the unit mesh-space direction: this many per world unit.
        const double stretch = local.fDirection.GetMagnitude();
        if (!(stretch > 0.0)) continue;
        const double limit = found ? nearest.fDistance * stretch : 1e30;
        RayHit3D hit(-3);
        RayHitQuery query;
        query.fTMin = 0.0f;
        query.fTMax = static_cast<float>(limit);
        query.fRay = &local;
        query.fHit = &hit;
        if (!surface.fMesh->IntersectRay(query)) continue;
        const double distance = hit.fT / stretch;
        if (found && distance >= nearest.fDistance) continue;
        found = true;
        nearest.fSurface = &surface;
        nearest.fDistance = distance;
        nearest.fMeshPoint = hit.fPoint;
        nearest.fMeshNormal = hit.fNormal;
    }
    if (!found) return false;
    const Surface& surface = *nearest.fSurface;
    nearest.fPoint = surface.fMeshToWorld.TransformPoint(nearest.fMeshPoint);
    TVector3 normal = Unit(surface.fNormalToWorld * nearest.fMeshNormal);
    // Surfaces are two-sided: the side the ray sees is lit.
    if (normal * ray.fDirection > 0.0f) {
        normal = -normal;
        nearest.fMeshNormal = -nearest.fMeshNormal;
    }
    nearest.fNormal = normal;
    return true;
}

// Light of one colour after the gas objects between a surface point and the light:
// each gas lets through 1 − its opacity. A march composites its gas over the colour
// that arrives, so the light that passes is the march over the light's colour less
// the march over nothing (the gas's own glow is not light that reaches the surface).
TQXColorRGBA LightThroughGas(const SceneView& view, const TVector3& point,
                             const TVector3& towardsLight, double distance, TQXColorRGBA light) {
    for (const Target& target : view.fGas) {
        Ray3D local;
        local.fOrigin = target.fWorldToLocal.TransformPoint(point);
        local.fDirection = target.fWorldToLocal.TransformVector(towardsLight);
        double tIn = 0.0, tOut = 0.0;
        if (!ClipRayToBox(local, target.fBox.fMin, target.fBox.fMax, tIn, tOut)) continue;
        tOut = std::min(tOut, distance);
        if (!(tOut > tIn)) continue;
        const TVector3 from = local.fOrigin + local.fDirection * static_cast<float>(tIn);
        const TVector3 to = local.fOrigin + local.fDirection * static_cast<float>(tOut);
        TQXColorRGBA through(light.R, light.G, light.B, 1.0f);
        TQXColorRGBA glow(0.0f, 0.0f, 0.0f, 0.0f);
        // The object asks its lights in its own frame.
        const RefObjectFrame frame(target.fInstance);
        QXCOMErr code = target.fAttenuation->GetVolumeAttenuation(from, to, through, nullptr, 0, 0);
        if (code == QX_S_OK)
            code = target.fAttenuation->GetVolumeAttenuation(from, to, glow, nullptr, 0, 0);
        if (code != QX_S_OK) throw RenderError("GetVolumeAttenuation answered " + CodeText(code));
        light.R = std::max(0.0f, through.R - glow.R);
        light.G = std::max(0.0f, through.G - glow.G);
        light.B = std::max(0.0f, through.B - glow.B);
    }
    return light;
}

// The opaque colour of a surface point: its shader's colour (or value, as grey)
// under the ambient light and each scene light, diffusely, through the gas.
TQXColorRGBA ShadeSurface(const SceneView& view, const SurfaceHit& hit) {
    const Surface& surface = *hit.fSurface;
    TQXColorRGBA base = kDefaultSurface;
    if (surface.fShader) {
        ShadingIn in;
        in.fPoint = hit.fPoint;
        in.fNormal = hit.fNormal;
        in.fPointLoc = hit.fMeshPoint;
        in.fNormalLoc = hit.fMeshNormal;
        in.fInstance = surface.fMesh;
        bool fullArea = false;
        if (surface.fColorChannel) {
            surface.fShader->GetColor(base, fullArea, in);
        } else {
            float value = 0.0f;
            surface.fShader->GetValue(value, fullArea, in);
            base = TQXColorRGBA(value, value, value, 1.0f);
        }
    }
    float light[3] = {kAmbient, kAmbient, kAmbient};
    const TVector3 start = hit.fPoint + hit.fNormal * static_cast<float>(kShadowOffset);
    for (I3DShLight* sceneLight : view.fLights) {
        TVector3 towards;
        float distance = 0.0f;
        sceneLight->GetDirectionAt(hit.fPoint, towards, distance);
        const float facing = hit.fNormal * towards;
        if (!(facing > 0.0f)) continue;
        TQXColorRGBA colour;
        float factor = 1.0f;
        sceneLight->GetColorAt(hit.fPoint, towards, colour, factor, distance);
        colour = LightThroughGas(view, start, towards, distance, colour);
        light[0] += facing * factor * colour.R;
        light[1] += facing * factor * colour.G;
        light[2] += facing * factor * colour.B;
    }
    return TQXColorRGBA(base.R * light[0], base.G * light[1], base.B * light[2], 1.0f);
}

// One camera ray: the nearest visible surface, shaded with gas shadows, then the
// gas objects' segments in front of it (clipped at its depth), composited from the
// farthest entry to the nearest over the surface or the background.
//
// The modules composite with alpha of their own measure (above 1 where
// fTransparency is not 1), so the image's alpha is coverage instead:
// 1 − (1 − alpha behind) × the product of the objects' transmittances. Over a
// surface or an opaque background that is exactly 1, and one TraceRay per object
// is enough. Otherwise each object's transmittance is measured through the
// interface: its result's alpha changes by exactly the transmittance when the alpha
// arriving from behind goes from 0 to 1, so each object is traced twice. The colour
// arriving from behind is premultiplied, so the composite is too.
//
// Only the objects of the row that some ray of this column can reach are clipped:
// the others would miss their boxes anyway (BoxPixelBounds).
RaySample TraceCameraRay(const SceneView& view, const RowView& row, int32_t column,
                         const Ray3D& ray, std::vector<Crossing>& crossings) {
    SurfaceHit surface;
    const bool hitSurface = NearestSurface(row, column, ray, surface);
    const double depth = hitSurface ? surface.fDistance : 1e300;
    crossings.clear();
    for (const Reachable<Target>& reachable : row.fGas) {
        if (!reachable.Holds(column)) continue;
        const Target& target = *reachable.fItem;
        Crossing crossing;
        crossing.fTarget = &target;
        // The local direction is not renormalised, so distances along it are world distances.
        crossing.fLocalRay.fOrigin = target.fWorldToLocal.TransformPoint(ray.fOrigin);
        crossing.fLocalRay.fDirection = target.fWorldToLocal.TransformVector(ray.fDirection);
        if (!ClipRayToBox(crossing.fLocalRay, target.fBox.fMin, target.fBox.fMax, crossing.fIn,
                          crossing.fOut))
            continue;
        if (crossing.fIn >= depth) continue; // hidden behind the surface
        crossing.fOut = std::min(crossing.fOut, depth);
        crossings.push_back(crossing);
    }
    std::sort(crossings.begin(), crossings.end(),
              [](const Crossing& a, const Crossing& b) { return a.fIn > b.fIn; });

    const TQXColorRGBA behindAll = hitSurface ? ShadeSurface(view, surface) : view.fBackground;
    const bool opaque = behindAll.A >= 1.0f;
    const float backgroundAlpha = std::clamp(behindAll.A, 0.0f, 1.0f);
    TQXColorRGBA colour(behindAll.R * backgroundAlpha, behindAll.G * backgroundAlpha,
                        behindAll.B * backgroundAlpha, 1.0f);
    double transmittance = 1.0;
    const auto trace = [&ray](const Crossing& crossing, TQXColorRGBA& c) {
        // The object asks its lights in its own frame.
        const RefObjectFrame frame(crossing.fTarget->fInstance);
        const QXCOMErr code = crossing.fTarget->fVolume->TraceRay(
            ray, crossing.fLocalRay, crossing.fIn, crossing.fOut, c, nullptr, nullptr,
            crossing.fTarget->fInstance, 0, 0, 0, 0);
        if (code != QX_S_OK) throw RenderError("TraceRay answered " + CodeText(code));
        // A last guard: a colour that is not finite must never reach an image.
        if (!std::isfinite(c.R) || !std::isfinite(c.G) || !std::isfinite(c.B) ||
            !std::isfinite(c.A))
            throw RenderError("TraceRay answered a colour that is not finite");
    };
    for (const Crossing& crossing : crossings) {
        TQXColorRGBA behind = colour;
        behind.A = 1.0f;
        trace(crossing, behind);
        if (!opaque) {
            TQXColorRGBA none = colour;
            none.A = 0.0f;
            trace(crossing, none);
            transmittance *= std::clamp(static_cast<double>(behind.A) - none.A, 0.0, 1.0);
        }
        colour = behind;
    }

    RaySample sample;
    sample.fR = colour.R;
    sample.fG = colour.G;
    sample.fB = colour.B;
    sample.fAlpha = opaque ? 1.0f
                           : static_cast<float>(1.0 - (1.0 - static_cast<double>(backgroundAlpha)) *
                                                          transmittance);
    return sample;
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

SceneView MakeSceneView(const RefLoadedScene& scene) {
    SceneView view;
    view.fBackground = scene.fBackground;
    for (const RefSceneObject& object : scene.fObjects) {
        Target target;
        target.fVolume = object.fVolume.Get();
        target.fAttenuation = object.fAttenuation.Get();
        target.fInstance = object.fInstance;
        target.fWorldToLocal = object.fInstance->GetInverseTransform();
        if (object.fGeometry->GetBoundingBox(target.fBox) != QX_S_OK)
            throw RenderError(object.fName + ": no bounding box");
        view.fGas.push_back(target);
    }
    for (const auto& mesh : scene.fScene->GetMeshes()) {
        if (!mesh->IsVisible()) continue;
        Surface surface;
        surface.fMesh = mesh.Get();
        surface.fShader = mesh->GetShader() ? mesh->GetShader()->GetShaderNoRef() : nullptr;
        surface.fColorChannel = true;
        if (surface.fShader) {
            // Shaders with no colour channel (RimRatio) are shown by their value.
            ShadingFlags flags;
            surface.fShader->GetShadingFlags(flags);
            surface.fColorChannel = (flags.fChannels & kColorChannel) != 0;
        }
        surface.fMeshToWorld = mesh->GetTransform();
        surface.fWorldToMesh = mesh->GetInverseTransform();
        surface.fNormalToWorld = Transposed(surface.fWorldToMesh.fRotationAndScale);
        if (mesh->GetInstanceBoundingBox(surface.fBox, 0, 0) != QX_S_OK)
            throw RenderError(mesh->GetNameText() + ": no bounding box");
        view.fSurfaces.push_back(surface);
    }
    for (int32_t i = 0; i < scene.fScene->GetLightCount(); ++i) {
        RefLight* light = scene.fScene->GetLightNoRef(i);
        // Kind 1 marks the lights that illuminate, as the gas reads them.
        if (light->GetKind() == 1) view.fLights.push_back(light);
    }
    view.fBank = scene.fScene->GetRenderBankObjects();
    return view;
}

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

} // namespace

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

void PrepareObjects(const RefLoadedScene& scene) {
    for (const RefSceneObject& object : scene.fObjects) {
        // A segment of length zero runs the preparation and leaves the colour alone.
        TQXColorRGBA colour;
        const TVector3 origin(0.0f, 0.0f, 0.0f);
        const RefObjectFrame frame(object.fInstance); // the light grid is built in here
        try {
            object.fAttenuation->GetVolumeAttenuation(origin, origin, colour, nullptr, 0, 0);
        } catch (const TQXException& error) {
            // The user's Ctrl-C reaches the module as an abort: say so, as during rendering.
            if (error.fErrorCode == QX_E_USERABORT) throw RenderError("interrupted");
            throw RenderError(object.fName + ": preparation failed (" + CodeText(error.fErrorCode) +
                              ")");
        }
    }
}

std::vector<float> RenderImage(const RefLoadedScene& scene, const RenderSettings& settings,
                               RefInterrupter* interrupter) {
    return RenderRows(scene, settings, 0, settings.fHeight, interrupter);
}

std::vector<float> RenderRows(const RefLoadedScene& scene, const RenderSettings& settings,
                              int32_t firstRow, int32_t rowCount, RefInterrupter* interrupter) {
    const int32_t width = settings.fWidth;
    // Rows are numbered in the whole image, so a pixel's rays do not depend on the band.
    const int32_t endRow = firstRow + rowCount;
    const int32_t samples = std::max(1, settings.fSamples);
    const SceneView view = MakeSceneView(scene);
    const RefCamera& camera = *scene.fScene->GetCamera();
    std::vector<float> pixels(size_t(width) * size_t(rowCount) * 4, 0.0f);
    const std::vector<PixelBounds> gasReach =
        ReachOf(view.fGas, &Target::fWorldToLocal, camera, settings);
    const std::vector<PixelBounds> surfaceReach =
        ReachOf(view.fSurfaces, &Surface::fWorldToMesh, camera, settings);

    std::atomic<int32_t> nextRow{firstRow};
    std::atomic<int32_t> rowsDone{0};
    std::atomic<bool> stop{false};
    std::mutex errorMutex;
    std::string error;
    // The calling thread waits on this between progress reports; the last row and a
    // failure wake it at once, so the render ends when its rows do.
    std::condition_variable finished;
    auto fail = [&](const std::string& message) {
        {
            std::lock_guard<std::mutex> lock(errorMutex);
            if (error.empty()) error = message;
            stop = true;
        }
        finished.notify_all();
    };
    auto work = [&]() {
        std::vector<Crossing> crossings;
        RowView row;
        try {
            // The gas asks for the scene and its lights on every ray: this thread's
            // references to them stay in its own bank.
            const RefReferenceBank bank(view.fBank);
            for (int32_t y = nextRow++; y < endRow && !stop; y = nextRow++) {
                // Once per row: the objects its rays can reach.
                ReachableInRow(view.fGas, gasReach, y, row.fGas);
                ReachableInRow(view.fSurfaces, surfaceReach, y, row.fSurfaces);
                for (int32_t x = 0; x < width; ++x) {
                    // The average of the pixel's samples, in a fixed order.
                    double sum[4] = {0.0, 0.0, 0.0, 0.0};
                    for (int32_t s = 0; s < samples; ++s) {
                        double px = 0.0, py = 0.0;
                        SubpixelPosition(x, y, s, samples, px, py);
                        const RaySample sample = TraceCameraRay(
                            view, row, x, camera.GetRay(px, py, width, settings.fHeight),
                            crossings);
                        sum[0] += sample.fR;
                        sum[1] += sample.fG;
                        sum[2] += sample.fB;
                        sum[3] += sample.fAlpha;
                    }
                    float* out = &pixels[4 * (size_t(y - firstRow) * size_t(width) + size_t(x))];
                    for (int c = 0; c < 4; ++c)
                        out[c] = static_cast<float>(sum[c] / samples);
                }
                if (++rowsDone == rowCount) {
                    // Under the mutex, so the wake cannot fall between the waiter's check
                    // and its sleep.
                    std::lock_guard<std::mutex> lock(errorMutex);
                    finished.notify_all();
                }
            }
        } catch (const TQXException& exception) {
            fail("a module stopped the render (" + CodeText(exception.fErrorCode) + ")");
        } catch (const std::exception& exception) {
            fail(exception.what());
        } catch (...) {
            fail("unexpected exception while rendering");
        }
    };

    if (interrupter) interrupter->Start("Rendering");
    const int32_t threads = std::max(1, std::min(settings.fThreads, rowCount));
    std::vector<std::thread> workers;
    for (int32_t i = 0; i < threads; ++i)
        workers.emplace_back(work);
    // The calling thread reports progress and relays a cancel to the workers.
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(errorMutex);
            const auto done = [&] { return rowsDone.load() >= rowCount || stop.load(); };
            if (finished.wait_for(lock, std::chrono::milliseconds(50), done)) break;
        }
        const float percent = 100.0f * float(rowsDone.load()) / float(rowCount);
        if (interrupter && interrupter->WasInterrupted(percent)) fail("interrupted");
    }
    for (std::thread& worker : workers)
        worker.join();
    if (interrupter) {
        if (error.empty()) interrupter->WasInterrupted(100.0f);
        interrupter->End();
    }
    if (!error.empty()) throw RenderError(error);
    return pixels;
}
