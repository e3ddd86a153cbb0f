#include "noise/TNoiseBase.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "frame/QXUtilities.h"

namespace {

constexpr float kLacunarity = 2.13f;
constexpr double kLacunarityDouble = 2.130000114440918; // kLacunarity, exactly
constexpr float kTwoPi = 6.2831854820251465f;

// Four float lanes (and four int32 lanes) of the compiler's portable vectors:
// SSE2 on x86-64. Lanes hold x, y, z (and an unused fourth) and do exactly the
// scalar operations.
typedef float V4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));

// The floor as an integer in every lane with one truncating conversion: the
// truncation, one less where it rounded a negative value up. Anything outside the
// int32 range (and NaN) gives INT32_MIN, as the processor's conversion of the
// floor does.
inline I4 FloorToInt4(V4 v) {
    const I4 inRange = (v >= -2147483648.0f) & (v < 2147483648.0f);
    const V4 safe = reinterpret_cast<V4>(reinterpret_cast<I4>(v) & inRange);
    const I4 t = __builtin_convertvector(safe, I4);
    const I4 floored = t + (safe < __builtin_convertvector(t, V4)); // true lanes are −1
    return (floored & inRange) | (I4{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN} & ~inRange);
}

struct LinearWeight {
    static float Apply(float t) {
        if (t < 0.0f) return 0.0f;
        if (t > 1.0f) return 1.0f;
        return t;
    }
    static V4 Apply4(V4 t) {
        const I4 below = t < 0.0f, above = t > 1.0f;
        const I4 one = reinterpret_cast<I4>(V4{1.0f, 1.0f, 1.0f, 1.0f});
        return reinterpret_cast<V4>((reinterpret_cast<I4>(t) & ~(below | above)) | (one & above));
    }
};

struct CubicWeight {
    static float Apply(float t) { return t * t * (3.0f - 2.0f * t); }
    static V4 Apply4(V4 t) { return t * t * (3.0f - 2.0f * t); }
};

struct QuinticWeight {
    static float Apply(float t) { return t * t * t * (10.0f - 15.0f * t + 6.0f * t * t); }
    static V4 Apply4(V4 t) { return t * t * t * (10.0f - 15.0f * t + 6.0f * t * t); }
};

inline float Lerp(float s, float a, float b) {
    return a + s * (b - a);
}

// The dot products of four corners' gradients with their offsets to the point:
// x offset x in every lane, y offsets (y0, y1, y0, y1), z offsets (z0, z0, z1, z1).
__attribute__((always_inline)) inline V4 CornerDots(const TNoiseBase& noise, uint32_t c0,
                                                    uint32_t c1, uint32_t c2, uint32_t c3,
                                                    float x, float y0, float y1, float z0,
                                                    float z1) {
    V4 r0, r1, r2, r3; // the corners' gradients (x, y, z, 0)
    std::memcpy(&r0, noise.fCornerGradient[c0], sizeof r0);
    std::memcpy(&r1, noise.fCornerGradient[c1], sizeof r1);
    std::memcpy(&r2, noise.fCornerGradient[c2], sizeof r2);
    std::memcpy(&r3, noise.fCornerGradient[c3], sizeof r3);
    // Transposed: all x components in one vector, the y and the z in others.
    const V4 t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5); // x0 x1 y0 y1
    const V4 t1 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5); // x2 x3 y2 y3
    const V4 t2 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7); // z0 z1 . .
    const V4 t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7); // z2 z3 . .
    const V4 gx = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    const V4 gy = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    const V4 gz = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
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
    const I4 cell = FloorToInt4(p);
    const V4 frac = p - __builtin_convertvector(cell, V4);
    const V4 weight = Weight::Apply4(frac);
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

