// The ray march: fixed steps through the unit cube with exponential absorption,
// a jittered first step, early termination, and compositing over the colour that
// arrives from behind.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/GasDensity.h"
#include "frame/QXException.h"
#include "frame/QXUtilities.h"
#include "gas/GasBase.h"

namespace {

// Steps between two cancel polls, minus one: 2^16 steps of the shortest length
// (2^-14) span 4 cube units, more than the cube's diagonal.
constexpr int32_t kAbortPollMask = 0xFFFF;

// Sums of samples near the float limit (a huge density without absorption) can
// overflow; the answer is held at the largest finite value instead.
TQXColorRGBA KeptFinite(TQXColorRGBA c) {
    constexpr float kMax = std::numeric_limits<float>::max();
    for (float* v : {&c.R, &c.G, &c.B, &c.A})
        *v = std::max(-kMax, std::min(*v, kMax));
    return c;
}

// The gas gathered along a segment (acc, of the given opacity) over the colour
// that arrives from behind it.
TQXColorRGBA Behind(TQXColorRGBA acc, float opacity, const TQXColorRGBA& color) {
    if (opacity < 1.0f) {
        const float w = 1.0f - opacity;
        acc.R = acc.R + w * color.R;
        acc.G = acc.G + w * color.G;
        acc.B = acc.B + w * color.B;
        acc.A = acc.A + w * color.A;
    } else {
        acc.A = 1.0f;
    }
    return KeptFinite(acc);
}

bool AbortRequested() {
    return gShellUtilities && gShellUtilities->IsAbortRequested();
}

} // namespace

QXCOMErr GasBase::TraceRay(const Ray3D&, const Ray3D& localRay, const double& tIn,
                           const double& tOut, TQXColorRGBA& color, TColorRGBLinearEffect* effect,
                           I3DExRaytracer*, I3DShInstance*, uint32_t, uint8_t, uint8_t,
                           uint8_t flag3) {
    const TVector3& O = localRay.fOrigin;
    const TVector3& V = localRay.fDirection;
    const float tin = static_cast<float>(tIn);
    const float tout = static_cast<float>(tOut);
    const TVector3 in(O.x + V.x * tin, O.y + V.y * tin, O.z + V.z * tin);
    const TVector3 out(O.x + V.x * tout, O.y + V.y * tout, O.z + V.z * tout);
    return GetVolumeAttenuation(in, out, color, effect, 1, flag3);
}

QXCOMErr GasBase::GetVolumeAttenuation(const TVector3& from, const TVector3& to,
                                       TQXColorRGBA& color, TColorRGBLinearEffect*, uint8_t,
                                       uint8_t) {
    BringUpToDate();
    if (fData.fShapeSource == 0) {
        // A mesh-shaped gas: where this ray crosses the mesh, kept with the ray.
        MeshCrossings crossings;
        MarchSegment(from, to, color, &crossings);
    } else {
        MarchSegment(from, to, color, nullptr);
    }
    return QX_S_OK;
}

bool GasBase::IsPreparedFor(const SceneStamp& stamp) const {
    // In this order: an edit flag first; then the stamp, whose sequence check makes
    // the last preparation's writes visible (its flags are cleared only after the
    // sequence turned odd); only then the modifier list, which it may have rebuilt.
    if (fNeedsModifierInit || fNeedsNoiseInit || fNeedsPreProcess) return false;
    if (stamp.fOverflow) return false;
    const uint32_t before = fPreparedSequence.load(std::memory_order_acquire);
    if (before & 1u) return false;
    bool same = fStampCount.load(std::memory_order_relaxed) == stamp.fCount;
    for (uint32_t i = 0; same && i < stamp.fCount; ++i)
        same = fStampWords[i].load(std::memory_order_relaxed) == stamp.fWords[i];
    std::atomic_thread_fence(std::memory_order_acquire);
    if (!same || fPreparedSequence.load(std::memory_order_relaxed) != before) return false;
    for (uint32_t i = 0; i < fModifiers.GetElemCount(); ++i)
        if (fModifiers[i]->NeedsPreProcess()) return false;
    return true;
}

void GasBase::BringUpToDate() {
    // The common path: nothing was edited and the scene answers as it did when the
    // grid and the shader references were made; no lock is taken, so rays of one
    // primitive run at the same time. The stamp is taken on every call, so a
    // changed light or shader still shows at the next ray.
    SceneStamp stamp;
    TakeSceneStamp(stamp);
    if (IsPreparedFor(stamp)) return;
    TQXCSGuard lock(fLock);
    PrepareLocked();
}

