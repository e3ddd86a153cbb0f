// Density evaluation: the noise or shader value shaped by gain and bias, the
// modifiers, the ramp-off that gives the gas its outer form, and the light lookup.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/BasicVolumeModifier.h"
#include "common/GasDensity.h"
#include "common/GasHost.h"
#include "gas/GasBase.h"
#include "gas/RampFades.h"

namespace {

// Solid weight: full up to 1 − b, none from 1 − a on, the soft-object falloff between.
inline float SolidWeight(float m, const RampOffPair& pair) {
    const float inner = 1.0f - pair.b;
    const float outer = 1.0f - pair.a;
    if (inner > m) return 1.0f;
    if (m >= outer) return 0.0f;
    return DensityBlender(m - inner, outer - inner);
}

// Hollow-sphere weight: full up to the distance b, none from the distance a on.
inline float HollowWeight(float r, const RampOffPair& pair) {
    if (pair.b > r) return 1.0f;
    if (r >= pair.a) return 0.0f;
    return DensityBlender(r - pair.b, pair.a - pair.b);
}

inline float SphereRadiusSquared(const TVector3& p) {
    return static_cast<float>(static_cast<double>(p.x) * p.x + static_cast<double>(p.y) * p.y +
                              static_cast<double>(p.z) * p.z);
}

inline float FacePosition(float c, double sign) {
    return static_cast<float>(sign * 0.5 * static_cast<double>(c) + 0.5);
}

} // namespace

float GasBase::GetGasValue(const TVector3& n, GasRayState& ray) {
    if (fDensityShader || fColorShader) {
        ray.fShadingIn.fPoint = n;
        ray.fShadingIn.fPointLoc = n;
    }

    float v = 0.0f;
    switch (fData.fDensitySource) {
    case kDensitySourceShader:
        if (fDensityShader) {
            float value = 0.0f;
            bool fullArea = false;
            fDensityShader->GetValue(value, fullArea, ray.fShadingIn);
            v = value;
        }
        break;
    case kDensitySourcePlasma:
        v = fNoise.GetPlasma(n, 0.5f, 0.002f) * 1.5f;
        break;
    case kDensitySourceTurbulence:
        v = fNoise.GetTurbulence(n, 0.5f, 0.002f) * 1.5f;
        break;
    case kDensitySourceRidged:
        v = fNoise.RidgedMultifractal(n, 0.002f);
        break;
    case kDensitySourceSum:
        v = static_cast<float>(static_cast<double>(fNoise.GetSum(n, 0.5f, 0.002f)) * 0.6 + 0.5);
        break;
    default:
        break;
    }

    return ShapeGasValue(v);
}

float GasBase::ShapeGasValue(float v) const {
    // Tables that could not be sized are never read: such a gas is empty.
    if (!fTablesComplete) return 0.0f;
    return fShapingTable[static_cast<uint32_t>(ClampUnit(v) * kGainBiasLastIndex)];
}

namespace {

// The raw gas values of a source at four or eight noise points.
template <int Width>
void RawGasValues(TNoiseBase& noise, int32_t source, const TVector3 (&n)[Width],
                  float (&v)[Width]) {
    static_assert(Width == 4 || Width == 8, "the noise takes four or eight points");
    switch (source) {
    case kDensitySourcePlasma:
        if constexpr (Width == 4)
            noise.GetPlasma4(n, 0.5f, 0.002f, v);
        else
            noise.GetPlasma8(n, 0.5f, 0.002f, v);
        for (float& x : v)
            x = x * 1.5f;
        break;
    case kDensitySourceTurbulence:
        if constexpr (Width == 4)
            noise.GetTurbulence4(n, 0.5f, 0.002f, v);
        else
            noise.GetTurbulence8(n, 0.5f, 0.002f, v);
        for (float& x : v)
            x = x * 1.5f;
        break;
    case kDensitySourceRidged:
        if constexpr (Width == 4)
            noise.RidgedMultifractal4(n, 0.002f, v);
        else
            noise.RidgedMultifractal8(n, 0.002f, v);
        break;
    case kDensitySourceSum:
        if constexpr (Width == 4)
            noise.GetSum4(n, 0.5f, 0.002f, v);
        else
            noise.GetSum8(n, 0.5f, 0.002f, v);
        for (float& x : v)
            x = static_cast<float>(static_cast<double>(x) * 0.6 + 0.5);
        break;
    default: // no shader here (source 0 is batched only without one): 0, as one sample gives
        for (float& x : v)
            x = 0.0f;
        break;
    }
}

} // namespace

void GasBase::GetGasValues(const DensitySample (&samples)[kDensityBatch], int32_t count,
                           float (&out)[kDensityBatch]) {
    // The samples past count are the batch's default ones, at the origin.
    TVector3 n[kDensityBatch];
    for (int32_t i = 0; i < kDensityBatch; ++i)
        n[i] = samples[i].fNoisePoint;
    GetGasValues(n, count, out);
}

