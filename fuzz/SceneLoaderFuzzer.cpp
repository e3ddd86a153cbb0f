// Fuzz target: scene text through the loader, then a short ray through the middle
// of every object it built, with the modules loaded as gasrender loads them. A
// crash, a sanitizer report, a leak, an exception other than the loader's own
// errors, or a colour that is not finite is a finding.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "frame/QXException.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/services/RefHost.h"
#include "refhost/services/RefInterrupter.h"
#include "refhost/services/RefModule.h"

namespace {

struct Loaded {
    RefHost fHost;
    RefModule fGas;
    RefModule fRimRatio;
};
Loaded* gLoaded = nullptr;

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

bool Finite(const TQXColorRGBA& c) {
    return std::isfinite(c.R) && std::isfinite(c.G) && std::isfinite(c.B) && std::isfinite(c.A);
}

// A segment along x through the box's middle, an eighth of its width long.
void TraceThrough(const RefSceneObject& object) {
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

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gLoaded = new Loaded;
    const std::string directory = GAS_MODULE_DIR;
    if (!gLoaded->fGas.Load(directory + "/Gas.so", gLoaded->fHost.GetRoot()) ||
        !gLoaded->fRimRatio.Load(directory + "/RimRatio.so", gLoaded->fHost.GetRoot()))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Budget budget;
    gLoaded->fHost.SetInterrupter(&budget);
    try {
        std::unique_ptr<RefLoadedScene> scene = RefLoadScene(
            RefParseJson(text, "fuzz.json"), gLoaded->fHost, {&gLoaded->fGas, &gLoaded->fRimRatio});
        for (const RefSceneObject& object : scene->fObjects)
            TraceThrough(object);
    } catch (const RefSceneError&) {
        // Bad input, reported with its key path.
    } catch (const RefHostError&) {
    } catch (const TQXException&) {
        // A module's cancel (the budget) or its out-of-memory report.
    }
    gLoaded->fHost.SetInterrupter(nullptr);
    return 0;
}