void GasBase::PrepareLocked() {
    // Another ray may have brought everything up to date while this one waited for
    // the lock: then nothing is written, since rays without the lock read it.
    SceneStamp stamp;
    TakeSceneStamp(stamp);
    if (IsPreparedFor(stamp)) return;

    // Odd while the state is rewritten; even again on every way out (a user abort
    // while the light grid is built included), with the stamp then invalid.
    struct Sequence {
        std::atomic<uint32_t>& fValue;
        explicit Sequence(std::atomic<uint32_t>& value) : fValue(value) {
            fValue.fetch_add(1, std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_release);
        }
        ~Sequence() { fValue.fetch_add(1, std::memory_order_release); }
    } sequence(fPreparedSequence);
    fStampCount.store(0xFFFFFFFFu, std::memory_order_relaxed);

    if (fNeedsModifierInit) InitModifiers();
    if (fNeedsNoiseInit) {
        fNeedsNoiseInit = false;
        fNoise.fSeed = TruncToInt32(fData.fSeed);
        fNoise.fReady = false;
        fNoise.InitGradientTab();
    }
    if (fNeedsPreProcess) PreProcess();
    // Modifiers recompute their derived values lazily in DeformPoint; one call here
    // does it under the lock, before rays deform points without it.
    for (uint32_t i = 0; i < fModifiers.GetElemCount(); ++i) {
        if (!fModifiers[i]->NeedsPreProcess()) continue;
        TVector3 image;
        fModifiers[i]->DeformPoint(TVector3(0.0f, 0.0f, 0.0f), image);
    }
    CheckShadowTable();
    GetMasterShader();
    fPrimitiveSize.Init(fData.fSize);

    // The stamp of what the state now stands for: the scene as the checks just saw it.
    SceneStamp now;
    TakeSceneStamp(now);
    if (now.fOverflow) return; // too many lights to record: every ray checks under the lock
    for (uint32_t i = 0; i < now.fCount; ++i)
        fStampWords[i].store(now.fWords[i], std::memory_order_relaxed);
    fStampCount.store(now.fCount, std::memory_order_relaxed);
}

namespace {

// What the march gathered along the last segment this thread marched without
// scene shaders through a cube-shaped primitive, and what it depended on: the
// primitive (its serial number, never reused), the state it was prepared in (the
// preparation's sequence number) and the segment's ends, bit for bit. The march
// reads nothing else, so the same segment of the same primitive gathers the same
// again; the renderer asks for each segment twice in a row when it measures the
// coverage over a transparent background (the colour arriving from behind
// differs, what the gas gathers does not). Plain data: nothing to destroy when
// a thread ends or the module is unloaded.
struct LastSegment {
    uint64_t fSerial = 0; // 0: none yet
    uint32_t fSequence = 0;
    uint32_t fEnds[6] = {};
    GasBase::Gathered fGathered;
};
thread_local LastSegment tLastSegment;

void SegmentEnds(const TVector3& from, const TVector3& to, uint32_t (&ends)[6]) {
    const float values[6] = {from.x, from.y, from.z, to.x, to.y, to.z};
    std::memcpy(ends, values, sizeof ends);
}

std::atomic<uint64_t> gLastSerial{0};

} // namespace

uint64_t GasBase::NewSerial() {
    return gLastSerial.fetch_add(1, std::memory_order_relaxed) + 1;
}

void GasBase::MarchSegment(const TVector3& from, const TVector3& to, TQXColorRGBA& color,
                           MeshCrossings* crossings) {
    const bool batched = fDensityBatch && !fDensityShader && !fColorShader;
    // A mesh's answers are not part of the prepared state: mesh-shaped gas is
    // always marched. So is a segment marched while a preparation runs.
    const uint32_t sequence = fPreparedSequence.load(std::memory_order_acquire);
    const bool reusable = batched && !crossings && (sequence & 1u) == 0;
    uint32_t ends[6];
    SegmentEnds(from, to, ends);
    LastSegment& last = tLastSegment;
    Gathered gathered;
    if (reusable && last.fSerial == fSerial && last.fSequence == sequence &&
        std::memcmp(last.fEnds, ends, sizeof ends) == 0) {
        gathered = last.fGathered;
    } else {
        gathered = Gather(from, to, crossings, batched);
        if (reusable) {
            last.fSerial = fSerial;
            last.fSequence = sequence;
            std::memcpy(last.fEnds, ends, sizeof ends);
            last.fGathered = gathered;
        }
    }
    const TQXColorRGBA& acc = gathered.fAcc;
    color = gathered.fFinished ? Behind(acc, gathered.fOpacity, color)
                               : KeptFinite(TQXColorRGBA(acc.R, acc.G, acc.B, 1.0f));
}

