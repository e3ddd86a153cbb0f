// Lattice noise and its fractal sums at N points at once (N = 4 or 8), one point
// per lane of the compiler's portable vectors, each lane doing exactly the
// one-point operations in the same order, so that every lane's value is the
// one-point value bit for bit.
//
// Internal to the noise. Everything here has internal linkage: a translation unit
// built for a wider instruction set keeps its own copies, which the linker can
// never hand to code that runs on processors without it.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "noise/TNoiseBase.h"

namespace {

constexpr float kLacunarity = 2.13f;

template <int N> struct Lanes {
    typedef float F __attribute__((vector_size(4 * N)));
    typedef int32_t I __attribute__((vector_size(4 * N)));
};
typedef Lanes<4>::F V4;
typedef Lanes<4>::I I4;

// The floor as an integer in every lane with one truncating conversion: the
// truncation, one less where it rounded a negative value up. Anything outside the
// int32 range (and NaN) gives INT32_MIN, as the processor's conversion of the
// floor does.
template <class F, class I> inline I FloorToInt(F v) {
    const I inRange = (v >= -2147483648.0f) & (v < 2147483648.0f);
    const F safe = reinterpret_cast<F>(reinterpret_cast<I>(v) & inRange);
    const I t = __builtin_convertvector(safe, I);
    const I floored = t + (safe < __builtin_convertvector(t, F)); // true lanes are −1
    return (floored & inRange) | ((I{} + INT32_MIN) & ~inRange);
}

// The interpolants' weights, for one value and lane by lane.
struct LinearWeight {
    static float Apply(float t) {
        if (t < 0.0f) return 0.0f;
        if (t > 1.0f) return 1.0f;
        return t;
    }
    template <class F> static F ApplyLanes(F t) {
        typedef decltype(t < t) I;
        const I below = t < 0.0f;
        const I above = t > 1.0f;
        const I one = reinterpret_cast<I>(F{} + 1.0f);
        return reinterpret_cast<F>((reinterpret_cast<I>(t) & ~(below | above)) | (one & above));
    }
};

struct CubicWeight {
    static float Apply(float t) { return t * t * (3.0f - 2.0f * t); }
    template <class F> static F ApplyLanes(F t) { return t * t * (3.0f - 2.0f * t); }
};

struct QuinticWeight {
    static float Apply(float t) { return t * t * t * (10.0f - 15.0f * t + 6.0f * t * t); }
    template <class F> static F ApplyLanes(F t) {
        return t * t * t * (10.0f - 15.0f * t + 6.0f * t * t);
    }
};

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

inline V4 LoadRow(const TNoiseBase& noise, uint32_t index) {
    V4 row;
    std::memcpy(&row, noise.fCornerGradient[index], sizeof row);
    return row;
}

// Four gradient rows (x y z 0 each) transposed: the x components of the four in
// one vector, the y and the z in two others.
__attribute__((always_inline)) inline void Transpose(V4 r0, V4 r1, V4 r2, V4 r3, V4& gx, V4& gy,
                                                     V4& gz) {
    const V4 t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5); // x0 x1 y0 y1
    const V4 t1 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5); // x2 x3 y2 y3
    const V4 t2 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7); // z0 z1 . .
    const V4 t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7); // z2 z3 . .
    gx = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    gy = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    gz = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
}

// One corner of N points' cells: the N gradients (rows idx[0..N-1] of the corner
// table, x y z 0 each) transposed into x, y and z vectors and dotted with the
// lanes' offsets, g·x + g·y, then + g·z, as for one point.
template <int N> struct LaneCornerDots;

template <> struct LaneCornerDots<4> {
    typedef Lanes<4>::F F;
    __attribute__((always_inline)) static F At(const TNoiseBase& noise, const uint32_t (&idx)[4],
                                               F ox, F oy, F oz) {
        F gx, gy, gz;
        Transpose(LoadRow(noise, idx[0]), LoadRow(noise, idx[1]), LoadRow(noise, idx[2]),
                  LoadRow(noise, idx[3]), gx, gy, gz);
        return gx * ox + gy * oy + gz * oz;
    }
};

