#include "Renderer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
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

void TracePixel(const std::vector<Target>& targets, const Ray3D& ray,
                const TQXColorRGBA& background, std::vector<Crossing>& crossings,
                TQXColorRGBA& colour) {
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
    colour = background;
    for (const Crossing& crossing : crossings) {
        // The object asks its lights in its own frame.
        const RefObjectFrame frame(crossing.fTarget->fInstance);
        const QXCOMErr code = crossing.fTarget->fVolume->TraceRay(
            ray, crossing.fLocalRay, crossing.fIn, crossing.fOut, colour, nullptr, nullptr,
            crossing.fTarget->fInstance, 0, 0, 0, 0);
        if (code != QX_S_OK) throw RenderError("TraceRay answered " + CodeText(code));
        // A last guard: a colour that is not finite must never reach an image.
        if (!std::isfinite(colour.R) || !std::isfinite(colour.G) || !std::isfinite(colour.B) ||
            !std::isfinite(colour.A))
            throw RenderError("TraceRay answered a colour that is not finite");
    }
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
                    const Ray3D ray = camera.GetRay(x + 0.5, y + 0.5, width, height);
                    TQXColorRGBA colour;
                    TracePixel(targets, ray, scene.fBackground, crossings, colour);
                    float* out = &pixels[4 * (size_t(y) * size_t(width) + size_t(x))];
                    out[0] = colour.R;
                    out[1] = colour.G;
                    out[2] = colour.B;
                    out[3] = colour.A;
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
