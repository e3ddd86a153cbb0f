// Several render threads on one primitive: rays run at the same time with their
// scratch state on their own stacks, and every ray gives what it gives on its own.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "GasTestSupport.h"
#include "common/GasClassIDs.h"
#include "refhost/components/RefParameterComponent.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/panel/RefEditing.h"

namespace {

// A ray with the stretch of it to be traced, given as distances from its origin.
struct RayCase {
    Ray3D ray;
    double tIn, tOut;
};

// Parallel rays along +x, spread evenly in y from -3.5 up to just below 3.5. With 48 rays, ray 0
// has y = -3.5, ray 24 has y = 0 and ray 47 about 3.35. From x = -8, the distances 4 and 12 cover
// x = -4 to x = 4.
std::vector<RayCase> MakeRays(int count) {
    std::vector<RayCase> rays;
    for (int i = 0; i < count; ++i) {
        RayCase c;
        const float y = -3.5f + 7.0f * static_cast<float>(i) / static_cast<float>(count);
        c.ray.fOrigin = TVector3(-8.0f, y, 0.37f * y);
        c.ray.fDirection = TVector3(1.0f, 0.0f, 0.0f);
        c.tIn = 4.0;
        c.tOut = 12.0;
        rays.push_back(c);
    }
    return rays;
}

// Keeps all its own state in locals, so several threads may call it at once; whatever they share
// lies within the primitive. The status is not looked at, only the colour.
TQXColorRGBA Trace(I3DExNewVolumePrimitive* gas, const RayCase& c) {
    TQXColorRGBA color(0.1f, 0.2f, 0.3f, 1.0f);
    gas->TraceRay(c.ray, c.ray, c.tIn, c.tOut, color, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    return color;
}

} // namespace

class GasConcurrency : public LoadedGasTest {
protected:
    // A lit, modified cloud: preparation, light grid and modifiers all in play.
    TQXCountedPtr<I3DExNewVolumePrimitive> MakeCloud(IShParameterComponent* modifier) {
        TQXCountedPtr<IExDataExchanger> exchanger =
            Create<IExDataExchanger>(CLSID_Clouds, IID_IExDataExchanger);
        // The value goes straight into the parameter block by byte offset, so a change to the
        // layout of that block must be followed here. The write comes before ExtensionDataChanged,
        // which announces it.
        WriteField(exchanger->GetExtensionDataBuffer(), 568, int32_t(4));
        exchanger->ExtensionDataChanged();
        RefHandOverComponents(exchanger.Get(), {modifier});
        TQXCountedPtr<I3DExNewVolumePrimitive> volume;
        // The exchanger and the volume are two interfaces of one object. The reference taken here
        // keeps that object alive once the exchanger pointer goes out of scope.
        exchanger->QueryInterface(IID_I3DExNewVolumePrimitive, volume.GetOutVoid());
        return volume;
    }
};

TEST_F(GasConcurrency, ConcurrentTraceRayOnOnePrimitiveMatchesSerialResults) {
    fScene->AddDistantLight("sun", TVector3(-0.4f, 0.3f, -1.0f), TQXColorRGBA(1, 1, 1, 1));
    TQXCountedPtr<IShParameterComponent> twist;
    twist.Adopt(RefParameterComponent::Create(fModule.GetFactory(CLSID_Twist).Get()));
    ASSERT_TRUE(twist);

    const std::vector<RayCase> rays = MakeRays(48);
    // The serial colours come from a cloud of their own. Tracing them on the shared one would
    // leave its preparation finished before the threads start, and the race into it would go
    // untested.
    TQXCountedPtr<I3DExNewVolumePrimitive> serial = MakeCloud(twist.Get());
    std::vector<TQXColorRGBA> expected;
    for (const RayCase& c : rays)
        expected.push_back(Trace(serial.Get(), c));

    TQXCountedPtr<I3DExNewVolumePrimitive> shared = MakeCloud(twist.Get());
    const int kThreads = 4;
    // Sized in full before a thread starts: each thread then writes only to its own row, nothing
    // is reallocated, and no lock is needed.
    std::vector<std::vector<TQXColorRGBA>> results(kThreads,
                                                   std::vector<TQXColorRGBA>(rays.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is copied because the loop goes on changing t while the thread runs.
        // Everything else is captured by reference and outlives the threads, which are joined
        // below.
        threads.emplace_back([&, t] {
            // Each thread walks the rays from a different start.
            for (size_t k = 0; k < rays.size(); ++k) {
                // The four threads start at rays 0, 11, 22 and 33 and wrap round, so thread 3
                // reaches ray 0 at k = 15. Each still traces all 48, but different rays run side
                // by side.
                const size_t i = (k + static_cast<size_t>(t) * 11) % rays.size();
                results[t][i] = Trace(shared.Get(), rays[i]);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (int t = 0; t < kThreads; ++t)
        for (size_t i = 0; i < rays.size(); ++i)
            EXPECT_EQ(std::memcmp(&results[t][i], &expected[i], sizeof(TQXColorRGBA)), 0)
                << "thread " << t << " ray " << i;
}

namespace {

// Every shape, with what a ray shares with the other rays of its primitive: light
// grids, shaders for density and colour (their input record is per ray), the
// ramp value that colours a sample, modifiers with lazily derived values.
const char* const kEveryKindScene = R"json({
  "lights": [ { "name": "sun", "type": "distant", "direction": [-0.4, 0.3, -1], "color": [1, 1, 1] } ],
  "shaders": [ { "name": "Ramp", "type": "ramp", "axis": [0, 1, 0], "from": -2, "to": 2,
                 "color0": [1, 0.2, 0.1, 1], "color1": [0.1, 0.4, 1, 1] } ],
  "objects": [
    { "name": "clouds", "class": "Clouds", "params": { "fSphereCount": 4, "fColorBlend": 1.0 },
      "modifiers": [ { "class": "Twist", "params": { "fAngle": 1.5 } },
                     { "class": "Noise", "params": { "fUseBuiltInNoise": 0, "fShaderName": "Ramp" } } ] },
    { "name": "fire", "class": "Fire", "params": { "fColorSource": 0, "fColorShaderName": "Ramp" } },
    { "name": "smoke", "class": "RisingSmoke", "params": { "fShadingMode": "Opt2" },
      "modifiers": [ { "class": "Bend", "params": { "fAngle": 0.8 } } ] },
    { "name": "smog", "class": "Smog",
      "params": { "fShadingMode": "Opt1", "fDensitySource": 0, "fDensityShaderName": "Ramp",
                  "fColorBlend": 0.5, "fDensityRampFlags": 3 } }
  ]
})json";

} // namespace

TEST_F(GasConcurrency, RaysOfEveryKindOnFreshPrimitivesMatchSerialResults) {
    const std::vector<RayCase> rays = MakeRays(40);
    const RefModules modules{&fModule, nullptr};
    // Parsed once and loaded twice, so the serial and the threaded scene come from the same
    // description.
    const nlohmann::ordered_json json = RefParseJson(kEveryKindScene, "scene");
    // The order here is the object index in both expected and results, and each name must be one
    // in the scene text, because what FindObject returns is used at once.
    const char* names[] = {"clouds", "fire", "smoke", "smog"};

    std::vector<std::vector<TQXColorRGBA>> expected;
    {
        // Lives only within this block: the serial scene is destroyed before the fresh one is
        // loaded, and just its colours remain.
        std::unique_ptr<RefLoadedScene> scene = RefLoadScene(json, *fHost, modules);
        for (const char* name : names) {
            expected.emplace_back();
            for (const RayCase& c : rays)
                expected.back().push_back(Trace(scene->FindObject(name)->fVolume.Get(), c));
        }
    }

    // Fresh primitives: the first rays of the threads race into the preparation.
    std::unique_ptr<RefLoadedScene> scene = RefLoadScene(json, *fHost, modules);
    const int kThreads = 4;
    std::vector<std::vector<std::vector<TQXColorRGBA>>> results(
        kThreads, std::vector<std::vector<TQXColorRGBA>>(std::size(names),
                                                         std::vector<TQXColorRGBA>(rays.size())));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (size_t k = 0; k < rays.size(); ++k) {
                // Starts at rays 0, 7, 14 and 21 of 40. A thread takes its ray through all four
                // objects before the next ray, so threads can be busy in different primitives as
                // well as in the same one.
                const size_t i = (k + static_cast<size_t>(t) * 7) % rays.size();
                for (size_t o = 0; o < std::size(names); ++o)
                    results[t][o][i] = Trace(scene->FindObject(names[o])->fVolume.Get(), rays[i]);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (int t = 0; t < kThreads; ++t)
        for (size_t o = 0; o < std::size(names); ++o)
            for (size_t i = 0; i < rays.size(); ++i)
                EXPECT_EQ(std::memcmp(&results[t][o][i], &expected[o][i], sizeof(TQXColorRGBA)), 0)
                    << names[o] << " thread " << t << " ray " << i;
}

TEST_F(GasConcurrency, ALightChangedBetweenConcurrentFramesShowsAtTheNextRay) {
    RefLight* sun =
        fScene->AddDistantLight("sun", TVector3(-0.4f, 0.3f, -1.0f), TQXColorRGBA(1, 1, 1, 1));
    TQXCountedPtr<IShParameterComponent> twist;
    twist.Adopt(RefParameterComponent::Create(fModule.GetFactory(CLSID_Twist).Get()));
    TQXCountedPtr<I3DExNewVolumePrimitive> cloud = MakeCloud(twist.Get());
    const std::vector<RayCase> rays = MakeRays(16);
    // Traces one frame on two threads: the new thread takes the even rays, the calling thread the
    // odd ones. They write to separate elements of out, and the join comes before it is returned.
    const auto frame = [&] {
        std::vector<TQXColorRGBA> out(rays.size());
        std::thread other([&] {
            for (size_t i = 0; i < rays.size(); i += 2)
                out[i] = Trace(cloud.Get(), rays[i]);
        });
        for (size_t i = 1; i < rays.size(); i += 2)
            out[i] = Trace(cloud.Get(), rays[i]);
        other.join();
        return out;
    };
    const std::vector<TQXColorRGBA> first = frame();
    // Moved while no ray is running. Nothing is called on the cloud itself, so it has to notice
    // the new direction during the next frame.
    sun->SetVector(TVector3(0.6f, -0.2f, 1.0f));
    const std::vector<TQXColorRGBA> second = frame();
    int changed = 0;
    for (size_t i = 0; i < rays.size(); ++i)
        changed += std::memcmp(&first[i], &second[i], sizeof(TQXColorRGBA)) != 0;
    // One differing ray is enough. The test shows that the change arrives, not that the new
    // colours are right.
    EXPECT_GT(changed, 0) << "the light grid follows the moved light";
}

namespace {

// A mesh-shaped gas lit through its light grid: a torus, so that rays cross its
// surface up to four times, with the scene's light read on every ray.
const char* const kMeshShapedScene = R"json({
  "lights": [ { "name": "sun", "type": "distant", "direction": [-0.4, 0.3, -1], "color": [1, 1, 1] } ],
  "meshes": [ { "name": "ring", "shape": "torus", "segments": 24, "visible": false } ],
  "objects": [
    { "name": "smoke", "class": "Smog",
      "params": { "fShapeSource": 0, "fMeshName": "ring", "fMeshSmoothing": 0.2,
                  "fDensity": 3.0, "fShadingMode": "Opt2", "fShadingAmount": 1.0 } }
  ]
})json";

// One frame: every ray traced once, the rays dealt out to `threads` threads in turn.
std::vector<TQXColorRGBA> TraceFrame(I3DExNewVolumePrimitive* gas, const std::vector<RayCase>& rays,
                                     int threads) {
    // Ray i goes to thread i modulo the thread count: with 64 rays and 4 threads, thread 1 traces
    // 1, 5, 9 and so on up to 61. A count of 1 still uses a worker thread, which takes them all.
    std::vector<TQXColorRGBA> out(rays.size());
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (size_t i = static_cast<size_t>(t); i < rays.size(); i += threads)
                out[i] = Trace(gas, rays[i]);
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    return out;
}

// Two frames of a mesh-shaped gas, the light moved between them: the second frame's
// light grid is built from the crossings of one ray of the first.
std::vector<std::vector<TQXColorRGBA>>
TwoMeshFrames(RefHost& host, RefModule& module, const std::vector<RayCase>& rays, int threads) {
    // The scene is loaded anew on each call, so every run starts with an unprepared gas and the
    // light in its first direction, whatever an earlier run did.
    const RefModules modules{&module, nullptr};
    std::unique_ptr<RefLoadedScene> scene =
        RefLoadScene(RefParseJson(kMeshShapedScene, "scene"), host, modules);
    // A plain pointer into the scene, valid while the scene lives, which is until this function
    // returns; only colours leave it.
    I3DExNewVolumePrimitive* gas = scene->FindObject("smoke")->fVolume.Get();
    std::vector<std::vector<TQXColorRGBA>> frames;
    frames.push_back(TraceFrame(gas, rays, threads));
    // TraceFrame has joined its workers by now, so no ray reads the light while it turns. Index 0
    // is the sun, the only light in the scene text.
    scene->fScene->GetLightNoRef(0)->SetVector(TVector3(0.6f, -0.2f, -1.0f));
    frames.push_back(TraceFrame(gas, rays, threads));
    return frames;
}

} // namespace

TEST_F(GasConcurrency, RaysOfAMeshShapedGasOnSeveralThreadsMatchOneThread) {
    const std::vector<RayCase> rays = MakeRays(64);
    const std::vector<std::vector<TQXColorRGBA>> serial = TwoMeshFrames(*fHost, fModule, rays, 1);

    // The case is worth testing: gas inside the mesh, and a grid that sees it.
    int withGas = 0, relit = 0;
    // Compares the two serial frames ray by ray. If the moved light changed nothing, the threaded
    // runs could match while using a stale grid.
    for (size_t i = 0; i < rays.size(); ++i) {
        withGas += serial[0][i].A > 0.0f;
        relit += std::memcmp(&serial[0][i], &serial[1][i], sizeof(TQXColorRGBA)) != 0;
    }
    ASSERT_GT(withGas, 8);
    ASSERT_GT(relit, 0) << "the moved light changes the mesh-shaped gas";

    // Each thread count gets its own scene and both its frames are compared, which covers the
    // first preparation as well as the rebuild after the light has moved.
    for (int threads : {2, 4}) {
        const std::vector<std::vector<TQXColorRGBA>> shared =
            TwoMeshFrames(*fHost, fModule, rays, threads);
        for (size_t f = 0; f < serial.size(); ++f)
            for (size_t i = 0; i < rays.size(); ++i)
                EXPECT_EQ(std::memcmp(&shared[f][i], &serial[f][i], sizeof(TQXColorRGBA)), 0)
                    << threads << " threads, frame " << f << ", ray " << i;
    }
}