// Eight lanes only where the translation unit is built for 256-bit vectors.
#if defined(__AVX2__)
template <> struct LaneCornerDots<8> {
    typedef Lanes<8>::F F;
    __attribute__((always_inline)) static F At(const TNoiseBase& noise, const uint32_t (&idx)[8],
                                               F ox, F oy, F oz) {
        // Rows l and l + 4 side by side, then the four-row transpose in each half.
        const F a = __builtin_shufflevector(LoadRow(noise, idx[0]), LoadRow(noise, idx[4]), 0, 1, 2,
                                            3, 4, 5, 6, 7);
        const F b = __builtin_shufflevector(LoadRow(noise, idx[1]), LoadRow(noise, idx[5]), 0, 1, 2,
                                            3, 4, 5, 6, 7);
        const F c = __builtin_shufflevector(LoadRow(noise, idx[2]), LoadRow(noise, idx[6]), 0, 1, 2,
                                            3, 4, 5, 6, 7);
        const F d = __builtin_shufflevector(LoadRow(noise, idx[3]), LoadRow(noise, idx[7]), 0, 1, 2,
                                            3, 4, 5, 6, 7);
        const F t0 = __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);
        const F t1 = __builtin_shufflevector(c, d, 0, 8, 1, 9, 4, 12, 5, 13);
        const F t2 = __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15);
        const F t3 = __builtin_shufflevector(c, d, 2, 10, 3, 11, 6, 14, 7, 15);
        const F gx = __builtin_shufflevector(t0, t1, 0, 1, 8, 9, 4, 5, 12, 13);
        const F gy = __builtin_shufflevector(t0, t1, 2, 3, 10, 11, 6, 7, 14, 15);
        const F gz = __builtin_shufflevector(t2, t3, 0, 1, 8, 9, 4, 5, 12, 13);
        return gx * ox + gy * oy + gz * oz;
    }
};
#endif

// Gradient noise at N points, one in each lane: the same floor, fractions,
// weights, hashes and blends as at one point. The hashing is table look-ups lane
// by lane; everything after it runs on the N points together.
template <class Weight, int N>
__attribute__((always_inline)) inline typename Lanes<N>::F
LatticeNoiseLanes(const TNoiseBase& noise, typename Lanes<N>::F px, typename Lanes<N>::F py,
                  typename Lanes<N>::F pz) {
    typedef typename Lanes<N>::F F;
    typedef typename Lanes<N>::I I;
    const I ci = FloorToInt<F, I>(px), cj = FloorToInt<F, I>(py), ck = FloorToInt<F, I>(pz);
    const F fx = px - __builtin_convertvector(ci, F);
    const F fy = py - __builtin_convertvector(cj, F);
    const F fz = pz - __builtin_convertvector(ck, F);
    const F sx = Weight::ApplyLanes(fx), sy = Weight::ApplyLanes(fy), sz = Weight::ApplyLanes(fz);
    const F gx = fx - 1.0f, gy = fy - 1.0f, gz = fz - 1.0f;

    // Indices modulo 256 in unsigned arithmetic; the doubled hash table takes an
    // index below 256 plus an offset of at most 256 without a mask.
    const I ui = ci & 255, uj = cj & 255, uk = ck & 255;
    // Corner rows by (y, z) offset: (0,0), (1,0), (0,1), (1,1); x offset 1 is the next row.
    uint32_t rows[4][N];
    const uint8_t* hash = noise.fHash;
    for (int l = 0; l < N; ++l) {
        const uint32_t k = static_cast<uint32_t>(uk[l]);
        const uint32_t j = static_cast<uint32_t>(uj[l]), i = static_cast<uint32_t>(ui[l]);
        const uint32_t c0 = hash[k];
        const uint32_t c1 = hash[k + 1u];
        rows[0][l] = hash[c0 + j] + i;
        rows[1][l] = hash[c0 + j + 1u] + i;
        rows[2][l] = hash[c1 + j] + i;
        rows[3][l] = hash[c1 + j + 1u] + i;
    }
    F xl[4];
    for (int q = 0; q < 4; ++q) {
        const F oy = (q & 1) ? gy : fy;
        const F oz = (q & 2) ? gz : fz;
        uint32_t next[N];
        for (int l = 0; l < N; ++l)
            next[l] = rows[q][l] + 1u;
        const F dot0 = LaneCornerDots<N>::At(noise, rows[q], fx, oy, oz);
        const F dot1 = LaneCornerDots<N>::At(noise, next, gx, oy, oz);
        xl[q] = dot0 + sx * (dot1 - dot0);
    }
    const F y0 = xl[0] + sy * (xl[1] - xl[0]);
    const F y1 = xl[2] + sy * (xl[3] - xl[2]);
    return y0 + sz * (y1 - y0);
}

// One coordinate of N points in the lanes of a vector, built in registers from
// the N values: lanes stored one by one and then read as a whole vector would
// wait for the stores to drain instead of having them forwarded.
template <class F, std::size_t... L>
__attribute__((always_inline)) inline F CoordinateLanes(const TVector3* p, int axis,
                                                        std::index_sequence<L...>) {
    return F{p[L][axis]...};
}

