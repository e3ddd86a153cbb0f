// Whole renders with the loaded modules, as gasrender runs them: one Clouds at
// 1280 × 720 on one and on two threads (rays of one primitive at the same time),
// the default scene at its own size with one and with four samples per pixel, and
// pairs of renders taken in alternation whose ratio is the result (a mesh-shaped
// Smog on two threads against one, against a cube-shaped Smog, and a Smog over a
// transparent background against an opaque one).
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

#include "BenchScene.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/services/RefHost.h"
#include "render/DefaultScene.h"
#include "render/Plugins.h"
#include "render/Renderer.h"

namespace {

const char* const kSingleClouds = R"json({
  "image": { "width": 1280, "height": 720, "background": [0.55, 0.7, 0.9, 1.0] },
  "camera": { "type": "perspective", "position": [0, -16, 4], "target": [0, 0, 4],
              "up": [0, 0, 1], "fov": 35 },
  "lights": [ { "name": "sun", "type": "distant", "direction": [-0.4, 0.3, -1],
                "color": [1, 1, 1] } ],
  "objects": [ { "name": "clouds", "class": "Clouds", "position": [0, 0, 4],
                 "params": { "fSphereCount": 8, "fDensity": 3.0, "fSphereStrength": 3.0 } } ]
})json";

// A loaded and prepared scene, rendered once per iteration.
void RenderScene(benchmark::State& state, const char* json, int32_t threads, int32_t samples) {
    RefHost host;
    LoadedPlugins plugins;
    std::unique_ptr<RefLoadedScene> scene = LoadBenchScene(state, host, plugins, json);
    if (!scene) return;
    RenderSettings settings;
    settings.fWidth = scene->fWidth;
    settings.fHeight = scene->fHeight;
    settings.fThreads = threads;
    settings.fSamples = samples;
    PrepareObjects(*scene);
    for (auto _ : state) {
        std::vector<float> pixels = RenderImage(*scene, settings, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BM_RenderSingleClouds(benchmark::State& state) {
    RenderScene(state, kSingleClouds, static_cast<int32_t>(state.range(0)), 1);
}
BENCHMARK(BM_RenderSingleClouds)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->MeasureProcessCPUTime() // CPU across threads: what sharing costs shows there
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_RenderDefaultScene(benchmark::State& state) {
    RenderScene(state, kDefaultScene, 2, static_cast<int32_t>(state.range(0)));
}
BENCHMARK(BM_RenderDefaultScene)
    ->ArgName("samples")
    ->Arg(1)
    ->Arg(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Two Smog objects of the same size and parameters, apart: "cube" shaped by its
// cube, "mesh" by a hidden sphere mesh of 100 segments (9,800 facets) stretched
// onto its cube. An orthographic camera frames one of them at a time.
const char* const kCubeAndMeshSmog = R"json({
  "image": { "width": 320, "height": 320, "background": [0.2, 0.22, 0.25, 1.0] },
  "camera": { "type": "orthographic", "height": 8.2, "position": [10, -20, 0],
              "target": [10, 0, 0], "up": [0, 0, 1] },
  "lights": [ { "name": "sun", "type": "distant", "direction": [-0.4, 0.3, -1],
                "color": [1, 1, 1] } ],
  "meshes": [ { "name": "ball", "shape": "sphere", "segments": 100, "visible": false } ],
  "objects": [
    { "name": "cube", "class": "Smog", "position": [-10, 0, 0], "params": { "fDensity": 2.0 } },
    { "name": "mesh", "class": "Smog", "position": [10, 0, 0],
      "params": { "fDensity": 2.0, "fShapeSource": 0, "fMeshName": "ball" } } ]
})json";

// One Smog filling a 512 × 512 orthographic view, lit by a sun (fTransparency 1).
const char* const kOrthographicSmog = R"json({
  "image": { "width": 512, "height": 512, "background": [0.2, 0.22, 0.25, 1.0] },
  "camera": { "type": "orthographic", "height": 8.0, "position": [0, -20, 0],
              "target": [0, 0, 0], "up": [0, 0, 1] },
  "lights": [ { "name": "sun", "type": "distant", "direction": [-0.4, 0.3, -1],
                "color": [1, 1, 1] } ],
  "objects": [ { "name": "smog", "class": "Smog" } ]
})json";

