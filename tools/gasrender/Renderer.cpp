#include "Renderer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <thread>

#include "frame/QXException.h"
#include "refhost/RefInterrupter.h"
#include "refhost/RefSceneLoader.h"

namespace {

std::string CodeText(int32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

// What a render needs of an object, looked up once.
struct Target {
    I3DExNewVolumePrimitive* fVolume;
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

// A camera ray through the scene. The modules composite with alpha of their own
// measure (above 1 where fTransparency is not 1), so the image's alpha is coverage
// instead: 1 − (1 − background alpha) × the product of the objects'
// transmittances. Over an opaque background that is exactly 1, and one TraceRay
// per object is enough. Otherwise each object's transmittance is measured through
// the interface: its result's alpha changes by exactly the transmittance when the
// alpha arriving from behind goes from 0 to 1, so each object is traced twice.
// The colour arriving from behind is premultiplied, so the composite is too.
RaySample TraceCameraRay(const std::vector<Target>& targets, const Ray3D& ray,
                         const TQXColorRGBA& background, std::vector<Crossing>& crossings) {
    crossings.clear();
    for (const Target& target : targets) {
        Crossing crossing;
        crossing.fTarget = &target;
        // The local direction is not renormalised, so distances along it are world distances.
        crossing.fLocalRay.fOrigin = target.fWorldToLocal.TransformPoint(ray.fOrigin);
        crossing.fLocalRay.fDirection = target.fWorldToLocal.TransformVector(ray.fDirection);
        if (ClipRayToBox(crossing.fLocalRay, target.fBox.fMin, target.fBox.fMax, crossing.fIn,
                         crossing.fOut))
            crossings.push_back(crossing);
    }
    std::sort(crossings.begin(), crossings.end(),
              [](const Crossing& a, const Crossing& b) { return a.fIn > b.fIn; });

    const bool opaque = background.A >= 1.0f;
    const float backgroundAlpha = std::clamp(background.A, 0.0f, 1.0f);
    TQXColorRGBA colour(background.R * backgroundAlpha, background.G * backgroundAlpha,
                        background.B * backgroundAlpha, 1.0f);
    double transmittance = 1.0;
    const auto trace = [&ray](const Crossing& crossing, TQXColorRGBA& c) {
        // The object asks its lights in its own frame.
        const RefObjectFrame frame(crossing.fTarget->fInstance);
        const QXCOMErr code = crossing.fTarget->fVolume->TraceRay(
            ray, crossing.fLocalRay, crossing.fIn, crossing.fOut, c, nullptr, nullptr,
            crossing.fTarget->fInstance, 0, 0, 0, 0);
        if (code != QX_S_OK) throw RenderError("TraceRay answered " + CodeText(code));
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

std::vector<Target> Targets(const RefLoadedScene& scene) {
    std::vector<Target> targets;
    for (const RefSceneObject& object : scene.fObjects) {
        Target target;
        target.fVolume = object.fVolume.Get();
        target.fInstance = object.fInstance;
        target.fWorldToLocal = object.fInstance->GetInverseTransform();
        if (object.fGeometry->GetBoundingBox(target.fBox) != QX_S_OK)
            throw RenderError(object.fName + ": no bounding box");
        targets.push_back(target);
    }
    return targets;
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
    const std::vector<Target> targets = Targets(scene);
    const RefCamera& camera = *scene.fScene->GetCamera();
    std::vector<float> pixels(size_t(width) * size_t(height) * 4, 0.0f);

    std::atomic<int32_t> nextRow{0};
    std::atomic<int32_t> rowsDone{0};
    std::atomic<bool> stop{false};
    std::mutex errorMutex;
    std::string error;
    auto fail = [&](const std::string& message) {
        std::lock_guard<std::mutex> lock(errorMutex);
        if (error.empty()) error = message;
        stop = true;
    };
    auto work = [&]() {
        std::vector<Crossing> crossings;
        try {
            for (int32_t y = nextRow++; y < height && !stop; y = nextRow++) {
                for (int32_t x = 0; x < width; ++x) {
                    // The average of the pixel's samples, in a fixed order.
                    double sum[4] = {0.0, 0.0, 0.0, 0.0};
                    for (int32_t s = 0; s < samples; ++s) {
                        double px = 0.0, py = 0.0;
                        SubpixelPosition(x, y, s, samples, px, py);
                        const RaySample sample =
                            TraceCameraRay(targets, camera.GetRay(px, py, width, height),
                                           scene.fBackground, crossings);
                        sum[0] += sample.fR;
                        sum[1] += sample.fG;
                        sum[2] += sample.fB;
                        sum[3] += sample.fAlpha;
                    }
                    float* out = &pixels[4 * (size_t(y) * size_t(width) + size_t(x))];
                    for (int c = 0; c < 4; ++c)
                        out[c] = static_cast<float>(sum[c] / samples);
                }
                ++rowsDone;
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
    while (rowsDone.load() < height && !stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