GasBase::Gathered GasBase::Gather(const TVector3& from, const TVector3& to,
                                  MeshCrossings* crossings, bool batched) {
    // Every ray's scratch state lives here, on the marching thread's stack.
    GasRayState ray = NewRayState();

    // The segment in cube space.
    const float e = fPrimitiveSize.fInvExtent;
    const float k = e + e;
    const TVector3 P0(k * from.x, k * from.y, k * from.z);
    const TVector3 D(k * to.x - P0.x, k * to.y - P0.y, k * to.z - P0.z);
    TVector3 U;
    const float L = D.Normalize(U);

    const float h = GetStepLength();
    TQXColorRGBA acc = TQXColorRGBA::kBlackNoAlpha;
    float opacity = 0.0f;
    float depth = 0.0f;

    if (crossings) {
        const bool crossed = fFacets.RecordHits(P0, U, *crossings);
        fFacets.Offer(*crossings);
        ray.fCrossings = crossings;
        // A ray that crosses no facet has no gas anywhere along it: every sample's
        // density is 0 and adds nothing. Without scene shaders (which are still asked
        // at every sample) there is nothing to march.
        if (!crossed && batched) return Gathered{acc, opacity, true};
    }

    float n = L / h;
    TVector3 X = P0;

    // A jittered first step of noise-varying length breaks up banding.
    bool lead = false;
    TVector3 leadPoint;
    float f = 0.0f;
    if (fData.fJitter > 0.0f) {
        const float j = fNoise.GetValueLinear(X * 1000.0f);
        f = (j * fData.fJitter + 1.0f) * h;
        if (f < 0.0f) f = 0.0f;
        // Compared with the step count, not the length.
        if (!(f < n)) f = n;
        const float g = static_cast<float>(static_cast<double>(f) * 0.5);
        X = X + U * g;
        leadPoint = X;
        lead = true;
        X = X + U * g;
        n = (L - f) / h;
    }

    const TVector3 S = U * h;
    X = X + S * 0.5f;
    const int32_t m = TruncToInt32(n);
    // The rest of a step after the last whole one, taken as one sample of its length.
    const float r = n - static_cast<float>(m);
    const bool tail = r > kNegligible;
    const float d =
        tail ? static_cast<float>(static_cast<double>(h) * 0.5 * static_cast<double>(r)) : 0.0f;

    const bool finished =
        batched
            ? MarchAllBatched(lead, leadPoint, f, X, S, m, U, tail, d, h, opacity, depth, acc, ray)
            : MarchOneByOne(lead, leadPoint, f, X, S, m, U, tail, d, h, opacity, depth, acc, ray);
    return Gathered{acc, opacity, finished};
}

bool GasBase::MarchOneByOne(bool lead, const TVector3& leadPoint, float leadLength, TVector3& X,
                            const TVector3& S, int32_t m, const TVector3& U, bool tail,
                            float halfTail, float h, float& opacity, float& depth,
                            TQXColorRGBA& acc, GasRayState& ray) {
    if (lead) IncrementColorAndOpacity(leadPoint, leadLength, opacity, depth, acc, ray);
    const bool finished = MarchSamples(X, S, m, ray, [&](int32_t i, const TVector3& x, float rho) {
        // Only a segment longer than any path through the cube reaches this many
        // steps; the host's cancel is honoured there without a call per ray.
        if ((i & kAbortPollMask) == kAbortPollMask && AbortRequested())
            throw TQXException(QX_E_USERABORT, nullptr, 0);
        AddSample(x, rho, h, opacity, depth, acc, ray);
        return static_cast<double>(opacity) < 0.99;
    });
    if (!finished) return false;
    if (tail) {
        X = X + U * halfTail;
        IncrementColorAndOpacity(X, halfTail + halfTail, opacity, depth, acc, ray);
    }
    return true;
}

