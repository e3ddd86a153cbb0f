#include "noise/TNoiseBase.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "frame/QXMath.h"
#include "frame/QXUtilities.h"
#include "noise/NoiseAvx2.h"
#include "noise/NoiseLanes.h"

namespace {

constexpr double kLacunarityDouble = 2.130000114440918; // kLacunarity, exactly

inline float Lerp(float s, float a, float b) {
    return a + s * (b - a);
}

// The dot products of four corners' gradients with their offsets to the point:
// x offset x in every lane, y offsets (y0, y1, y0, y1), z offsets (z0, z0, z1, z1).
__attribute__((always_inline)) inline V4 CornerDots(const TNoiseBase& noise, uint32_t c0,
                                                    uint32_t c1, uint32_t c2, uint32_t c3, float x,
                                                    float y0, float y1, float z0, float z1) {
    V4 gx, gy, gz;
    Transpose(LoadRow(noise, c0), LoadRow(noise, c1), LoadRow(noise, c2), LoadRow(noise, c3), gx,
              gy, gz);
    const V4 ox = {x, x, x, x};
    const V4 oy = {y0, y1, y0, y1};
    const V4 oz = {z0, z0, z1, z1};
    return gx * ox + gy * oy + gz * oz;
}

// Gradient noise at p: the corners' gradients dotted with the offsets to p,
// blended along x, then y, then z with the interpolant's weights. Inlined into
// every fractal loop: the call and the table check per octave cost as much as
// the hashing.
template <class Weight>
__attribute__((always_inline)) inline float LatticeNoise(const TNoiseBase& noise, float px,
                                                         float py, float pz) {
    // The cell and the fractions of x, y and z side by side in the lanes.
    const V4 p = {px, py, pz, 0.0f};
    const I4 cell = FloorToInt<V4, I4>(p);
    const V4 frac = p - __builtin_convertvector(cell, V4);
    const V4 weight = Weight::ApplyLanes(frac);
    const int32_t i = cell[0], j = cell[1], k = cell[2];
    const float fx = frac[0], fy = frac[1], fz = frac[2];

    // Indices are taken modulo 256 in unsigned arithmetic, so no lattice
    // coordinate can overflow the sum; the doubled hash table takes the sums of
    // an index below 256 and an offset of at most 256 without a mask.
    const uint32_t ui = static_cast<uint32_t>(i) & 255u;
    const uint32_t uj = static_cast<uint32_t>(j) & 255u;
    const uint32_t uk = static_cast<uint32_t>(k) & 255u;
    const uint8_t* hash = noise.fHash;
    const uint32_t c0 = hash[uk];
    const uint32_t c1 = hash[uk + 1u];
    const uint32_t b00 = hash[c0 + uj];
    const uint32_t b10 = hash[c0 + uj + 1u];
    const uint32_t b01 = hash[c1 + uj];
    const uint32_t b11 = hash[c1 + uj + 1u];

    const float gx = fx - 1.0f;
    const float gy = fy - 1.0f;
    const float gz = fz - 1.0f;
    const float sx = weight[0], sy = weight[1], sz = weight[2];

    // The eight corners in two sets of four lanes, x offset 0 and x offset 1, each
    // lane (y, z) offsets (0,0), (1,0), (0,1), (1,1). Every lane does exactly the
    // scalar operations of its corner: g·x + g·y, then + g·z, no fused steps.
    const uint32_t a0 = b00 + ui, a1 = b10 + ui, a2 = b01 + ui, a3 = b11 + ui;
    const V4 dot0 = CornerDots(noise, a0, a1, a2, a3, fx, fy, gy, fz, gz);
    const V4 dot1 = CornerDots(noise, a0 + 1u, a1 + 1u, a2 + 1u, a3 + 1u, gx, fy, gy, fz, gz);
    // Along x in all four lanes: (x00, x10, x01, x11).
    const V4 xl = dot0 + sx * (dot1 - dot0);
    // Along y in two lanes: (y0, y1).
    const V4 ylo = __builtin_shufflevector(xl, xl, 0, 2, 0, 2);
    const V4 yhi = __builtin_shufflevector(xl, xl, 1, 3, 1, 3);
    const V4 yl = ylo + sy * (yhi - ylo);
    return Lerp(sz, yl[0], yl[1]);
}

template <class Weight>
__attribute__((always_inline)) inline float LatticeNoiseAt(const TNoiseBase& noise,
                                                           const TVector3& p, float f) {
    return LatticeNoise<Weight>(noise, f * p.x, f * p.y, f * p.z);
}

// The plasma sum's weights 2.13^e for e = 0, −h, −2h, … (the exponent summed in
// single precision) do not depend on the point: for the h the gas uses they are
// computed once. The base is read through a volatile so that the compiler cannot
// fold the powers at build time with a different rounding than the library's.
constexpr float kPlasmaTableH = 0.5f;
constexpr int kPlasmaTableSize = 48; // more octaves than any int32 frequency cap allows

struct PlasmaWeights {
    float fWeights[kPlasmaTableSize];
    PlasmaWeights() {
        volatile double base = kLacunarityDouble;
        float e = 0.0f;
        for (int n = 0; n < kPlasmaTableSize; ++n) {
            fWeights[n] = static_cast<float>(std::pow(base, static_cast<double>(e)));
            e -= kPlasmaTableH;
        }
    }
};

const PlasmaWeights kPlasmaWeights;

// The weight of octave n, whose exponent the sum has reached e.
inline float PlasmaWeight(float h, int n, float e) {
    if (h == kPlasmaTableH && n < kPlasmaTableSize) return kPlasmaWeights.fWeights[n];
    return static_cast<float>(std::pow(kLacunarityDouble, static_cast<double>(e)));
}

} // namespace

