// Lighting: light records from the scene or the primitive's own direction, the
// self-shadow light grid, and the scene's master shaders.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "common/GasDensity.h"
#include "common/GasHost.h"
#include "frame/QXCriticalSection.h"
#include "frame/QXException.h"
#include "frame/QXString.h"
#include "frame/QXUtilities.h"
#include "gas/GasBase.h"

namespace {

const TVector3 kOrigin(0.0f, 0.0f, 0.0f);

// Optical depth at most: finite, so that a zero absorption times it stays 0.
constexpr float kMaxDepth = std::numeric_limits<float>::max();

// The scene, released when it goes out of scope.
class TSceneRef {
public:
    TSceneRef() { GetScene(&fScene); }
    ~TSceneRef() {
        if (fScene) fScene->Release();
    }
    TSceneRef(const TSceneRef&) = delete;
    TSceneRef& operator=(const TSceneRef&) = delete;
    I3DShScene* operator->() const { return fScene; }
    explicit operator bool() const { return fScene != nullptr; }

private:
    I3DShScene* fScene = nullptr;
};

bool IsKindOne(I3DShLight* light) {
    LightDescription description;
    light->GetDescription(description);
    return description.fKind == 1;
}

// 1 − exp(−absorption × depth): the product in float, the exponential in double.
inline float Opacity(float absorption, float depth) {
    const float exponent = -absorption * depth;
    return static_cast<float>(1.0 - std::exp(static_cast<double>(exponent)));
}

// Threads for the light grid: as many as the host allows the module (none
// allowed counts as one), at most one per row of a plane.
uint32_t GridThreadCount(uint32_t rows) {
    const int32_t allowed = QXGetProcessorCount();
    uint32_t threads = allowed > 1 ? static_cast<uint32_t>(allowed) : 1u;
    threads = std::min(threads, 64u);
    return std::max(1u, std::min(threads, rows));
}

// Runs work(row) for rows 0 … rows − 1 on `threads` threads (the calling thread
// one of them), rows handed out one at a time. work answers false to stop every
// thread early; an exception on any thread stops them all and is rethrown here.
template <class Work> bool ForEachRow(uint32_t rows, uint32_t threads, Work work) {
    std::atomic<uint32_t> next{0};
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    auto run = [&]() {
        try {
            for (uint32_t row = next++; row < rows && !stop.load(std::memory_order_relaxed);
                 row = next++) {
                if (!work(row)) stop = true;
            }
        } catch (...) {
            // The first failure is kept; the flag makes its write visible at the join.
            if (!failed.exchange(true)) failure = std::current_exception();
            stop = true;
        }
    };
    std::vector<std::thread> helpers;
    for (uint32_t t = 1; t < threads; ++t)
        helpers.emplace_back(run);
    run();
    for (std::thread& helper : helpers)
        helper.join();
    if (failure) std::rethrow_exception(failure);
    return !stop.load();
}

// The host is asked about a cancel once before each grid point, whichever thread
// takes it, one question at a time; once it said yes nobody asks again. So the
// host sees exactly the questions of a build on one thread.
struct CancelPoll {
    std::mutex fMutex;
    bool fCancelled = false;
};

bool CancelRequested(CancelPoll& poll) {
    std::lock_guard<std::mutex> lock(poll.fMutex);
    if (!poll.fCancelled && gShellUtilities && gShellUtilities->IsAbortRequested())
        poll.fCancelled = true;
    return poll.fCancelled;
}

// Whether Opacity(absorption, depth) >= 1 without the exponential where the
// answer is certain: the float opacity is 1 exactly when exp(exponent) <= 2^-25,
// that is for exponents up to ln 2^-25 = -17.3286795…; only exponents within
// 0.002 of that bound take the exponential (far beyond any rounding of exp).
inline bool IsOpaque(float absorption, float depth) {
    const float exponent = -absorption * depth;
    if (exponent < -17.33f) return true;
    if (exponent > -17.327f) return false;
    return Opacity(absorption, depth) >= 1.0f; // NaN included: not opaque
}

} // namespace

void FillInLightInfoArray(TQXClassArray<LightInfo>& lights) {
    lights.SetElemCount(0);
    TSceneRef scene;
    // Without a current scene there is no light to record.
    if (!scene) return;
    const int32_t count = scene->GetLightCount();
    for (int32_t i = 0; i < count; ++i) {
        TQXCountedPtr<I3DShLight> light;
        scene->GetLight(light.GetOutPtr(), i);
        if (!light || !IsKindOne(light.Get())) continue;
        LightInfo* info = lights.AddElem();
        info->fEnabled = true;
        info->fPosition = kOrigin;
        // Every light acts as a parallel light: its direction and colour at the origin.
        TVector3 towardsLight;
        float distance = 0.0f;
        light->GetDirectionAt(kOrigin, towardsLight, distance);
        info->fDirection = -towardsLight;
        float factor = 0.0f;
        light->GetColorAt(kOrigin, towardsLight, info->fColor, factor, distance);
    }
}

