#include "render/Shading.h"

#include <algorithm>
#include <cmath>

#include "refhost/loader/RefSceneLoader.h"
#include "refhost/memory/RefReferenceBank.h"
#include "render/CodeText.h"

namespace rendering {

namespace {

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

} // namespace

// Only the surfaces of the row that some ray of this column can reach are
// intersected: the others lie wholly in boxes the ray misses (BoxPixelBounds).
bool NearestSurface(const RowView& row, int32_t column, const Ray3D& ray, SurfaceHit& nearest) {
    bool found = false;
    for (const Reachable<Surface>& reachable : row.fSurfaces) {
        if (!reachable.Holds(column)) continue;
        const Surface& surface = *reachable.fItem;
        const Ray3D local = LocalRay(surface.fWorldToMesh, ray.fOrigin, ray.fDirection);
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
        const Ray3D local = LocalRay(target.fWorldToLocal, point, towardsLight);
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
TQXColorRGBA SurfaceBaseColour(const Surface& surface, const TVector3& point,
                               const TVector3& normal, const TVector3& meshPoint,
                               const TVector3& meshNormal) {
    TQXColorRGBA base = kDefaultSurface;
    if (!surface.fShader) return base;
    ShadingIn in;
    in.fPoint = point;
    in.fNormal = normal;
    in.fPointLoc = meshPoint;
    in.fNormalLoc = meshNormal;
    in.fInstance = surface.fMesh;
    bool fullArea = false;
    if (surface.fColorChannel) {
        surface.fShader->GetColor(base, fullArea, in);
    } else {
        float value = 0.0f;
        surface.fShader->GetValue(value, fullArea, in);
        base = TQXColorRGBA(value, value, value, 1.0f);
    }
    return base;
}

TQXColorRGBA ShadeSurface(const SceneView& view, const SurfaceHit& hit) {
    const Surface& surface = *hit.fSurface;
    const TQXColorRGBA base =
        SurfaceBaseColour(surface, hit.fPoint, hit.fNormal, hit.fMeshPoint, hit.fMeshNormal);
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

} // namespace rendering