// One corner of four points' cells at once: the four gradients (rows idx[0..3] of
// the corner table) transposed into x, y and z vectors and dotted with the lanes'
// offsets, g·x + g·y, then + g·z, as for one point.
__attribute__((always_inline)) inline V4 CornerDots4(const TNoiseBase& noise,
                                                     const uint32_t (&idx)[4], V4 ox, V4 oy,
                                                     V4 oz) {
    V4 r0, r1, r2, r3;
    std::memcpy(&r0, noise.fCornerGradient[idx[0]], sizeof r0);
    std::memcpy(&r1, noise.fCornerGradient[idx[1]], sizeof r1);
    std::memcpy(&r2, noise.fCornerGradient[idx[2]], sizeof r2);
    std::memcpy(&r3, noise.fCornerGradient[idx[3]], sizeof r3);
    const V4 t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5); // x0 x1 y0 y1
    const V4 t1 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5); // x2 x3 y2 y3
    const V4 t2 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7); // z0 z1 . .
    const V4 t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7); // z2 z3 . .
    const V4 gx = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    const V4 gy = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    const V4 gz = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
    return gx * ox + gy * oy + gz * oz;
}

// LatticeNoise at four points, one in each lane: the same floor, fractions,
// weights, hashes and blends, lane by lane. The hashing stays scalar (four lanes
// of table look-ups); everything after it runs on the four points together.
template <class Weight>
__attribute__((always_inline)) inline V4 LatticeNoise4(const TNoiseBase& noise, V4 px, V4 py,
                                                       V4 pz) {
    const I4 ci = FloorToInt4(px), cj = FloorToInt4(py), ck = FloorToInt4(pz);
    const V4 fx = px - __builtin_convertvector(ci, V4);
    const V4 fy = py - __builtin_convertvector(cj, V4);
    const V4 fz = pz - __builtin_convertvector(ck, V4);
    const V4 sx = Weight::Apply4(fx), sy = Weight::Apply4(fy), sz = Weight::Apply4(fz);
    const V4 gx = fx - 1.0f, gy = fy - 1.0f, gz = fz - 1.0f;

    const I4 mask = {255, 255, 255, 255};
    const I4 ui = ci & mask, uj = cj & mask, uk = ck & mask;
    // Corner rows by (y, z) offset: (0,0), (1,0), (0,1), (1,1); x offset 1 is the next row.
    uint32_t rows[4][4];
    const uint8_t* hash = noise.fHash;
    for (int l = 0; l < 4; ++l) {
        const uint32_t c0 = hash[static_cast<uint32_t>(uk[l])];
        const uint32_t c1 = hash[static_cast<uint32_t>(uk[l]) + 1u];
        const uint32_t j = static_cast<uint32_t>(uj[l]), i = static_cast<uint32_t>(ui[l]);
        rows[0][l] = hash[c0 + j] + i;
        rows[1][l] = hash[c0 + j + 1u] + i;
        rows[2][l] = hash[c1 + j] + i;
        rows[3][l] = hash[c1 + j + 1u] + i;
    }
    V4 xl[4];
    for (int q = 0; q < 4; ++q) {
        const V4 oy = (q & 1) ? gy : fy;
        const V4 oz = (q & 2) ? gz : fz;
        const uint32_t next[4] = {rows[q][0] + 1u, rows[q][1] + 1u, rows[q][2] + 1u,
                                  rows[q][3] + 1u};
        const V4 dot0 = CornerDots4(noise, rows[q], fx, oy, oz);
        const V4 dot1 = CornerDots4(noise, next, gx, oy, oz);
        xl[q] = dot0 + sx * (dot1 - dot0);
    }
    const V4 y0 = xl[0] + sy * (xl[1] - xl[0]);
    const V4 y1 = xl[2] + sy * (xl[3] - xl[2]);
    return y0 + sz * (y1 - y0);
}

// The x, y and z of four points, each in its own vector.
struct Points4 {
    V4 x, y, z;
    explicit Points4(const TVector3 (&p)[4])
        : x{p[0].x, p[1].x, p[2].x, p[3].x}, y{p[0].y, p[1].y, p[2].y, p[3].y},
          z{p[0].z, p[1].z, p[2].z, p[3].z} {}
};

template <class Weight>
__attribute__((always_inline)) inline V4 LatticeNoise4At(const TNoiseBase& noise,
                                                         const Points4& p, float f) {
    return LatticeNoise4<Weight>(noise, f * p.x, f * p.y, f * p.z);
}

inline V4 Abs4(V4 v) {
    const I4 magnitude = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    return reinterpret_cast<V4>(reinterpret_cast<I4>(v) & magnitude);
}

