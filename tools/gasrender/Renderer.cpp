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

bool NearestSurface(const SceneView& view, const Ray3D& ray, SurfaceHit& nearest) {
    bool found = false;
    for (const Surface& surface : view.fSurfaces) {
        Ray3D local;
        local.fOrigin = surface.fWorldToMesh.TransformPoint(ray.fOrigin);
        local.fDirection = surface.fWorldToMesh.TransformVector(ray.fDirection);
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
RaySample TraceCameraRay(const SceneView& view, const Ray3D& ray,
                         std::vector<Crossing>& crossings) {
    SurfaceHit surface;
    const bool hitSurface = NearestSurface(view, ray, surface);
    const double depth = hitSurface ? surface.fDistance : 1e300;
    crossings.clear();
    for (const Target& target : view.fGas) {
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
    const int32_t width = settings.fWidth;
    const int32_t height = settings.fHeight;
    const int32_t samples = std::max(1, settings.fSamples);
    const SceneView view = MakeSceneView(scene);
    const RefCamera& camera = *scene.fScene->GetCamera();
    std::vector<float> pixels(size_t(width) * size_t(height) * 4, 0.0f);

    std::atomic<int32_t> nextRow{0};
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
        try {
            // The gas asks for the scene and its lights on every ray: this thread's
            // references to them stay in its own bank.
            const RefReferenceBank bank(view.fBank);
            for (int32_t y = nextRow++; y < height && !stop; y = nextRow++) {
                for (int32_t x = 0; x < width; ++x) {
                    // The average of the pixel's samples, in a fixed order.
                    double sum[4] = {0.0, 0.0, 0.0, 0.0};
                    for (int32_t s = 0; s < samples; ++s) {
                        double px = 0.0, py = 0.0;
                        SubpixelPosition(x, y, s, samples, px, py);
                        const RaySample sample =
                            TraceCameraRay(view, camera.GetRay(px, py, width, height), crossings);
                        sum[0] += sample.fR;
                        sum[1] += sample.fG;
                        sum[2] += sample.fB;
                        sum[3] += sample.fAlpha;
                    }
                    float* out = &pixels[4 * (size_t(y) * size_t(width) + size_t(x))];
                    for (int c = 0; c < 4; ++c)
                        out[c] = static_cast<float>(sum[c] / samples);
                }
                if (++rowsDone == height) {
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
    const int32_t threads = std::max(1, std::min(settings.fThreads, height));
    std::vector<std::thread> workers;
    for (int32_t i = 0; i < threads; ++i)
        workers.emplace_back(work);
    // The calling thread reports progress and relays a cancel to the workers.
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(errorMutex);
            const auto done = [&] { return rowsDone.load() >= height || stop.load(); };
            if (finished.wait_for(lock, std::chrono::milliseconds(50), done)) break;
        }
        const float percent = 100.0f * float(rowsDone.load()) / float(height);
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
