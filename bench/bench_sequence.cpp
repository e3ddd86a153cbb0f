// An animated sequence as `gasrender render --frames 1-48` runs it, without the
// file writing: 48 frames of keyed rising smoke at 320 × 180, each frame applied
// between renders as a host does, on one and on two threads. Frames/s is the
// "frames" counter.
#include <benchmark/benchmark.h>

#include <memory>

#include "BenchScene.h"
#include "refhost/animation/RefAnimation.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/services/RefHost.h"
#include "render/Plugins.h"
#include "render/Renderer.h"

namespace {

// Two things are keyed over the sequence, the smoke's noise offset (0 to -3) and the x of the
// light's direction (0.3 to -0.3), so both an object and the lighting differ between frames.
const char* const kRisingSmoke = R"json({
  "image": { "width": 320, "height": 180, "background": [0.03, 0.04, 0.08, 1.0] },
  "camera": { "position": [0, -24, 6], "target": [0, 0, 6], "fov": 35 },
  "lights": [ { "name": "moon", "type": "distant", "direction": [0.3, 0.5, -1],
                "color": [0.35, 0.4, 0.55] } ],
  "objects": [ { "name": "smoke", "class": "RisingSmoke", "position": [0, 0, 6], "scale": 1.1,
                 "params": { "fDensity": 3.0, "fShadingMode": "Opt2" } } ],
  "animation": { "frames": [1, 48],
                 "keys": { "objects[0].params.fNoiseOffsetZ": [[1, 0], [48, -3]],
                           "lights[0].direction": [[1, [0.3, 0.5, -1]], [48, [-0.3, 0.5, -1]]] } }
})json";

void BM_Sequence48Frames(benchmark::State& state) {
    RefHost host;
    LoadedPlugins plugins;
    std::unique_ptr<RefLoadedScene> scene = LoadBenchScene(state, host, plugins, kRisingSmoke);
    if (!scene) return;
    RenderSettings settings;
    settings.fWidth = scene->fWidth;
    settings.fHeight = scene->fHeight;
    settings.fThreads = static_cast<int32_t>(state.range(0));
    int64_t frames = 0;
    for (auto _ : state) {
        // The range repeats "frames": [1, 48] of the scene text and is not read from it, so the
        // two must be changed together.
        for (int32_t frame = 1; frame <= 48; ++frame) {
            scene->fAnimation->ApplyFrame(*scene, frame);
            // Preparation follows ApplyFrame so that it sees this frame's keyed values; its cost
            // counts in the measured time.
            PrepareObjects(*scene);
            std::vector<float> pixels = RenderImage(*scene, settings, nullptr);
            benchmark::DoNotOptimize(pixels.data());
            ++frames;
        }
    }
    // kIsRate divides the total by the elapsed time, which UseRealTime makes wall time: 48 frames
    // in 4 s report 12.
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
// One iteration is already 48 renders, so the count is fixed at 1.
BENCHMARK(BM_Sequence48Frames)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
