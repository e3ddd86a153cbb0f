// Density samples, full rays and light-grid builds of the gas primitives, with
// the Gas code linked in and the reference host around it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

#include <stb/stb_perlin.h>

#include "frame/QXCriticalSection.h"
#include "frame/QXModule.h"
#include "gas/Clouds.h"
#include "gas/Fire.h"
#include "gas/RisingSmoke.h"
#include "gas/Smog.h"
#include "refhost/scene/RefScene.h"
#include "refhost/services/RefHost.h"

namespace {

// A host with a scene lit by a sun, and the module-wide gradient table.
class Host {
public:
    // processors: what the host allows the modules (0: its default, the core count).
    explicit Host(int32_t processors = 0)
        : fHost(std::make_unique<RefHost>()), fScene(new RefScene) {
        if (processors > 0) {
            fHost->SetProcessorCount(processors);
            InitSMP(true); // the frame records the count as the module's init does
        }
        fScene->AddDistantLight("sun", TVector3(-0.4f, 0.3f, -1.0f), TQXColorRGBA(1, 1, 1, 1));
        fHost->SetCurrentScene(fScene->GetHolder());
        Extension3DInit(fHost->GetRoot());
    }
    ~Host() {
        Extension3DCleanup();
        fHost->SetCurrentScene(nullptr);
        fScene->Release();
    }

private:
    std::unique_ptr<RefHost> fHost;
    RefScene* fScene;
};

Ray3D RayAcross(float y, float z) {
    Ray3D ray;
    ray.fOrigin = TVector3(-8.0f, y, z);
    ray.fDirection = TVector3(1.0f, 0.0f, 0.0f);
    return ray;
}

TQXColorRGBA Trace(GasBase* gas, const Ray3D& ray) {
    TQXColorRGBA color(0.5f, 0.6f, 0.7f, 1.0f);
    gas->TraceRay(ray, ray, 4.0, 12.0, color, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    return color;
}

// One density sample at points spread through the cube, defaults prepared.
template <class T> void BM_DensitySample(benchmark::State& state) {
    Host host;
    T* gas = new T;
    Trace(gas, RayAcross(0.0f, 0.0f));
    float t = 0.0f;
    GasRayState ray = gas->NewRayState();
    for (auto _ : state) {
        t += 0.013f;
        if (t > 1.0f) t -= 2.0f;
        benchmark::DoNotOptimize(gas->GetLocalDensity(TVector3(t, 0.37f * t, -0.61f * t), ray));
    }
    gas->Release();
}

// One full ray through the middle region of the cube, defaults prepared.
template <class T> void BM_FullRay(benchmark::State& state) {
    Host host;
    T* gas = new T;
    Trace(gas, RayAcross(0.0f, 0.0f));
    float y = -0.5f;
    for (auto _ : state) {
        y += 0.01f;
        if (y > 0.5f) y = -0.5f;
        benchmark::DoNotOptimize(Trace(gas, RayAcross(y, 0.3f * y)));
    }
    gas->Release();
}

// Builds the light grid of a gas lit by its own light at this quality, repeatedly.
void TimeLightGrid(benchmark::State& state, GasBase* gas, float quality) {
    gas->fData.fShadingMode = QXFourCC("Opt1");
    gas->fData.fQuality = quality;
    gas->ExtensionDataChanged();
    Trace(gas, RayAcross(0.0f, 0.0f));
    for (auto _ : state)
        gas->InitSelfShadowTable();
    state.counters["N"] = gas->fShadowGridSize;
    gas->Release();
}

// The light grid of a Smog at grid size N = trunc(quality × 50).
void BM_LightGridBuild(benchmark::State& state) {
    Host host;
    TimeLightGrid(state, new Smog, static_cast<float>(state.range(0)) / 50.0f + 1e-4f);
}

// The light grid of one Clouds at fQuality 1 (N = 50), with the host allowing
// range(0) processors.
void BM_LightGridCloudsQuality1(benchmark::State& state) {
    Host host(static_cast<int32_t>(state.range(0)));
    TimeLightGrid(state, new Clouds, 1.0f);
}

// A naive one-thread march through the unit cube: stb's 3-octave fBm as the
// density, fixed steps, exponential absorption, no colour and no light.
float NaiveMarch(float y, float z, float h, int32_t steps) {
    float depth = 0.0f;
    float opacity = 0.0f;
    float x = -1.0f + 0.5f * h;
    for (int32_t i = 0; i < steps; ++i, x += h) {
        const float rho = stb_perlin_fbm_noise3(4.0f * x, 4.0f * y, 4.0f * z, 2.13f, 0.5f, 3);
        if (rho > 0.0f) {
            depth += rho * h;
            opacity = 1.0f - std::exp(-depth);
            if (opacity >= 0.99f) break;
        }
    }
    return opacity;
}

// The Smog march, unlit, at fQuality 1 (100 steps across the cube) against the
// naive march with as many steps on the same rays: samples per second of each
// and their ratio ours / peer (above 1: ours is faster).
void BM_SmogMarchVsPeer(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Host host;
    Smog* gas = new Smog;
    gas->fData.fQuality = 1.0f;
    gas->ExtensionDataChanged();
    Trace(gas, RayAcross(0.0f, 0.0f));
    const float h = gas->GetStepLength();
    // A ray across the cube's width: 2 / h steps.
    const int32_t steps = static_cast<int32_t>(2.0f / h);
    double oursSeconds = 0.0, peerSeconds = 0.0;
    int64_t rays = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int32_t r = 0; r < 32; ++r) {
            const float y = -0.5f + r / 32.0f;
            benchmark::DoNotOptimize(Trace(gas, RayAcross(y, 0.3f * y)));
        }
        const auto t1 = Clock::now();
        for (int32_t r = 0; r < 32; ++r) {
            const float y = -0.5f + r / 32.0f;
            benchmark::DoNotOptimize(NaiveMarch(y, 0.3f * y, h, steps));
        }
        const auto t2 = Clock::now();
        oursSeconds += std::chrono::duration<double>(t1 - t0).count();
        peerSeconds += std::chrono::duration<double>(t2 - t1).count();
        rays += 32;
    }
    const double samples = static_cast<double>(rays) * steps;
    state.counters["samples_per_s_ours"] = samples / oursSeconds;
    state.counters["samples_per_s_peer"] = samples / peerSeconds;
    state.counters["ratio"] = peerSeconds / oursSeconds;
    gas->Release();
}

} // namespace

BENCHMARK(BM_LightGridCloudsQuality1)
    ->ArgName("processors")
    ->Arg(1)
    ->Arg(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmogMarchVsPeer);
BENCHMARK_TEMPLATE(BM_DensitySample, Smog);
BENCHMARK_TEMPLATE(BM_DensitySample, Clouds);
BENCHMARK_TEMPLATE(BM_DensitySample, Fire);
BENCHMARK_TEMPLATE(BM_DensitySample, RisingSmoke);
BENCHMARK_TEMPLATE(BM_FullRay, Smog);
BENCHMARK_TEMPLATE(BM_FullRay, Clouds);
BENCHMARK_TEMPLATE(BM_FullRay, Fire);
BENCHMARK_TEMPLATE(BM_FullRay, RisingSmoke);
BENCHMARK(BM_LightGridBuild)->Arg(10)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