void FrameObjectAt(RefLoadedScene& scene, float x) {
    scene.fScene->GetCamera()->SetView(TVector3(x, -20.0f, 0.0f), TVector3(x, 0.0f, 0.0f),
                                       TVector3(0.0f, 0.0f, 1.0f));
}

// Two renders of one loaded scene per iteration, each set up by `configure`
// (false: the first, true: the second) outside the timing, in alternation so that
// a noisy machine slows both alike. Counters: milliseconds of each (wall clock)
// and ratio = second / first.
void PairedRenders(benchmark::State& state, const char* json,
                   const std::function<void(RefLoadedScene&, RenderSettings&, bool)>& configure) {
    using Clock = std::chrono::steady_clock;
    RefHost host;
    LoadedPlugins plugins;
    std::unique_ptr<RefLoadedScene> scene = LoadBenchScene(state, host, plugins, json);
    if (!scene) return;
    PrepareObjects(*scene);
    double seconds[2] = {0.0, 0.0};
    for (auto _ : state) {
        for (int which = 0; which < 2; ++which) {
            RenderSettings settings;
            settings.fWidth = scene->fWidth;
            settings.fHeight = scene->fHeight;
            configure(*scene, settings, which == 1);
            const auto start = Clock::now();
            std::vector<float> pixels = RenderImage(*scene, settings, nullptr);
            seconds[which] += std::chrono::duration<double>(Clock::now() - start).count();
            benchmark::DoNotOptimize(pixels.data());
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["first_ms"] = 1e3 * seconds[0] / n;
    state.counters["second_ms"] = 1e3 * seconds[1] / n;
    state.counters["ratio"] = seconds[1] / seconds[0];
}

// The mesh-shaped Smog on one thread, then on two: ratio = 2-thread time / 1-thread
// time (0.5 would be a perfect speed-up).
void BM_MeshSmogTwoThreadsVsOne(benchmark::State& state) {
    PairedRenders(state, kCubeAndMeshSmog,
                  [](RefLoadedScene& scene, RenderSettings& settings, bool second) {
                      FrameObjectAt(scene, 10.0f);
                      settings.fThreads = second ? 2 : 1;
                  });
}
BENCHMARK(BM_MeshSmogTwoThreadsVsOne)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The cube-shaped Smog, then the mesh-shaped one, one thread: ratio = the mesh
// shape's cost per pixel over the cube's.
void BM_MeshSmogVsCubeSmog(benchmark::State& state) {
    PairedRenders(state, kCubeAndMeshSmog,
                  [](RefLoadedScene& scene, RenderSettings& settings, bool second) {
                      FrameObjectAt(scene, second ? 10.0f : -10.0f);
                      settings.fThreads = 1;
                  });
}
BENCHMARK(BM_MeshSmogVsCubeSmog)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The Smog over its opaque background, then over a transparent one (the coverage
// alpha measured), one thread: ratio = transparent / opaque.
void BM_SmogTransparentVsOpaque(benchmark::State& state) {
    PairedRenders(state, kOrthographicSmog,
                  [](RefLoadedScene& scene, RenderSettings& settings, bool second) {
                      scene.fBackground = second ? TQXColorRGBA(0.0f, 0.0f, 0.0f, 0.0f)
                                                 : TQXColorRGBA(0.2f, 0.22f, 0.25f, 1.0f);
                      settings.fThreads = 1;
                  });
}
BENCHMARK(BM_SmogTransparentVsOpaque)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace
