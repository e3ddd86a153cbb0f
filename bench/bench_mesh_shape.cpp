// A Smog shaped by a closed mesh of about 10,000 facets against the same Smog
// shaped by its cube: one camera-like ray per iteration over a grid covering the
// cube's face, so the time per iteration is the time per pixel.
#include <benchmark/benchmark.h>

#include <memory>

#include "frame/QXModule.h"
#include "frame/QXString.h"
#include "gas/Smog.h"
#include "refhost/mesh/RefMesh.h"
#include "refhost/scene/RefScene.h"
#include "refhost/services/RefHost.h"

namespace {

// A scene lit by a sun with a hidden sphere mesh "shape" of 100 segments
// (9,800 facets), and the module-wide gradient table.
class MeshHost {
public:
    MeshHost() : fHost(std::make_unique<RefHost>()), fScene(new RefScene) {
        fScene->AddDistantLight("sun", TVector3(-0.4f, 0.3f, -1.0f), TQXColorRGBA(1, 1, 1, 1));
        TQXCountedPtr<RefMeshInstance> mesh;
        mesh.Adopt(new RefMeshInstance(fScene, "shape", RefMakeSphere(100), TTransform3D()));
        mesh->SetVisible(false);
        fFacets = mesh->GetRenderingFacetMesh()->fFacetCount;
        fScene->AddMesh(mesh.Get());
        fHost->SetCurrentScene(fScene->GetHolder());
        Extension3DInit(fHost->GetRoot());
    }
    ~MeshHost() {
        Extension3DCleanup();
        fHost->SetCurrentScene(nullptr);
        fScene->ClearInstances();
        fScene->Release();
    }
    uint32_t fFacets = 0;

private:
    std::unique_ptr<RefHost> fHost;
    RefScene* fScene;
};

// Pixel i of a 64 × 64 grid over the cube's face (half edge 4), rays along +x
// slightly tilted, as from a distant camera.
TQXColorRGBA TracePixel(Smog* gas, int32_t i) {
    const float u = (float(i % 64) + 0.5f) / 64.0f * 2.0f - 1.0f;
    const float v = (float(i / 64) + 0.5f) / 64.0f * 2.0f - 1.0f;
    Ray3D ray;
    ray.fOrigin = TVector3(-8.0f, 3.9f * u, 3.9f * v);
    ray.fDirection = TVector3(1.0f, 0.0f, 0.0f);
    TQXColorRGBA color(0.5f, 0.6f, 0.7f, 1.0f);
    gas->TraceRay(ray, ray, 4.0, 12.0, color, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    return color;
}

// Argument 0: the cube's shape; 1: the mesh's shape.
void BM_SmogShapePerPixel(benchmark::State& state) {
    MeshHost host;
    Smog* gas = new Smog;
    gas->fData.fShapeSource = state.range(0) == 1 ? 0 : 1;
    gas->fData.fMeshName.FromText("shape", 5);
    gas->ExtensionDataChanged();
    TracePixel(gas, 0);
    int32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TracePixel(gas, i));
        i = (i + 1) % (64 * 64);
    }
    state.counters["facets"] = state.range(0) == 1 ? host.fFacets : 0;
    gas->Release();
}

} // namespace

BENCHMARK(BM_SmogShapePerPixel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