float GasBase::GetLightIntensity(const TVector3& p, const LightInfo& light) {
    if (!light.fEnabled) return 0.0f;

    // Where the half-line from p towards the light leaves the cube: the x face, else
    // the y face, else the z face. A light without direction is never blocked.
    const TVector3& d = light.fDirection;
    const TVector3 towards = p - d;
    TVector3 exit = p;
    const auto inside = [](float c) { return !(c < -1.0f) && c <= 1.0f; };
    TVector3 hit;
    const TVector3 corner(1.0f, 1.0f, 1.0f), opposite(-1.0f, -1.0f, -1.0f);
    if (IntersectHalfLinePlane(p, towards, d.x < 0.0f ? corner : opposite, TVector3(1, 0, 0),
                               hit) &&
        inside(hit.y) && inside(hit.z)) {
        exit = hit;
    } else if (IntersectHalfLinePlane(p, towards, d.y < 0.0f ? corner : opposite, TVector3(0, 1, 0),
                                      hit) &&
               inside(hit.x) && inside(hit.z)) {
        exit = hit;
    } else {
        IntersectHalfLinePlane(p, towards, d.z < 0.0f ? corner : opposite, TVector3(0, 0, 1), exit);
    }

    // March from p to the exit, accumulating optical depth.
    const TVector3 v = exit - p;
    TVector3 u;
    const float L = v.Normalize(u);
    const float h = GetStepLength();
    const TVector3 S = u * h;
    const float n = L / h;
    TVector3 X = p + S * 0.5f;
    const int32_t m = TruncToInt32(n);
    float T = 0.0f;
    bool absorbed = false; // whether any sample added depth
    GasRayState ray = NewRayState();
    const bool through = MarchSamples(X, S, m, ray, [&](int32_t, const TVector3&, float rho) {
        const float a = rho * (h * fDensityFactor);
        if (a > kNegligible) {
            // Kept finite: an infinite depth times a zero absorption would be NaN.
            T = std::min(T + std::min(a, kMaxDepth), kMaxDepth);
            absorbed = true;
            if (IsOpaque(fAbsorption, T)) return false;
        }
        return true;
    });
    if (!through) return 0.0f;
    // The opacity of the last depth, as each sample would have left it.
    float O = absorbed ? Opacity(fAbsorption, T) : 0.0f;
    const float r = n - static_cast<float>(m);
    if (r > kNegligible) {
        const float dr = static_cast<float>(static_cast<double>(h) * 0.5 * static_cast<double>(r));
        X = X + u * dr;
        // Like every sample of the loop, this one adds no negative depth (a negative
        // density would amplify the light exponentially, to infinity) and empty gas
        // adds nothing, also when an extreme density factor is infinite (infinity
        // times zero would put NaN in the grid).
        const float rho = GetLocalDensity(X, ray);
        const float a = rho != 0.0f ? rho * ((2.0f * fDensityFactor) * dr) : 0.0f;
        O = Opacity(fAbsorption, a > 0.0f ? std::min(T + std::min(a, kMaxDepth), kMaxDepth) : T);
    }
    const float Y = 0.1f * light.fColor.R + 0.6f * light.fColor.G + 0.3f * light.fColor.B;
    return Y * (1.0f - O);
}

void GasBase::Abandon() {
    // The grid is part-built and the lights it stands for are already recorded:
    // without a new preparation the next ray would read it (or, when the build
    // began in the preparation, march without self-shadowing). A user abort
    // is not an edit, so the whole preparation runs again on the next ray.
    fNeedsPreProcess = true;
    throw TQXException(QX_E_USERABORT, nullptr, 0);
}