TNoiseBase::TNoiseBase() : fReady(false), fMaxFrequency(100), fSeed(QXRandom()) {
    for (int32_t i = 0; i < 256; ++i) {
        fPermutation[i] = i;
        fGradients[i][0] = fGradients[i][1] = fGradients[i][2] = 0.0f;
    }
    BuildHashTables();
}

void TNoiseBase::BuildHashTables() {
    for (uint32_t i = 0; i < 512; ++i) {
        const uint32_t h = static_cast<uint32_t>(fPermutation[i & 255u]) & 255u;
        fHash[i] = static_cast<uint8_t>(h);
        fCornerGradient[i][0] = fGradients[h][0];
        fCornerGradient[i][1] = fGradients[h][1];
        fCornerGradient[i][2] = fGradients[h][2];
        fCornerGradient[i][3] = 0.0f;
    }
}

void TNoiseBase::InitGradientTab() {
    if (fReady) return;

    // Shuffle the identity in place: each entry is exchanged with a random one.
    for (int32_t i = 0; i < 256; ++i)
        fPermutation[i] = i;
    QXSetRandomSeed(fSeed);
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t r = QXRandom() & 255;
        const int32_t t = fPermutation[i];
        fPermutation[i] = fPermutation[r];
        fPermutation[r] = t;
    }

    // Unit gradients uniform on the sphere: z uniform in (−1, 1], the angle
    // about z taken from the same z. Drawn from the start of the sequence again.
    QXSetRandomSeed(fSeed);
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t r = QXRandom();
        const float z = 1.0f + static_cast<float>(r & 0xFFFF) * 1.52587890625e-05f * -2.0f;
        const float s = std::sqrt(1.0f - z * z);
        const float theta = kTwoPiFloat * z;
        fGradients[i][0] = s * std::cos(theta);
        fGradients[i][1] = s * std::sin(theta);
        fGradients[i][2] = z;
    }
    BuildHashTables();
    fReady = true;
}

float TNoiseBase::GetValueLinear(const TVector3& p) {
    if (!fReady) InitGradientTab();
    return LatticeNoise<LinearWeight>(*this, p.x, p.y, p.z);
}

float TNoiseBase::GetValueSmooth(const TVector3& p) {
    if (!fReady) InitGradientTab();
    return LatticeNoise<CubicWeight>(*this, p.x, p.y, p.z);
}

float TNoiseBase::GetValueVerySmooth(const TVector3& p) {
    if (!fReady) InitGradientTab();
    return LatticeNoise<QuinticWeight>(*this, p.x, p.y, p.z);
}

// The sums build the tables once, before the first octave.

float TNoiseBase::GetTurbulence(const TVector3& p, float g, float w) {
    if (!fReady) InitGradientTab();
    const float top = TopFrequency(w, fMaxFrequency);
    float a = 1.0f;
    float sum = 0.0f;
    float f = 1.0f;
    while (0.5f * top > f) {
        sum += std::fabs(LatticeNoiseAt<QuinticWeight>(*this, p, f)) * a / f;
        a *= g;
        f *= kLacunarity;
    }
    const float phi = FadeWeight(top, f);
    return sum + (a * phi * std::fabs(LatticeNoiseAt<QuinticWeight>(*this, p, f))) / f;
}

float TNoiseBase::GetSum(const TVector3& p, float g, float w) {
    if (!fReady) InitGradientTab();
    const float top = TopFrequency(w, fMaxFrequency);
    float a = 1.0f;
    float sum = 0.0f;
    float f = 1.0f;
    while (0.5f * top > f) {
        sum += LatticeNoiseAt<QuinticWeight>(*this, p, f) * a / f;
        a *= g;
        f *= kLacunarity;
    }
    const float phi = FadeWeight(top, f);
    return sum + (a * phi * LatticeNoiseAt<QuinticWeight>(*this, p, f)) / f;
}

float TNoiseBase::GetPlasma(const TVector3& p, float h, float w) {
    if (!fReady) InitGradientTab();
    const float top = TopFrequency(w, fMaxFrequency);
    const auto weightAt = [h](int n, float e) { return PlasmaWeight(h, n, e); };
    float e = 0.0f;
    float sum = 0.0f;
    float f = 1.0f;
    int n = 0;
    while (0.5f * top > f) {
        sum += weightAt(n, e) * LatticeNoiseAt<QuinticWeight>(*this, p, f);
        e -= h;
        f *= kLacunarity;
        ++n;
    }
    const float phi = FadeWeight(top, f);
    return weightAt(n, e) * (phi * LatticeNoiseAt<QuinticWeight>(*this, p, f)) + sum;
}

float TNoiseBase::RidgedMultifractal(const TVector3& p, float w) {
    if (!fReady) InitGradientTab();
    const float top = TopFrequency(w, fMaxFrequency);
    float v = 1.0f;
    float sum = 0.0f;
    float f = 1.0f;
    while (0.5f * top > f) {
        const float q = 1.0f - std::fabs(LatticeNoiseAt<CubicWeight>(*this, p, f));
        const float t = q * q * v * static_cast<float>(1.0 / static_cast<double>(f));
        // The next octave is weighted by this one, clamped to [0, 1].
        if (!(t > 0.0f))
            v = 0.0f;
        else if (t >= 1.0f)
            v = 1.0f;
        else
            v = t;
        f *= kLacunarity;
        sum += t;
    }
    const float phi = FadeWeight(top, f);
    const float q = 1.0f - std::fabs(LatticeNoiseAt<CubicWeight>(*this, p, f));
    return q * q * v * static_cast<float>(1.0 / static_cast<double>(f)) * phi + sum;
}

// The plasma weights of every octave of a band, as the one-point sum takes them.
namespace {

struct PlasmaBand {
    float fWeights[kPlasmaTableSize];
    PlasmaBand(const TNoiseBase& noise, float h, float w) {
        const float top = TopFrequency(w, noise.fMaxFrequency);
        float e = 0.0f;
        float f = 1.0f;
        int n = 0;
        // At most 29 octaves fit below an int32 cap: the table always has room.
        for (; n < kPlasmaTableSize; ++n) {
            fWeights[n] = PlasmaWeight(h, n, e);
            if (!(0.5f * top > f)) break;
            e -= h;
            f *= kLacunarity;
        }
    }
};

// Eight points on processors without the wider lanes: two sets of four.
template <void (*Four)(const TNoiseBase&, const TVector3*, float, float, float*)>
void TwoFours(const TNoiseBase& noise, const TVector3 (&p)[8], float a, float w, float (&out)[8]) {
    Four(noise, p, a, w, out);
    Four(noise, p + 4, a, w, out + 4);
}

} // namespace

void TNoiseBase::GetTurbulence4(const TVector3 (&p)[4], float g, float w, float (&out)[4]) {
    if (!fReady) InitGradientTab();
    SumLanes<4, true>(*this, p, g, w, out);
}

void TNoiseBase::GetSum4(const TVector3 (&p)[4], float g, float w, float (&out)[4]) {
    if (!fReady) InitGradientTab();
    SumLanes<4, false>(*this, p, g, w, out);
}

void TNoiseBase::GetPlasma4(const TVector3 (&p)[4], float h, float w, float (&out)[4]) {
    if (!fReady) InitGradientTab();
    const PlasmaBand band(*this, h, w);
    PlasmaLanes<4>(*this, p, band.fWeights, w, out);
}

void TNoiseBase::RidgedMultifractal4(const TVector3 (&p)[4], float w, float (&out)[4]) {
    if (!fReady) InitGradientTab();
    RidgedLanes<4>(*this, p, w, out);
}

void TNoiseBase::GetValueSmooth8(const TVector3 (&p)[8], float (&out)[8]) {
    if (!fReady) InitGradientTab();
    if (HasNoiseAvx2()) {
        SmoothAvx2(*this, p, out);
    } else {
        SmoothLanes<4>(*this, p, out);
        SmoothLanes<4>(*this, p + 4, out + 4);
    }
}

void TNoiseBase::GetTurbulence8(const TVector3 (&p)[8], float g, float w, float (&out)[8]) {
    if (!fReady) InitGradientTab();
    if (HasNoiseAvx2())
        TurbulenceAvx2(*this, p, g, w, out);
    else
        TwoFours<SumLanes<4, true>>(*this, p, g, w, out);
}

void TNoiseBase::GetSum8(const TVector3 (&p)[8], float g, float w, float (&out)[8]) {
    if (!fReady) InitGradientTab();
    if (HasNoiseAvx2())
        SumAvx2(*this, p, g, w, out);
    else
        TwoFours<SumLanes<4, false>>(*this, p, g, w, out);
}

void TNoiseBase::GetPlasma8(const TVector3 (&p)[8], float h, float w, float (&out)[8]) {
    if (!fReady) InitGradientTab();
    const PlasmaBand band(*this, h, w);
    if (HasNoiseAvx2()) {
        PlasmaAvx2(*this, p, band.fWeights, w, out);
    } else {
        PlasmaLanes<4>(*this, p, band.fWeights, w, out);
        PlasmaLanes<4>(*this, p + 4, band.fWeights, w, out + 4);
    }
}

void TNoiseBase::RidgedMultifractal8(const TVector3 (&p)[8], float w, float (&out)[8]) {
    if (!fReady) InitGradientTab();
    if (HasNoiseAvx2()) {
        RidgedAvx2(*this, p, w, out);
    } else {
        RidgedLanes<4>(*this, p, w, out);
        RidgedLanes<4>(*this, p + 4, w, out + 4);
    }
}