bool GasBase::MarchAllBatched(bool lead, const TVector3& leadPoint, float leadLength, TVector3& X,
                              const TVector3& S, int32_t m, const TVector3& U, bool tail,
                              float halfTail, float h, float& opacity, float& depth,
                              TQXColorRGBA& acc, GasRayState& ray) {
    // The same samples in the same order as one by one (the jittered one, the
    // steps, the rest), their densities taken kDensityBatch at a time across all
    // of them: densities do not depend on the order they are taken in. At most
    // one batch is taken in vain when the gas turns opaque.
    int32_t next = 0; // the next step's index
    for (;;) {
        // A batch holds the jittered sample (first), steps from index next, and the
        // rest of a step (last); only steps are polled and stop the march.
        TVector3 P[kDensityBatch];
        float length[kDensityBatch];
        int32_t count = 0;
        if (lead) {
            P[count] = leadPoint;
            length[count++] = leadLength;
            lead = false;
        }
        const int32_t firstStep = count, firstIndex = next;
        for (; count < kDensityBatch && next < m; ++count, ++next) {
            P[count] = X;
            length[count] = h;
            X = next + 1 < m ? X + S : X + S * 0.5f;
        }
        const int32_t endStep = count;
        if (count < kDensityBatch && tail) {
            X = X + U * halfTail;
            P[count] = X;
            length[count++] = halfTail + halfTail;
            tail = false;
        }
        if (count == 0) return true;
        float rho[kDensityBatch], ramp[kDensityBatch];
        if (count > 1) {
            fDensityBatch(*this, P, count, rho, ramp, ray);
        } else {
            rho[0] = GetLocalDensity(P[0], ray);
            ramp[0] = ray.fLastRamp;
        }
        const auto add = [&](int32_t j) {
            ray.fLastRamp = ramp[j];
            AddSample(P[j], rho[j], length[j], opacity, depth, acc, ray);
        };
        if (firstStep > 0) add(0);
        for (int32_t j = firstStep, i = firstIndex; j < endStep; ++j, ++i) {
            // Only a segment longer than any path through the cube reaches this many
            // steps; the host's cancel is honoured there without a call per ray.
            if ((i & kAbortPollMask) == kAbortPollMask && AbortRequested())
                throw TQXException(QX_E_USERABORT, nullptr, 0);
            add(j);
            if (!(static_cast<double>(opacity) < 0.99)) return false;
        }
        if (endStep < count) add(endStep);
    }
}

void GasBase::IncrementColorAndOpacity(const TVector3& x, float length, float& opacity,
                                       float& depth, TQXColorRGBA& acc, GasRayState& ray) {
    AddSample(x, GetLocalDensity(x, ray), length, opacity, depth, acc, ray);
}

// Inlined into the marches: taken for every sample.
__attribute__((always_inline)) inline void GasBase::AddSample(const TVector3& x, float rho,
                                                              float length, float& opacity,
                                                              float& depth, TQXColorRGBA& acc,
                                                              GasRayState& ray) {
    float a = (length * fDensityFactor) * rho;
    // A gradient colour is only a lookup: a sample too thin to add anything skips it.
    // A scene shader is still asked, as it was for every sample.
    if (!(a > kNegligible) && fData.fColorSource != 0) return;
    // Without a colour shader the sample colour stays black, like every local colour here.
    TQXColorRGBA col = TQXColorRGBA::kBlackNoAlpha;
    GetGasColor(col, rho, x, ray);
    if (!(a > kNegligible)) return;
    // An infinite sample depth makes the opacity 1 and its weight 0 × ∞ = NaN,
    // and an infinite total times a zero absorption is NaN too; the largest
    // finite depth gives the same opacity without either.
    constexpr float kMaxDepth = std::numeric_limits<float>::max();
    a = std::min(a, kMaxDepth);
    depth = std::min(depth + a, kMaxDepth);
    const float exponent = depth * -fAbsorption;
    opacity = static_cast<float>(1.0 - std::exp(static_cast<double>(exponent)));

    const float w = (1.0f - opacity) * a;
    acc.A = acc.A + w;
    if (!fShadingOn) {
        acc.R = acc.R + w * col.R;
        acc.G = acc.G + w * col.G;
        acc.B = acc.B + w * col.B;
        return;
    }

    // The light from the grid, pulled towards full where shading is weak; the
    // shadowed share takes the shadow gradient's colour.
    const float I = InterpolateIntensity(x);
    float s = (rho - 1.0f) * fData.fShadingDensityInfluence + 1.0f;
    s = ClampUnit(s);
    const float lit = (I - 1.0f) * (s * fData.fShadingAmount) + 1.0f;
    const float shadow = 1.0f - lit;
    TQXColorRGBA sh = TQXColorRGBA::kBlackNoAlpha;
    fData.fShadowGradient.GetColor(shadow, sh);
    acc.R = acc.R + ((lit * w) * col.R + (w * shadow) * sh.R);
    acc.G = acc.G + ((lit * w) * col.G + (w * shadow) * sh.G);
    acc.B = acc.B + ((lit * w) * col.B + (w * shadow) * sh.B);
}

void GasBase::GetGasColor(TQXColorRGBA& out, float density, const TVector3&, GasRayState& ray) {
    if (fData.fColorSource != 0) {
        const float ramp = ray.fLastRamp;
        float t = density * fColorByDensityWeight + ramp * fColorByRampWeight +
                  density * ramp * fColorByProductWeight;
        t = ClampUnit(t);
        fData.fColorGradient.GetColor(t, out);
        return;
    }
    if (fColorShader) {
        bool fullArea = false;
        fColorShader->GetColor(out, fullArea, ray.fShadingIn);
    }
}