void GasBase::InitSelfShadowTable() {
    // Resources and progress display end on every path, the abort included.
    struct Session {
        int32_t fToken = 0;
        bool fResources = false;
        IQXUnknown* fProgress = nullptr;
        ~Session() {
            if (fProgress) {
                gShellUtilities->EndProgress(fProgress);
                fProgress->Release();
            }
            if (fResources) gResourceUtilities->EndComponentResources(fToken);
        }
    } session;

    TQXString255 title;
    if (gResourceUtilities) {
        gResourceUtilities->BeginComponentResources(kGasResourceKind, kGasResourceID,
                                                    &session.fToken);
        session.fResources = true;
        gResourceUtilities->GetIndexedString(title, kGasStringList, 2);
    }
    if (gShellUtilities) gShellUtilities->CreateProgress(title, &session.fProgress, 100.0f);

    const float N = fShadowGridSize;
    const float increment = 100.0f / N;
    const float k = 1.0f / (N - 1.0f);
    const uint32_t count = static_cast<uint32_t>(TruncToInt32(N));
    fGridComplete = fShadowGrid.SetElemCount(count);
    if (!fGridComplete) return;

    // A mesh-shaped gas sees the crossings of one ray, chosen among those marched
    // since the last build independently of the order the threads marched them.
    if (fData.fShapeSource == 0) fFacets.TakeGridRay();

    // The grid points are independent: the rows of each plane are shared among the
    // threads the host allows, with exactly the values one thread computes (the
    // mesh's crossings are only read while the grid is built).
    const uint32_t threads = GridThreadCount(count);
    // Modifiers recompute their derived values lazily in their first DeformPoint;
    // one call here does it before the threads deform points at the same time.
    for (uint32_t i = 0; i < fModifiers.GetElemCount(); ++i) {
        if (!fModifiers[i]->NeedsPreProcess()) continue;
        TVector3 image;
        fModifiers[i]->DeformPoint(TVector3(0.0f, 0.0f, 0.0f), image);
    }
    CancelPoll poll;
    for (uint32_t z = 0; N > static_cast<float>(z); ++z) {
        Plane& plane = fShadowGrid[z];
        if (!plane.fLines.SetElemCount(count)) fGridComplete = false;
        for (uint32_t y = 0; fGridComplete && N > static_cast<float>(y); ++y) {
            if (!plane.fLines[y].fValues.SetElemCount(count)) fGridComplete = false;
        }
        if (!fGridComplete) return;

        const float zc = static_cast<float>(2 * z) * k - 1.0f;
        const bool finished = ForEachRow(count, threads, [&](uint32_t y) {
            Line& line = plane.fLines[y];
            const float yc = static_cast<float>(2 * y) * k - 1.0f;
            for (uint32_t x = 0; N > static_cast<float>(x); ++x) {
                // One point can take a long march at high quality; a plane can take
                // minutes, so cancel is honoured point by point.
                if (CancelRequested(poll)) return false;
                const TVector3 point(static_cast<float>(2 * x) * k - 1.0f, yc, zc);
                float sum = 0.0f;
                for (uint32_t l = 0; l < fLights.GetElemCount(); ++l)
                    sum += GetLightIntensity(point, fLights[l]);
                line.fValues[x] = sum;
            }
            return true;
        });
        if (!finished) Abandon();

        if (gShellThreadUtilities) gShellThreadUtilities->YieldProcessing(15);
        if (gShellUtilities) {
            gShellUtilities->AdvanceProgress(session.fProgress, increment);
            if (gShellUtilities->IsAbortRequested()) Abandon();
        }
    }
}

void GasBase::CheckShadowTable() {
    if (fData.fShadingMode != kShadingSceneLights) return;
    TSceneRef scene;
    // Without a current scene the lights in use stay as they are.
    if (!scene) return;

    bool changed = false;
    uint32_t j = 0;
    const int32_t count = scene->GetLightCount();
    for (int32_t i = 0; i < count && !changed; ++i) {
        TQXCountedPtr<I3DShLight> light;
        scene->GetLight(light.GetOutPtr(), i);
        if (!light || !IsKindOne(light.Get())) continue;
        if (j >= fLights.GetElemCount()) {
            changed = true; // a light was added
            continue;
        }
        const LightInfo& known = fLights[j++];
        TVector3 towardsLight;
        float distance = 0.0f;
        light->GetDirectionAt(kOrigin, towardsLight, distance);
        const TVector3 direction = -towardsLight;
        if (direction.x != known.fDirection.x || direction.y != known.fDirection.y ||
            direction.z != known.fDirection.z)
            changed = true;
        TQXColorRGBA color;
        float factor = 0.0f;
        light->GetColorAt(kOrigin, towardsLight, color, factor, distance);
        if (color.R != known.fColor.R || color.G != known.fColor.G || color.B != known.fColor.B)
            changed = true;
    }
    if (!changed && j < fLights.GetElemCount()) changed = true; // a light is gone

    if (changed) {
        FillInLightInfoArray(fLights);
        InitSelfShadowTable();
        // A grid that could not be sized is never read.
        if (!fGridComplete) fShadingOn = false;
    }
}

