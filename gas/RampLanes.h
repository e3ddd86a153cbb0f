// The face fades of the ramp-off at a batch of samples, N samples per lane set
// (N = 4 or 8) of the compiler's portable vectors. Each lane does the one-sample
// operations in the same order (weights of exactly 1 and 0 chosen by mask, as
// the one-sample branches return them), so every lane's value is the one-sample
// value bit for bit.
//
// Internal to the ramp-off. Everything here has internal linkage: a translation
// unit built for a wider instruction set keeps its own copies, which the linker
// can never hand to code that runs on processors without it.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#if defined(__SSE__)
#include <immintrin.h>
#endif

#include "gas/RampFades.h"

namespace {

template <int N> struct FadeLaneTypes { typedef float F __attribute__((vector_size(4 * N))); };

// One coordinate (or value) of the N points at index[0..N-1] in the lanes of a
// vector, built in registers: lanes stored one by one and then read as a whole
// vector would wait for the stores to drain instead of having them forwarded.
template <class F, std::size_t... L>
__attribute__((always_inline)) inline F CoordinateLanes(const TVector3* p, const int* index,
                                                        int axis, std::index_sequence<L...>) {
    return F{p[index[L]][axis]...};
}
template <class F, std::size_t... L>
__attribute__((always_inline)) inline F ValueLanes(const float* v, std::index_sequence<L...>) {
    return F{v[L]...};
}

template <class F> F SelectLanes(decltype(F{} < F{}) mask, F yes, F no) {
    typedef decltype(F{} < F{}) I;
    return reinterpret_cast<F>((reinterpret_cast<I>(yes) & mask) |
                               (reinterpret_cast<I>(no) & ~mask));
}

// Whether a comparison's mask is true in every lane: the lanes' sign bits in one
// instruction where the build has it.
template <class I> __attribute__((always_inline)) inline bool EveryLane(I mask) {
    constexpr int kLanes = sizeof(I) / sizeof(int32_t);
#if defined(__AVX__)
    if constexpr (kLanes == 8) return _mm256_movemask_ps(reinterpret_cast<__m256>(mask)) == 0xFF;
#endif
#if defined(__SSE__)
    if constexpr (kLanes == 4) return _mm_movemask_ps(reinterpret_cast<__m128>(mask)) == 0xF;
#endif
    uint64_t words[kLanes / 2];
    std::memcpy(words, &mask, sizeof words);
    uint64_t every = ~uint64_t{0};
    for (const uint64_t word : words)
        every &= word;
    return every == ~uint64_t{0};
}

// SolidWeight(FacePosition(c, side), pair) in every lane. The face position in
// single precision: c × ±0.5 is exact and one rounding of the sum gives what the
// double form rounded twice gives, for every float c.
template <class F>
__attribute__((always_inline)) inline F FadeWeight(const FadeConstants& fade, F c) {
    const F m = c * fade.fHalf + 0.5f;
    const F zero = {};
    const auto full = fade.fInner > m;
    const auto ends = full | (m >= fade.fOuter);
    const F edges = SelectLanes(full, zero + 1.0f, zero);
    // Along a ray the lanes mostly lie on one side of the fade band together: the
    // blend and its two divisions only when some lane lies within it.
    if (EveryLane(ends)) return edges;
    const F d = m - fade.fInner;
    const F blend = ((d * -4.0f / fade.fWidthSquared + fade.fSeventeenOverWidth) * d - 22.0f) * d /
                        fade.fNineWidths +
                    1.0f;
    return SelectLanes(ends, edges, blend);
}

// The x, y and z of N samples of a batch from set on, each in its own vector;
// lanes past count take the first point.
template <int N> struct SampleLanes {
    typedef typename FadeLaneTypes<N>::F F;
    F x, y, z;
    SampleLanes(const TVector3 (&p)[kFadeBatch], int32_t count, int set) {
        const auto lanes = std::make_index_sequence<N>();
        int index[N];
        for (int k = 0; k < N; ++k)
            index[k] = set + k < count ? set + k : 0;
        x = CoordinateLanes<F>(p, index, 0, lanes);
        y = CoordinateLanes<F>(p, index, 1, lanes);
        z = CoordinateLanes<F>(p, index, 2, lanes);
    }
    // r times the fades' weights at these samples, in order.
    F Faded(const FadeConstants* fades, int32_t fadeCount, F r) const {
        const F* const axes[3] = {&x, &y, &z};
        for (int32_t f = 0; f < fadeCount; ++f)
            r = FadeWeight(fades[f], *axes[fades[f].fAxis]) * r;
        return r;
    }
};

// R[i] times the fades' weights at p[i], for the kept samples of the batch, N
// samples at a time.
template <int N>
void ApplyFadeLanes(const TVector3 (&p)[kFadeBatch], int32_t count, const FadeConstants* fades,
                    int32_t fadeCount, const bool (&kept)[kFadeBatch], float (&R)[kFadeBatch]) {
    typedef typename FadeLaneTypes<N>::F F;
    for (int set = 0; set < kFadeBatch; set += N) {
        // Lanes past count are never kept.
        const SampleLanes<N> lanes(p, count, set);
        const F r =
            lanes.Faded(fades, fadeCount, ValueLanes<F>(R + set, std::make_index_sequence<N>()));
        for (int k = 0; k < N; ++k)
            if (kept[set + k]) R[set + k] = r[k];
    }
}

// The ramp-off of a cube-shaped gas without sphere or cylinder modes at the
// first count points, N samples at a time: 0 outside the box (with its
// tolerance), else 1 times the fades' weights in order; 0 past count.
template <int N>
void BoxFadeLanes(const TVector3 (&p)[kFadeBatch], int32_t count, const FadeConstants* fades,
                  int32_t fadeCount, float (&R)[kFadeBatch]) {
    typedef typename FadeLaneTypes<N>::F F;
    for (int set = 0; set < kFadeBatch; set += N) {
        const SampleLanes<N> lanes(p, count, set);
        // As the one-sample test: NaN is inside.
        const auto outside = (lanes.x < -kBoxLimit) | (lanes.x > kBoxLimit) |
                             (lanes.y < -kBoxLimit) | (lanes.y > kBoxLimit) |
                             (lanes.z < -kBoxLimit) | (lanes.z > kBoxLimit);
        const F r = lanes.Faded(fades, fadeCount, F{} + 1.0f);
        for (int k = 0; k < N; ++k)
            R[set + k] = set + k < count && !outside[k] ? r[k] : 0.0f;
    }
}

} // namespace
