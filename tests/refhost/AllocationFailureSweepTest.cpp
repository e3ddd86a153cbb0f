// Out of memory at every single point: one host allocation fails, each in turn,
// over module load, scene load and a few rays through every object. Each run must
// end with a clean answer (a load that fails, an error, a colour) and give every
// block and object back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "RefTestSupport.h"
#include "frame/QXException.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/services/RefHost.h"
#include "refhost/services/RefModule.h"

namespace {

// Small but reaching the long paths: a light grid (lowest resolution), swirls,
// a modifier, a ramp-off and a scene light.
const char* const kScene = R"({
  "lights": [{"name": "sun", "type": "distant", "direction": [0, 0.6, -0.8], "color": [1, 1, 1]}],
  "objects": [
    {"name": "smog", "class": "Smog", "params": {"fShadingMode": "Opt2", "fQuality": 0.05}},
    {"name": "smoke", "class": "RisingSmoke", "params": {"fShadingMode": "Opt1", "fQuality": 0.05},
     "modifiers": [{"class": "Twist"}]},
    {"name": "clouds", "class": "Clouds", "params": {"fColorSource": 0, "fColorShaderName": "rim"},
     "modifiers": [{"class": "Noise"}, {"class": "Bend"}]},
    {"name": "fire", "class": "Fire"}
  ],
  "shaders": [{"name": "rim", "type": "RimRatio", "params": {}}]
})";

struct SweepRun {
    bool fLoaded = false;      // both modules loaded
    bool fScene = false;       // the scene was built
    int fColours = 0;          // rays answered with a finite colour
    bool fUnloaded = true;     // every loaded module closed again
    int64_t fLoadRequests = 0; // allocations asked for while the modules loaded
};

// One run with the allocation numbered failAt failing (0: none).
SweepRun RunFailing(RefHost& host, int64_t failAt) {
    SweepRun run;
    host.GetMemory().FailOnly(failAt);
    const int64_t start = host.GetMemory().Requests();
    RefModule gas, rimRatio;
    run.fLoaded = gas.Load(ModulePath("Gas.so"), host.GetRoot()) &&
                  rimRatio.Load(ModulePath("RimRatio.so"), host.GetRoot());
    run.fLoadRequests = host.GetMemory().Requests() - start;
    if (run.fLoaded) {
        try {
            std::unique_ptr<RefLoadedScene> scene =
                RefLoadScene(RefParseJson(kScene, "scene.json"), host, {&gas, &rimRatio});
            run.fScene = true;
            for (const RefSceneObject& object : scene->fObjects) {
                const RefObjectFrame frame(object.fInstance);
                for (float y : {-1.0f, 0.0f, 1.5f}) {
                    Ray3D ray;
                    ray.fOrigin = TVector3(-6.0f, y, 0.3f);
                    ray.fDirection = TVector3(1.0f, 0.0f, 0.0f);
                    TQXColorRGBA colour(0.2f, 0.4f, 0.8f, 1.0f);
                    try {
                        const QXCOMErr code =
                            object.fVolume->TraceRay(ray, ray, 2.0, 10.0, colour, nullptr, nullptr,
                                                     object.fInstance, 0, 0, 0, 0);
                        if (code == QX_S_OK && std::isfinite(colour.R) && std::isfinite(colour.A))
                            ++run.fColours;
                    } catch (const TQXException&) {
                        // A module may report the missing memory by throwing.
                    }
                }
            }
        } catch (const std::exception&) {
            // RefSceneError or RefHostError: the failure was reported.
        } catch (const TQXException&) {
        }
    }
    host.GetMemory().FailOnly(0);
    if (gas.IsLoaded()) run.fUnloaded = gas.Unload() && run.fUnloaded;
    if (rimRatio.IsLoaded()) run.fUnloaded = rimRatio.Unload() && run.fUnloaded;
    return run;
}

} // namespace

TEST(AllocationFailureSweep, EverySingleFailedAllocationEndsCleanlyAndLeaksNothing) {
    RefHost host;
    const testsupport::MemoryBaseline baseline(host.GetMemory());

    // A run without failure gives the number of allocations to sweep over.
    const int64_t before = host.GetMemory().Requests();
    const SweepRun clean = RunFailing(host, 0);
    const int64_t total = host.GetMemory().Requests() - before;
    ASSERT_TRUE(clean.fLoaded);
    ASSERT_TRUE(clean.fScene);
    EXPECT_EQ(clean.fColours, 12);
    ASSERT_GT(total, 100) << "the run should allocate through the host";
    std::printf("sweeping %lld allocations\n", static_cast<long long>(total));

    // The sweep starts inside the module load (a failure there is absorbed by the
    // module's start-up and shows later) and reaches the scene.
    EXPECT_GT(clean.fLoadRequests, 0);
    int64_t failedScenes = 0;
    for (int64_t n = 1; n <= total; ++n) {
        const SweepRun run = RunFailing(host, n);
        EXPECT_TRUE(run.fUnloaded) << "allocation " << n;
        EXPECT_TRUE(baseline.Unchanged(host.GetMemory())) << "allocation " << n;
        EXPECT_TRUE(run.fLoaded) << "allocation " << n;
        if (run.fLoaded && !run.fScene) ++failedScenes;
        if (HasFailure()) break; // one failing allocation is enough to report
    }
    EXPECT_GT(failedScenes, 0);
}

TEST(AllocationFailureSweep, OneShotModeFailsOnlyTheNumberedAllocation) {
    RefHost host;
    IShMemoryUtilities& memory = host.GetMemory();
    host.GetMemory().FailOnly(2);
    void* first = memory.AllocateBlock(8);
    void* second = memory.AllocateBlock(8);
    void* third = memory.AllocateObject(8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    memory.FreeBlock(first);
    memory.FreeObject(third);

    // The other mode fails the numbered allocation and all after it.
    host.GetMemory().FailAfter(1);
    EXPECT_EQ(memory.AllocateBlock(8), nullptr);
    EXPECT_EQ(memory.AllocateBlock(8), nullptr);
    host.GetMemory().FailAfter(0);
    void* again = memory.AllocateBlock(8);
    EXPECT_NE(again, nullptr);
    memory.FreeBlock(again);
}