void GasBase::GetMasterShader() {
    if (fData.fDensitySource != 0 && fData.fColorSource != 0) {
        fDensityShader.Clear();
        fDensityMasterShader.Clear();
        fColorShader.Clear();
        fColorMasterShader.Clear();
        return;
    }
    TSceneRef scene;
    // The references are replaced only when the scene answers differently, so that
    // rays running without the lock never see them rewritten for nothing.
    const auto lookUp = [&scene](int32_t source, const TQXString& name,
                                 TQXCountedPtr<I3DShMasterShader>& master,
                                 TQXCountedPtr<I3DShShader>& shader) {
        if (source != 0 || name.GetByteLength() == 0) {
            shader.Clear();
            master.Clear();
            return;
        }
        // Without a current scene nothing is found, and the references stay as they are.
        if (!scene) return;
        TQXCountedPtr<I3DShMasterShader> foundMaster;
        TQXCountedPtr<I3DShShader> foundShader;
        scene->GetMasterShaderByName(foundMaster.GetOutPtr(), name);
        if (foundMaster) foundMaster->GetShader(foundShader.GetOutPtr());
        if (foundMaster.Get() != master.Get()) master = foundMaster;
        // A name that finds nothing leaves the shader as it was.
        if (foundMaster && foundShader.Get() != shader.Get()) shader = foundShader;
    };
    lookUp(fData.fDensitySource, fData.fDensityShaderName, fDensityMasterShader, fDensityShader);
    lookUp(fData.fColorSource, fData.fColorShaderName, fColorMasterShader, fColorShader);
}

void SceneStamp::AddFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Add(bits);
}

void SceneStamp::AddPointer(const void* pointer) {
    const uint64_t bits = reinterpret_cast<uintptr_t>(pointer);
    Add(static_cast<uint32_t>(bits));
    Add(static_cast<uint32_t>(bits >> 32));
}

void GasBase::TakeSceneStamp(SceneStamp& stamp) const {
    // The size and the modes decide which answers matter; they are part of the stamp
    // so that a value written without a change notice still shows.
    stamp.AddFloat(fData.fSize);
    stamp.Add(static_cast<uint32_t>(fData.fShadingMode));
    stamp.Add(static_cast<uint32_t>(fData.fDensitySource));
    stamp.Add(static_cast<uint32_t>(fData.fColorSource));
    const bool lights = fData.fShadingMode == kShadingSceneLights;
    const bool shaders = fData.fDensitySource == 0 || fData.fColorSource == 0;
    if (!lights && !shaders) return;
    TSceneRef scene;
    stamp.Add(scene ? 1u : 0u);
    if (!scene) return;

    // The kind-1 lights' directions and colours, as CheckShadowTable compares them.
    if (lights) {
        const int32_t count = scene->GetLightCount();
        for (int32_t i = 0; i < count && !stamp.fOverflow; ++i) {
            TQXCountedPtr<I3DShLight> light;
            scene->GetLight(light.GetOutPtr(), i);
            if (!light || !IsKindOne(light.Get())) continue;
            TVector3 towardsLight;
            float distance = 0.0f;
            light->GetDirectionAt(kOrigin, towardsLight, distance);
            TQXColorRGBA color;
            float factor = 0.0f;
            light->GetColorAt(kOrigin, towardsLight, color, factor, distance);
            stamp.AddFloat(towardsLight.x);
            stamp.AddFloat(towardsLight.y);
            stamp.AddFloat(towardsLight.z);
            stamp.AddFloat(color.R);
            stamp.AddFloat(color.G);
            stamp.AddFloat(color.B);
        }
        stamp.Add(0xFFFFFFFFu); // end of the lights
    }

    // The master shaders the names find and the shaders they hand out.
    const auto addShader = [&scene, &stamp](int32_t source, const TQXString& name) {
        if (source != 0 || name.GetByteLength() == 0) return;
        TQXCountedPtr<I3DShMasterShader> master;
        TQXCountedPtr<I3DShShader> shader;
        scene->GetMasterShaderByName(master.GetOutPtr(), name);
        if (master) master->GetShader(shader.GetOutPtr());
        stamp.AddPointer(master.Get());
        stamp.AddPointer(shader.Get());
    };
    addShader(fData.fDensitySource, fData.fDensityShaderName);
    addShader(fData.fColorSource, fData.fColorShaderName);
}
