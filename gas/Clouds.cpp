#include "gas/Clouds.h"

#include <algorithm>
#include <cmath>

#include "common/GasDensity.h"
#include "common/GasHost.h"
#include "frame/QXMath.h"
#include "frame/QXUtilities.h"
#include "gas/GasPresets.h"

namespace {
constexpr double kE = 2.718281828459045;

inline float Fraction(float u) {
    return u - std::floor(u);
}

inline TVector3 Diagonal(float v) {
    return TVector3(v, v, v);
}

// A set-up loop over the spheres asks the host about a cancel once every this many
// steps: a huge count must stop promptly, an ordinary one never asks.
constexpr uint64_t kCancelPollSteps = uint64_t(1) << 16;

inline bool CancelDue(uint64_t step) {
    return step % kCancelPollSteps == kCancelPollSteps - 1 && gShellUtilities &&
           gShellUtilities->IsAbortRequested();
}
} // namespace

Clouds::Clouds() {
    fDensityBatch = &TwoStepDensities<Clouds>;
    fData.fDensitySource = kDensitySourcePlasma;
    GetNoiseName(kDensitySourcePlasma, fData.fDensityShaderName);
    CopyGradientPreset(1, fData.fColorGradient);
    SetDensityPreset(kDensityPresetSolidSphere);
    fData.fTransparency = 1.5f;
    fData.fShadingMode = kShadingSceneLights;
}

void Clouds::CustomPreProcess() {
    if (fNeedsSphereSeed) {
        fSphereNoise.fSeed = fSphereSeed;
        fSphereNoise.fReady = false;
        fSphereNoise.InitGradientTab();
        fNeedsSphereSeed = false;
    }

    const float t = fBlend;
    fGasWeight = 1.0f - t;
    fQuadGasWeight = (2.0f * t - 3.0f) * t + 1.0f;
    fQuadSphereWeight = (2.0f * t - 1.0f) * t;
    fQuadProductWeight = (-4.0f * t + 4.0f) * t;
    const float delta = t - fGasWeight;
    fMixSphereWeight = static_cast<float>(static_cast<double>(delta) * 0.5 + 1.0);
    fMixGasWeight = static_cast<float>(static_cast<double>(delta) * -0.5 + 1.0);

    // A negative count is treated as no sphere at all.
    const int32_t count = std::max(fSphereCount, int32_t(0));
    if (!fSpheres.SetElemCount(static_cast<uint32_t>(count))) fSpheres.SetElemCount(0);
    const uint32_t made = fSpheres.GetElemCount();

    // More spheres are each smaller: S = 1 − Σ 1/k² for k = 2 … count.
    float S = 1.0f;
    // k is 64-bit: k <= count must end at the largest int32_t count too.
    for (int64_t k = 2; k <= count; ++k) {
        if (CancelDue(static_cast<uint64_t>(k))) Abandon();
        const float kk = static_cast<float>(k) * static_cast<float>(k);
        S = static_cast<float>(static_cast<double>(S) - 1.0 / static_cast<double>(kk));
    }
    const float P = 1.0f - S;
    const float w = S * fSoftness;
    fFalloffSquared = w * w;

    // Each sphere's direction, distance and core size come from the sphere noise
    // along the diagonal, at positions spread by irrational factors.
    for (uint32_t i = 0; i < made; ++i) {
        if (CancelDue(i)) Abandon();
        const double a = static_cast<double>(static_cast<float>(i) + 0.5f);
        const float alpha = fSphereNoise.GetValueLinear(Diagonal(static_cast<float>(kPi * a)));
        const float beta =
            fSphereNoise.GetValueLinear(Diagonal(static_cast<float>(6.28318530717959 * a)));
        const float gamma =
            fSphereNoise.GetValueLinear(Diagonal(static_cast<float>(1.5707963267948966 * a)));
        TVector3 direction(alpha, beta, gamma);
        direction.Normalize(0.0f);

        const float raw =
            fSphereNoise.GetValueLinear(Diagonal(static_cast<float>(kE * a))) * 0.5f + 0.5f;
        const float u = Fraction(static_cast<float>(static_cast<double>(raw) * kPi));

        const double b = static_cast<double>(static_cast<float>(i) - 0.5f);
        const float raw2 =
            fSphereNoise.GetValueLinear(Diagonal(static_cast<float>(kPi * b))) * 0.5f + 0.5f;
        const float u2 = Fraction(static_cast<float>(static_cast<double>(raw2) * kE));

        Sphere& sphere = fSpheres[i];
        sphere.fCenter = direction * (u * P);
        sphere.fRadius = ((1.0f - fSoftness) * u2) * S;
        sphere.fWidth = w;
    }
}

