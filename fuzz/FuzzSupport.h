// What the fuzz targets share: the modules loaded once as gasrender loads them, a
// time budget that cancels long work, and a short ray through an object.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

#include "frame/QXException.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/services/RefHost.h"
#include "refhost/services/RefInterrupter.h"
#include "refhost/services/RefModule.h"

namespace fuzzsupport {

// The host and both modules, loaded once per process (LLVMFuzzerInitialize).
struct Loaded {
    RefHost fHost;
    RefModule fGas;
    RefModule fRimRatio;
};

// Loads the modules from the build's module directory; aborts when they are missing.
inline Loaded* LoadModules() {
    Loaded* loaded = new Loaded;
    const std::string directory = GAS_MODULE_DIR;
    if (!loaded->fGas.Load(directory + "/Gas.so", loaded->fHost.GetRoot()) ||
        !loaded->fRimRatio.Load(directory + "/RimRatio.so", loaded->fHost.GetRoot()))
        std::abort();
    return loaded;
}

// Cancels long work (a light grid at an extreme quality) after a time budget:
// the modules' own cancel polls keep each input short.
class Budget final : public RefInterrupter {
public:
    void Start(const char*) override {}
    void End() override {}
    bool WasInterrupted(float) override {
        return std::chrono::steady_clock::now() - fStart > std::chrono::milliseconds(200);
    }

private:
    std::chrono::steady_clock::time_point fStart = std::chrono::steady_clock::now();
};

inline bool Finite(const TQXColorRGBA& c) {
    return std::isfinite(c.R) && std::isfinite(c.G) && std::isfinite(c.B) && std::isfinite(c.A);
}

// A segment along x through the box's middle, an eighth of its width long; a
// colour that is not finite from a ray that succeeded is a finding (abort).
inline void TraceThrough(const RefSceneObject& object) {
    TBBox3D box;
    if (object.fGeometry->GetBoundingBox(box) != QX_S_OK) return;
    const TVector3 middle = (box.fMin + box.fMax) * 0.5f;
    const float half = (box.fMax.x - box.fMin.x) / 16.0f;
    Ray3D ray;
    ray.fOrigin = TVector3(middle.x - half, middle.y, middle.z);
    ray.fDirection = TVector3(1.0f, 0.0f, 0.0f);
    TQXColorRGBA colour(0.2f, 0.4f, 0.8f, 1.0f);
    const RefObjectFrame frame(object.fInstance);
    const QXCOMErr code = object.fVolume->TraceRay(ray, ray, 0.0, 2.0 * double(half), colour,
                                                   nullptr, nullptr, object.fInstance, 0, 0, 0, 0);
    if (code == QX_S_OK && std::isfinite(half) && !Finite(colour)) std::abort();
}

} // namespace fuzzsupport