void GasBase::GetGasValues(const TVector3 (&n)[kDensityBatch], int32_t count,
                           float (&out)[kDensityBatch]) {
    static_assert(kDensityBatch == 8, "the noise takes eight points at once");
    if (count <= 4) {
        const TVector3 four[4] = {n[0], n[1], n[2], n[3]};
        float v[4];
        RawGasValues(fNoise, fData.fDensitySource, four, v);
        for (int32_t i = 0; i < count; ++i)
            out[i] = ShapeGasValue(v[i]);
        return;
    }
    float v[kDensityBatch];
    RawGasValues(fNoise, fData.fDensitySource, n, v);
    for (int32_t i = 0; i < count; ++i)
        out[i] = ShapeGasValue(v[i]);
}

void GasBase::NoisePoints(const TVector3 (&q)[kDensityBatch], TVector3 (&n)[kDensityBatch]) const {
    // A point at a time, its three coordinates in the lanes of one vector: the
    // matrix's columns times the point's x, y and z, summed in the order of
    // NoisePoint's product (TMatrix33 × TVector3), then less the offset.
    typedef float V4 __attribute__((vector_size(16)));
    const float(&m)[3][3] = fNoiseTransform.fRotationAndScale.m;
    const V4 c0 = {m[0][0], m[1][0], m[2][0], 0.0f};
    const V4 c1 = {m[0][1], m[1][1], m[2][1], 0.0f};
    const V4 c2 = {m[0][2], m[1][2], m[2][2], 0.0f};
    const TVector3 o = GetNoiseOffset();
    const V4 offset = {o.x, o.y, o.z, 0.0f};
    for (int i = 0; i < kDensityBatch; ++i) {
        const V4 r = ((c0 * q[i].x + c1 * q[i].y) + c2 * q[i].z) - offset;
        n[i] = TVector3(r[0], r[1], r[2]);
    }
}

void GasBase::PrepareDensityRampOffs(const TVector3 (&q)[kDensityBatch], int32_t count,
                                     DensitySample (&samples)[kDensityBatch],
                                     const GasRayState& ray) {
    float ramp[kDensityBatch];
    DensityRampOffs(q, count, ray, ramp);
    for (int32_t i = 0; i < count; ++i) {
        samples[i].fRampTaken = true;
        samples[i].fRamp = ramp[i];
    }
}

void GasBase::ApplyModifiers(TVector3& p) {
    for (uint32_t i = 0; i < fModifiers.GetElemCount(); ++i) {
        TVector3 q = p;
        fModifiers[i]->DeformPoint(p, q);
        p = q;
    }
}

void GasBase::ApplyModifiers(TVector3 (&p)[kDensityBatch], int32_t count) {
    static_assert(kDensityBatch == 8, "a noise modifier deforms eight points at once");
    for (uint32_t i = 0; i < fModifiers.GetElemCount(); ++i)
        fModifiers[i]->DeformPoints(p, count);
}

float GasBase::InterpolateIntensity(const TVector3& p) {
    // Trilinear lookup in the light grid, x first, then y, then z.
    const float n1 = fShadowGridSize - 1.0f;
    int32_t index[3];
    float frac[3];
    for (int axis = 0; axis < 3; ++axis) {
        float u = std::max(0.0f, (p[axis] + 1.0f) * 0.5f);
        if (u >= 1.0f) u = 0.99f;
        const float x = u * n1;
        index[axis] = static_cast<int32_t>(std::floor(x));
        float f = x - static_cast<float>(index[axis]);
        f = ClampUnit(f);
        frac[axis] = f;
    }
    const int32_t i = index[0], j = index[1], k = index[2];
    auto cell = [this](int32_t z, int32_t y, int32_t x) {
        return fShadowGrid[z].fLines[y].fValues[x];
    };
    auto lerp = [](float a, float b, float f) { return a + f * (b - a); };
    const float fx = frac[0], fy = frac[1], fz = frac[2];
    const float x00 = lerp(cell(k, j, i), cell(k, j, i + 1), fx);
    const float x10 = lerp(cell(k, j + 1, i), cell(k, j + 1, i + 1), fx);
    const float x01 = lerp(cell(k + 1, j, i), cell(k + 1, j, i + 1), fx);
    const float x11 = lerp(cell(k + 1, j + 1, i), cell(k + 1, j + 1, i + 1), fx);
    const float y0 = lerp(x00, x10, fy);
    const float y1 = lerp(x01, x11, fy);
    return lerp(y0, y1, fz);
}