inline void Store4(V4 v, float (&out)[4]) {
    std::memcpy(out, &v, sizeof out);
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

// The band shared by the fractal sums: the top frequency F for a sample
// spacing w, capped by the generator's maximum frequency.
inline float TopFrequency(float w, int32_t maxFrequency) {
    const float r = 0.5f / w;
    if (2.0f > r) return 2.0f;
    const float cap = static_cast<float>(maxFrequency);
    return r < cap ? r : cap;
}

// Weight of the octave at f, the first one past the band: fades linearly to 0
// at the top frequency (NaN gives 0).
inline float FadeWeight(float top, float f) {
    const float phi = 2.0f * (top - f) / top;
    if (!(phi > 0.0f)) return 0.0f;
    return phi < 1.0f ? phi : 1.0f;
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
        const float theta = kTwoPi * z;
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

// The four-point sums: the same loops, the octave count and the per-octave factors
// shared by the lanes (they depend on w and the cap alone).

void TNoiseBase::GetTurbulence4(const TVector3 (&p)[4], float g, float w, float (&out)[4]) {
    if (!fReady) InitGradientTab();
    const Points4 q(p);
    const float top = TopFrequency(w, fMaxFrequency);
    float a = 1.0f;
    V4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
    float f = 1.0f;
    while (0.5f * top > f) {
        sum += Abs4(LatticeNoise4At<QuinticWeight>(*this, q, f)) * a / f;
        a *= g;
        f *= kLacunarity;
    }
    const float phi = FadeWeight(top, f);
    Store4(sum + (a * phi * Abs4(LatticeNoise4At<QuinticWeight>(*this, q, f))) / f, out);
}

void TNoiseBase::GetSum4(const TVector3 (&p)[4], float g, float w, float (&out)[4]) {
    if (!fReady) InitGradientTab();
    const Points4 q(p);
    const float top = TopFrequency(w, fMaxFrequency);
    float a = 1.0f;
    V4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
    float f = 1.0f;
    while (0.5f * top > f) {
        sum += LatticeNoise4At<QuinticWeight>(*this, q, f) * a / f;
        a *= g;
        f *= kLacunarity;
    }
    const float phi = FadeWeight(top, f);
    Store4(sum + (a * phi * LatticeNoise4At<QuinticWeight>(*this, q, f)) / f, out);
}

void TNoiseBase::GetPlasma4(const TVector3 (&p)[4], float h, float w, float (&out)[4]) {
    if (!fReady) InitGradientTab();
    const Points4 q(p);
    const float top = TopFrequency(w, fMaxFrequency);
    float e = 0.0f;
    V4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
    float f = 1.0f;
    int n = 0;
    while (0.5f * top > f) {
        sum += PlasmaWeight(h, n, e) * LatticeNoise4At<QuinticWeight>(*this, q, f);
        e -= h;
        f *= kLacunarity;
        ++n;
    }
    const float phi = FadeWeight(top, f);
    Store4(PlasmaWeight(h, n, e) * (phi * LatticeNoise4At<QuinticWeight>(*this, q, f)) + sum, out);
}

void TNoiseBase::RidgedMultifractal4(const TVector3 (&p)[4], float w, float (&out)[4]) {
    if (!fReady) InitGradientTab();
    const Points4 q(p);
    const float top = TopFrequency(w, fMaxFrequency);
    const V4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    V4 v = one;
    V4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
    float f = 1.0f;
    while (0.5f * top > f) {
        const V4 r = 1.0f - Abs4(LatticeNoise4At<CubicWeight>(*this, q, f));
        const V4 t = r * r * v * static_cast<float>(1.0 / static_cast<double>(f));
        // Clamped to [0, 1] lane by lane, NaN to 0, as for one point.
        const I4 positive = t > 0.0f, full = t >= 1.0f;
        v = reinterpret_cast<V4>((reinterpret_cast<I4>(t) & positive & ~full) |
                                 (reinterpret_cast<I4>(one) & full));
        f *= kLacunarity;
        sum += t;
    }
    const float phi = FadeWeight(top, f);
    const V4 r = 1.0f - Abs4(LatticeNoise4At<CubicWeight>(*this, q, f));
    Store4(r * r * v * static_cast<float>(1.0 / static_cast<double>(f)) * phi + sum, out);
}