// The x, y and z of N points, each in its own vector.
template <int N> struct PointLanes {
    typedef typename Lanes<N>::F F;
    F x, y, z;
    explicit PointLanes(const TVector3* p)
        : x(CoordinateLanes<F>(p, 0, std::make_index_sequence<N>())),
          y(CoordinateLanes<F>(p, 1, std::make_index_sequence<N>())),
          z(CoordinateLanes<F>(p, 2, std::make_index_sequence<N>())) {}
};

template <class Weight, int N>
__attribute__((always_inline)) inline typename Lanes<N>::F
NoiseLanesAt(const TNoiseBase& noise, const PointLanes<N>& p, float f) {
    return LatticeNoiseLanes<Weight, N>(noise, f * p.x, f * p.y, f * p.z);
}

template <class F> inline F AbsLanes(F v) {
    typedef decltype(v < v) I;
    return reinterpret_cast<F>(reinterpret_cast<I>(v) & INT32_MAX);
}

template <class F> inline void StoreLanes(F v, float* out) {
    std::memcpy(out, &v, sizeof v);
}

// The cubic-interpolant noise at N points.
template <int N> inline void SmoothLanes(const TNoiseBase& noise, const TVector3* p, float* out) {
    const PointLanes<N> q(p);
    StoreLanes(LatticeNoiseLanes<CubicWeight, N>(noise, q.x, q.y, q.z), out);
}

// The sums at N points: the same loops as at one point, the octave count and the
// per-octave factors shared by the lanes (they depend on w and the cap alone).
// The tables must be built.

// The signed sum, or with Absolute the sum of magnitudes (turbulence).
template <int N, bool Absolute>
inline void SumLanes(const TNoiseBase& noise, const TVector3* p, float g, float w, float* out) {
    typedef typename Lanes<N>::F F;
    const auto value = [](F v) {
        if constexpr (Absolute)
            return AbsLanes(v);
        else
            return v;
    };
    const PointLanes<N> q(p);
    const float top = TopFrequency(w, noise.fMaxFrequency);
    float a = 1.0f;
    F sum = F{};
    float f = 1.0f;
    while (0.5f * top > f) {
        sum += value(NoiseLanesAt<QuinticWeight, N>(noise, q, f)) * a / f;
        a *= g;
        f *= kLacunarity;
    }
    const float phi = FadeWeight(top, f);
    StoreLanes(sum + (a * phi * value(NoiseLanesAt<QuinticWeight, N>(noise, q, f))) / f, out);
}

// weights[n]: the weight of octave n (the caller's, from its exponent sum).
template <int N>
inline void PlasmaLanes(const TNoiseBase& noise, const TVector3* p, const float* weights, float w,
                        float* out) {
    typedef typename Lanes<N>::F F;
    const PointLanes<N> q(p);
    const float top = TopFrequency(w, noise.fMaxFrequency);
    F sum = F{};
    float f = 1.0f;
    int n = 0;
    while (0.5f * top > f) {
        sum += weights[n] * NoiseLanesAt<QuinticWeight, N>(noise, q, f);
        f *= kLacunarity;
        ++n;
    }
    const float phi = FadeWeight(top, f);
    StoreLanes(weights[n] * (phi * NoiseLanesAt<QuinticWeight, N>(noise, q, f)) + sum, out);
}

template <int N>
inline void RidgedLanes(const TNoiseBase& noise, const TVector3* p, float w, float* out) {
    typedef typename Lanes<N>::F F;
    typedef typename Lanes<N>::I I;
    const PointLanes<N> q(p);
    const float top = TopFrequency(w, noise.fMaxFrequency);
    const F one = F{} + 1.0f;
    F v = one;
    F sum = F{};
    float f = 1.0f;
    while (0.5f * top > f) {
        const F r = 1.0f - AbsLanes(NoiseLanesAt<CubicWeight, N>(noise, q, f));
        const F t = r * r * v * static_cast<float>(1.0 / static_cast<double>(f));
        // Clamped to [0, 1] lane by lane, NaN to 0, as for one point.
        const I positive = t > 0.0f, full = t >= 1.0f;
        v = reinterpret_cast<F>((reinterpret_cast<I>(t) & positive & ~full) |
                                (reinterpret_cast<I>(one) & full));
        f *= kLacunarity;
        sum += t;
    }
    const float phi = FadeWeight(top, f);
    const F r = 1.0f - AbsLanes(NoiseLanesAt<CubicWeight, N>(noise, q, f));
    StoreLanes(r * r * v * static_cast<float>(1.0 / static_cast<double>(f)) * phi + sum, out);
}

} // namespace