// Applies the switched-on sphere and cylinder modes to R; false when a solid mode
// puts the point outside its sphere or cylinder (the ramp is then 0 and later modes
// are skipped).
static bool ApplyRoundModes(const TVector3& p, int32_t flags, const RampOffPair* pairs, float& R) {
    const float x = p.x, y = p.y, z = p.z;
    // The half-sphere (or vertical cylinder) of the half the point lies in: only the
    // first switched-on mode of that half applies.
    const bool upper = z >= 0.0f;
    const int32_t solidBit = upper ? 0 : 1;
    const int32_t hollowBit = upper ? 2 : 3;
    if (flags & (1 << solidBit)) {
        const float r2 = SphereRadiusSquared(p);
        if (r2 >= 1.0f) return false;
        R = SolidWeight(std::sqrt(r2), pairs[solidBit]) * R;
    } else if (flags & (1 << hollowBit)) {
        const float r2 = SphereRadiusSquared(p);
        if (r2 < 1.0f) R = (1.0f - HollowWeight(std::sqrt(r2), pairs[hollowBit])) * R;
    } else if (flags & kRampSolidCylinderZ) {
        const float r2 = x * x + y * y;
        if (r2 >= 1.0f) return false;
        R = SolidWeight(std::sqrt(r2), pairs[6]) * R;
    }

    // Solid cylinders about x and y, then the hollow cylinders.
    if (flags & kRampSolidCylinderX) {
        const float r2 = y * y + z * z;
        if (r2 >= 1.0f) return false;
        R = SolidWeight(std::sqrt(r2), pairs[4]) * R;
    }
    if (flags & kRampSolidCylinderY) {
        const float r2 = x * x + z * z;
        if (r2 >= 1.0f) return false;
        R = SolidWeight(std::sqrt(r2), pairs[5]) * R;
    }
    if (flags & kRampHollowCylinderX) {
        const float r2 = y * y + z * z;
        if (r2 < 1.0f) R = (1.0f - SolidWeight(std::sqrt(r2), pairs[7])) * R;
    }
    if (flags & kRampHollowCylinderY) {
        const float r2 = x * x + z * z;
        if (r2 < 1.0f) R = (1.0f - SolidWeight(std::sqrt(r2), pairs[8])) * R;
    }
    if (flags & kRampHollowCylinderZ) {
        const float r2 = x * x + y * y;
        if (r2 < 1.0f) R = (1.0f - SolidWeight(std::sqrt(r2), pairs[9])) * R;
    }
    return true;
}

static void ApplyFaceFades(const TVector3& p, int32_t flags, const RampOffPair* pairs, float& R) {
    for (const FaceFade& fade : kFaceFades)
        if (flags & fade.fBit)
            R = SolidWeight(FacePosition(p[fade.fAxis], fade.fSign), pairs[fade.fPair]) * R;
}

static bool OutsideBox(const TVector3& p) {
    return p.x < -kBoxLimit || p.x > kBoxLimit || p.y < -kBoxLimit || p.y > kBoxLimit ||
           p.z < -kBoxLimit || p.z > kBoxLimit;
}

float GasBase::ShapeRamp(const TVector3& p, const GasRayState& ray) const {
    return fData.fShapeSource != 0 ? 1.0f
           : ray.fCrossings        ? fFacets.Density(p, *ray.fCrossings)
                                   : fFacets.Density(p);
}

float GasBase::RampOff(const TVector3& p, int32_t flags, const RampOffFactors& factors,
                       GasRayState& ray) {
    float R = ShapeRamp(p, ray);
    if (OutsideBox(p) || !ApplyRoundModes(p, flags, factors.fPairs, R))
        R = 0.0f;
    else
        ApplyFaceFades(p, flags, factors.fPairs, R);
    ray.fLastRamp = R;
    return R;
}

void GasBase::RampOffs(const TVector3 (&p)[kDensityBatch], int32_t count, int32_t flags,
                       const RampOffFactors& factors, const FadeConstants* fades, int32_t fadeCount,
                       const GasRayState& ray, float (&ramp)[kDensityBatch]) {
    static_assert(kDensityBatch == kFadeBatch, "the fades take a whole batch");
    // Up to the face fades one sample at a time. Samples outside the box or a solid
    // mode keep 0 and take no fade, as one at a time.
    const bool round = (flags & ~kRampFaceFades) != 0;
    const bool cube = fData.fShapeSource != 0;
    // The common form, a box with faded faces, entirely in lanes.
    if (cube && !round) {
        BoxFades(p, count, fades, fadeCount, ramp);
        return;
    }
    bool kept[kDensityBatch] = {};
    for (int32_t i = 0; i < kDensityBatch; ++i)
        ramp[i] = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const TVector3& q = p[i];
        if (OutsideBox(q)) continue;
        float R = ShapeRamp(q, ray);
        if (round && !ApplyRoundModes(q, flags, factors.fPairs, R)) continue;
        ramp[i] = R;
        kept[i] = true;
    }
    if (fadeCount > 0) ApplyFades(p, count, fades, fadeCount, kept, ramp);
}