float Clouds::SphereNoise(const TVector3& q) {
    return 0.5f * fSphereNoise.GetValueSmooth(q + fNoiseTransform.fTranslation);
}

void Clouds::PrepareSamples(const TVector3 (&q)[kDensityBatch], int32_t count,
                            DensitySample (&samples)[kDensityBatch], const GasRayState& ray) {
    static_assert(kDensityBatch == 8, "the sphere noise takes eight points at once");
    PrepareDensityRampOffs(q, count, samples, ray);
    if (fData.fShapeSource == 0) return; // no spheres
    TVector3 n[8];
    for (int32_t i = 0; i < 8; ++i)
        n[i] = q[i < count ? i : 0] + fNoiseTransform.fTranslation;
    float v[8];
    fSphereNoise.GetValueSmooth8(n, v);
    for (int32_t i = 0; i < count; ++i) {
        samples[i].fPrepared = true;
        samples[i].fPreparedValue = 0.5f * v[i];
    }
}

float Clouds::SpheresDensity(const TVector3& q) {
    if (fData.fShapeSource == 0) return 1.0f;
    return SpheresDensity(q, SphereNoise(q));
}

float Clouds::SpheresDensity(const TVector3& q, float v) {
    if (fData.fShapeSource == 0) return 1.0f;
    float R = 1.0f; // running product of the spheres' complements
    for (uint32_t i = 0; i < fSpheres.GetElemCount(); ++i) {
        const Sphere& sphere = fSpheres[i];
        const float dx = sphere.fCenter.x - q.x;
        const float dy = sphere.fCenter.y - q.y;
        const float dz = sphere.fCenter.z - q.z;
        const double squared = static_cast<double>(dx) * dx + static_cast<double>(dy) * dy +
                               static_cast<double>(dz) * dz;
        // Beyond the sphere's reach, v + distance ≥ its outer edge: d (rounded from
        // that sum) is then no nearer, and the sphere leaves R as it is. Told from the
        // squares, with a margin far above their rounding, without the square root.
        const float outer = std::max(sphere.fRadius, sphere.fWidth + sphere.fRadius);
        const double gap = static_cast<double>(outer) - static_cast<double>(v);
        if (gap <= 0.0 || squared >= gap * gap * (1.0 + 1e-9)) continue;
        const double distance = std::sqrt(squared);
        const float d = static_cast<float>(static_cast<double>(v) + distance);
        if (sphere.fRadius > d) return 1.0f;
        if (sphere.fWidth + sphere.fRadius > d) {
            const float shell = d - sphere.fRadius;
            R = R * (1.0f - DensityBlender(shell * shell, fFalloffSquared));
        }
        if (R < kNegligible) return 1.0f;
    }
    return (1.0f - R) * fSphereStrength;
}

// The spheres' density with the batch's sphere noise when it was taken.
float Clouds::SpheresOf(const TVector3& q, const DensitySample& sample) {
    return sample.fPrepared ? SpheresDensity(q, sample.fPreparedValue) : SpheresDensity(q);
}

void Clouds::BeginDensity(const TVector3&, const TVector3& q, DensitySample& sample,
                          GasRayState& ray) {
    const float m = DensityRampOff(q, sample, ray);
    if (m < kNegligible) return;
    // fWeight: the spheres' density times the ramp-off; the first and third modes
    // need no gas value where that is negligible.
    switch (fCloudMode) {
    case kCloudSpheresCarryGas:
    case kCloudQuadraticBlend: {
        const float s = SpheresOf(q, sample) * m;
        if (s <= kNegligible) return;
        sample.fWeight = s;
        break;
    }
    case kCloudLinearMix:
        sample.fWeight = SpheresOf(q, sample) * m;
        break;
    default:
        return;
    }
    sample.fNoisePoint = NoisePoint(q);
    sample.fNeedsGas = true;
}

float Clouds::EndDensity(const DensitySample& sample, float g) const {
    const float s = sample.fWeight;
    switch (fCloudMode) {
    case kCloudSpheresCarryGas:
        return ClampUnit((s * fMixSphereWeight + g * fMixGasWeight) * s);
    case kCloudLinearMix:
        return s * fBlend + g * fGasWeight;
    default: // kCloudQuadraticBlend
        if (g <= kNegligible) return 0.0f;
        return ClampUnit(g * fQuadGasWeight + s * fQuadSphereWeight + s * g * fQuadProductWeight);
    }
}

QXCOMErr Clouds::SimpleHandleEvent(int32_t message, IMFResponder* source, void* data) {
    if (source && source->GetResponderID() == QXFourCC("SpSe")) {
        fSphereSeed = QXRandom();
        fNeedsSphereSeed = true;
        return QX_S_OK;
    }
    return GasBase::SimpleHandleEvent(message, source, data);
}
