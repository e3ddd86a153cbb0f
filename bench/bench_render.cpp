// Whole renders with the loaded modules, as gasrender runs them: one Clouds at
// 1280 × 720 on one and on two threads (rays of one primitive at the same time),
// and the default scene at its own size with one and with four samples per pixel.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

#include "render/DefaultScene.h"
#include "render/Plugins.h"
#include "render/Renderer.h"
#include "refhost/RefHost.h"
#include "refhost/RefSceneLoader.h"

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
    LoadPlugins(host, plugins);
    if (!plugins.fGas.IsLoaded()) {
        state.SkipWithError("the Gas module was not found next to the benchmark");
        return;
    }
    std::unique_ptr<RefLoadedScene> scene =
        RefLoadScene(RefParseJson(json, "benchmark scene"), host, plugins.Get());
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

} // namespace
