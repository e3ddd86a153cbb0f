// Density samples, full rays and light-grid builds of the gas primitives, with
// the Gas code linked in and the reference host around it.
#include <benchmark/benchmark.h>

#include <memory>

#include "frame/QXModule.h"
#include "gas/Clouds.h"
#include "gas/Fire.h"
#include "gas/RisingSmoke.h"
#include "gas/Smog.h"
#include "refhost/RefHost.h"
#include "refhost/RefScene.h"

namespace {

// A host with a scene lit by a sun, and the module-wide gradient table.
class Host {
public:
    Host() : fHost(std::make_unique<RefHost>()), fScene(new RefScene) {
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

// The light grid of a Smog lit by its own light, at grid size N = trunc(quality × 50).
void BM_LightGridBuild(benchmark::State& state) {
    Host host;
    Smog* gas = new Smog;
    gas->fData.fShadingMode = QXFourCC("Opt1");
    gas->fData.fQuality = static_cast<float>(state.range(0)) / 50.0f + 1e-4f;
    gas->ExtensionDataChanged();
    Trace(gas, RayAcross(0.0f, 0.0f));
    for (auto _ : state)
        gas->InitSelfShadowTable();
    state.counters["N"] = gas->fShadowGridSize;
    gas->Release();
}

} // namespace

BENCHMARK_TEMPLATE(BM_DensitySample, Smog);
BENCHMARK_TEMPLATE(BM_DensitySample, Clouds);
BENCHMARK_TEMPLATE(BM_DensitySample, Fire);
BENCHMARK_TEMPLATE(BM_DensitySample, RisingSmoke);
BENCHMARK_TEMPLATE(BM_FullRay, Smog);
BENCHMARK_TEMPLATE(BM_FullRay, Clouds);
BENCHMARK_TEMPLATE(BM_FullRay, Fire);
BENCHMARK_TEMPLATE(BM_FullRay, RisingSmoke);
BENCHMARK(BM_LightGridBuild)->Arg(10)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
