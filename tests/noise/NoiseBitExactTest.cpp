// The interpolants and sums match, bit for bit, the formulas evaluated plainly in
// single precision: floor and masks per corner, one lattice evaluation per
// octave, the plasma weights from pow at every octave. Whatever the speed work
// on the kernels (lookup tables, inlining), every value must stay the same.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "HostRandomFixture.h"
#include "noise/TNoiseBase.h"

namespace {

// Kept as a float so that repeated f *= kLacunarity rounds as single precision does: the octave
// frequencies are 1, 2.13f, then 2.13f * 2.13f rounded. A double here would drift from the
// generator's frequencies in the last bits.
constexpr float kLacunarity = 2.13f;

// Comparing the bit patterns is stricter than comparing floats: 0.0f and -0.0f count as different,
// and a NaN equals a NaN of the same pattern, which a float comparison would reject.
uint32_t Bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

int32_t Floor(float v) {
    const float f = std::floor(v);
    // The negated test also catches NaN, for which both comparisons are false. Casting such values
    // to int32 is undefined in C++, so they get INT32_MIN, the value the x86 conversion
    // instruction gives. The upper bound is exclusive because 2147483647 has no float of its own.
    if (!(f >= -2147483648.0f && f < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(f);
}

template <class Weight>
float Plain(const TNoiseBase& n, float px, float py, float pz, Weight weight) {
    const int32_t i = Floor(px), j = Floor(py), k = Floor(pz);
    // The fraction is taken from the integer cell, not from std::floor, so it leaves 0..1 once
    // Floor has fallen back to INT32_MIN: px = 2.2e9 gives about 4.35e9. The weights then receive
    // that large value.
    const float fx = px - static_cast<float>(i);
    const float fy = py - static_cast<float>(j);
    const float fz = pz - static_cast<float>(k);
    // Hashes z first, then y, then x. The unsigned sums wrap without overflow, and the mask gives
    // the period of 256 for negative cells too: k = -1 with c = 0 selects entry 255.
    auto corner = [&](uint32_t a, uint32_t b, uint32_t c) {
        const uint32_t hc = static_cast<uint32_t>(n.fPermutation[(uint32_t(k) + c) & 255u]);
        const uint32_t hb = static_cast<uint32_t>(n.fPermutation[(hc + uint32_t(j) + b) & 255u]);
        const uint32_t h =
            static_cast<uint32_t>(n.fPermutation[(hb + uint32_t(i) + a) & 255u]) & 255u;
        return n.fGradients[h][0] * (fx - float(a)) + n.fGradients[h][1] * (fy - float(b)) +
               n.fGradients[h][2] * (fz - float(c));
    };
    // The form a + s * (b - a) is part of what is compared; a * (1 - s) + b * s is equal on paper
    // but rounds differently.
    auto lerp = [](float s, float a, float b) { return a + s * (b - a); };
    const float sx = weight(fx), sy = weight(fy), sz = weight(fz);
    const float x00 = lerp(sx, corner(0, 0, 0), corner(1, 0, 0));
    const float x10 = lerp(sx, corner(0, 1, 0), corner(1, 1, 0));
    const float x01 = lerp(sx, corner(0, 0, 1), corner(1, 0, 1));
    const float x11 = lerp(sx, corner(0, 1, 1), corner(1, 1, 1));
    return lerp(sz, lerp(sy, x00, x10), lerp(sy, x01, x11));
}

// The clamp matters only for fractions outside 0..1, which come from coordinates beyond the int32
// range. NaN fails both comparisons and passes through.
float Linear(float t) {
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}
float Cubic(float t) {
    return t * t * (3.0f - 2.0f * t);
}
float Quintic(float t) {
    return t * t * t * (10.0f - 15.0f * t + 6.0f * t * t);
}

float PlainQuintic(const TNoiseBase& n, const TVector3& p, float f) {
    return Plain(n, f * p.x, f * p.y, f * p.z, Quintic);
}

// The top frequency is the smaller of 0.5 / w and the cap, except that 0.5 / w below 2 gives 2
// without looking at the cap. So w = 0.002 (250) with cap 100 gives 100, and w = 0.3 (1.67) gives
// 2.
float Top(float w, int32_t maxFrequency) {
    const float r = 0.5f / w;
    if (2.0f > r) return 2.0f;
    const float cap = static_cast<float>(maxFrequency);
    return r < cap ? r : cap;
}

// Weight of the last octave: 1 at half the top frequency, falling linearly to 0 at the top. For
// top = 8 and f = 4.5369 it is 2 * 3.4631 / 8, about 0.866.
float Fade(float top, float f) {
    const float phi = 2.0f * (top - f) / top;
    if (!(phi > 0.0f)) return 0.0f;
    return phi < 1.0f ? phi : 1.0f;
}

// Adds whole octaves while f is below half the top, then exactly one faded octave. Top 8 gives 1
// and 2.13 in full and 4.5369 faded; top 2 skips the loop and takes the first octave at weight 1.
float PlainSum(const TNoiseBase& n, const TVector3& p, float g, float w, bool absolute) {
    const float top = Top(w, n.fMaxFrequency);
    float a = 1.0f, sum = 0.0f, f = 1.0f;
    auto v = [&](float x) { return absolute ? std::fabs(x) : x; };
    while (0.5f * top > f) {
        // Evaluated as (v * a) / f, while the last octave below multiplies a by the fade first.
        // Regrouping either one changes low bits and fails the comparison.
        sum += v(PlainQuintic(n, p, f)) * a / f;
        a *= g;
        f *= kLacunarity;
    }
    return sum + (a * Fade(top, f) * v(PlainQuintic(n, p, f))) / f;
}

// Unlike PlainSum there is no division by f: octave n is weighted by 2.13 to the power -n * h.
// With h = 0.5 the weights run 1, 0.685, 0.469.
float PlainPlasma(const TNoiseBase& n, const TVector3& p, float h, float w) {
    const float top = Top(w, n.fMaxFrequency);
    float e = 0.0f, sum = 0.0f, f = 1.0f;
    // The base is 2.13f widened to double. The exponent e is accumulated in single precision, the
    // power is taken in double, and the result is narrowed before it multiplies the noise.
    auto weight = [&e]() {
        return static_cast<float>(std::pow(2.130000114440918, static_cast<double>(e)));
    };
    while (0.5f * top > f) {
        sum += weight() * PlainQuintic(n, p, f);
        e -= h;
        f *= kLacunarity;
    }
    return weight() * (Fade(top, f) * PlainQuintic(n, p, f)) + sum;
}

// Each octave is scaled by v, the previous octave's contribution limited to 0..1, so the octaves
// depend on one another and must run in rising order.
float PlainRidged(const TNoiseBase& n, const TVector3& p, float w) {
    const float top = Top(w, n.fMaxFrequency);
    float v = 1.0f, sum = 0.0f, f = 1.0f;
    auto octave = [&](float f) {
        const float q = 1.0f - std::fabs(Plain(n, f * p.x, f * p.y, f * p.z, Cubic));
        // Multiplies by a reciprocal computed in double and narrowed to float; dividing by f
        // directly would round differently.
        return q * q * v * static_cast<float>(1.0 / static_cast<double>(f));
    };
    while (0.5f * top > f) {
        const float t = octave(f);
        // Only the weight for the next octave is limited; sum receives t itself. A NaN t sets the
        // weight to 0 but still reaches the sum.
        v = !(t > 0.0f) ? 0.0f : (t >= 1.0f ? 1.0f : t);
        f *= kLacunarity;
        sum += t;
    }
    return octave(f) * Fade(top, f) + sum;
}

// Points of every kind: ordinary, on and next to lattice planes, negative, far
// (wrapping many periods), beyond the int32 range, infinite and NaN.
std::vector<TVector3> Points() {
    std::vector<TVector3> points;
    uint32_t s = 99u;
    auto next = [&s](float range) {
        s = s * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly, so the result lies in [-range, range), with no
        // rounding up to the end of the range.
        return (static_cast<float>(s >> 8) / 16777216.0f * 2.0f - 1.0f) * range;
    };
    for (int i = 0; i < 400; ++i)
        points.emplace_back(next(4.0f), next(4.0f), next(4.0f));
    for (int i = 0; i < 100; ++i)
        points.emplace_back(next(3e5f), next(3e5f), next(3e5f));
    // Several values sit on rounding edges: 0.99999994f is the last float below 1, -1e-30f lies in
    // cell -1 with a fraction that rounds to 1, and 2147483520 is the last float below the int32
    // limit.
    const float special[] = {0.0f,
                             -0.0f,
                             1.0f,
                             -1.0f,
                             255.0f,
                             256.0f,
                             -256.5f,
                             0.99999994f,
                             -1e-30f,
                             16777216.0f,
                             2.2e9f,
                             -2.2e9f,
                             -2147483648.0f,
                             2147483520.0f,
                             std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    for (float a : special)
        for (float b : {0.25f, -7.75f})
            points.emplace_back(a, b, 0.5f * a), points.emplace_back(b, a, b);
    return points;
}

class NoiseBitExact : public HostRandomTest {
protected:
    // The host has to be installed first, because building the tables draws from its generator.
    // The tables must exist before a test calls Plain, which reads them directly and does not
    // build them.
    void SetUp() override {
        HostRandomTest::SetUp();
        fNoise.fSeed = 4711;
        fNoise.InitGradientTab();
    }
    TNoiseBase fNoise;
};

} // namespace

TEST_F(NoiseBitExact, InterpolantsMatchThePlainFormula) {
    for (const TVector3& p : Points()) {
        EXPECT_EQ(Bits(fNoise.GetValueLinear(p)), Bits(Plain(fNoise, p.x, p.y, p.z, Linear)))
            << p.x << " " << p.y << " " << p.z;
        EXPECT_EQ(Bits(fNoise.GetValueSmooth(p)), Bits(Plain(fNoise, p.x, p.y, p.z, Cubic)))
            << p.x << " " << p.y << " " << p.z;
        EXPECT_EQ(Bits(fNoise.GetValueVerySmooth(p)), Bits(Plain(fNoise, p.x, p.y, p.z, Quintic)))
            << p.x << " " << p.y << " " << p.z;
    }
}

TEST_F(NoiseBitExact, EightPointSmoothNoiseMatchesTheOnePointNoiseInEveryLane) {
    std::vector<TVector3> points = Points();
    // The 564 points grow to 569. The last window then starts at 560, so each original point is
    // sampled at least once.
    while (points.size() % 8 != 1)
        points.emplace_back(0.5f, 0.5f, 0.5f);
    // Neighbouring windows share one point: point 7 is in lane 7 of the first call and lane 0 of
    // the second.
    for (size_t i = 0; i + 8 <= points.size(); i += 7) {
        TVector3 p[8];
        for (int l = 0; l < 8; ++l)
            p[l] = points[i + l];
        float out[8];
        fNoise.GetValueSmooth8(p, out);
        for (int l = 0; l < 8; ++l)
            EXPECT_EQ(Bits(out[l]), Bits(fNoise.GetValueSmooth(p[l]))) << i + l;
    }
}

TEST_F(NoiseBitExact, SumsMatchThePlainFormulaAtEveryBand) {
    // Bands from the faded first octave alone to the widest an int32 cap allows;
    // the gas's own h = 0.5 and others for the plasma weights.
    struct Band {
        int32_t maxFrequency;
        float w;
    };
    // The resulting top frequencies are 8, 100, 2, 2147483648, 250 and 3. In the fourth band the
    // upper octaves push even ordinary points beyond the int32 range.
    const Band bands[] = {{8, 0.002f},          {100, 0.002f},        {100, 0.3f},
                          {2147483647, 1e-12f}, {2147483647, 0.002f}, {3, 0.01f}};
    const float factors[] = {0.5f, 0.0f, 0.85f, 1.7f};
    const std::vector<TVector3> points = Points();
    for (const Band& band : bands) {
        // The cap is read when a sum is taken and does not enter the tables, so they need no
        // rebuilding between bands.
        fNoise.fMaxFrequency = band.maxFrequency;
        for (size_t i = 0; i < points.size(); i += 3) {
            const TVector3& p = points[i];
            for (float g : factors) {
                EXPECT_EQ(Bits(fNoise.GetSum(p, g, band.w)),
                          Bits(PlainSum(fNoise, p, g, band.w, false)));
                EXPECT_EQ(Bits(fNoise.GetTurbulence(p, g, band.w)),
                          Bits(PlainSum(fNoise, p, g, band.w, true)));
                EXPECT_EQ(Bits(fNoise.GetPlasma(p, g, band.w)),
                          Bits(PlainPlasma(fNoise, p, g, band.w)))
                    << "h " << g << " cap " << band.maxFrequency;
            }
            EXPECT_EQ(Bits(fNoise.RidgedMultifractal(p, band.w)),
                      Bits(PlainRidged(fNoise, p, band.w)));
        }
    }
}

TEST_F(NoiseBitExact, CopiesAndReseededGeneratorsSampleTheirOwnTables) {
    TNoiseBase copy = fNoise;
    copy.fSeed = 99;
    // Without clearing fReady, InitGradientTab would keep the tables copied from fNoise.
    copy.fReady = false;
    copy.InitGradientTab();
    const TVector3 p(1.3f, -2.7f, 0.4f);
    EXPECT_EQ(Bits(copy.GetValueVerySmooth(p)), Bits(Plain(copy, p.x, p.y, p.z, Quintic)));
    EXPECT_EQ(Bits(fNoise.GetValueVerySmooth(p)), Bits(Plain(fNoise, p.x, p.y, p.z, Quintic)));
    // Needed besides the two checks above: those would also hold if both objects sampled one
    // shared table.
    EXPECT_NE(Bits(copy.GetValueVerySmooth(p)), Bits(fNoise.GetValueVerySmooth(p)));
}

// The several-point sums at each width: lanes mix every kind of point (ordinary,
// lattice, far, out of range, NaN), so a lane that borrowed another's cell,
// weight or clamp would show. Eight points take the processor's widest lanes.
template <int Width> class SeveralPoints {
public:
    // Compares each lane with the one-point call, which the tests above tie to the plain formulas.
    // Within a call the lanes share the factor and the spacing; only the points differ.
    static void Check(TNoiseBase& noise) {
        struct Band {
            int32_t maxFrequency;
            float w;
        };
        const Band bands[] = {{100, 0.002f}, {8, 0.002f}, {100, 0.3f}, {2147483647, 1e-12f}};
        const float factors[] = {0.5f, 0.0f, 1.7f};
        std::vector<TVector3> points = Points();
        while (points.size() % Width != 1)
            points.emplace_back(0.5f, 0.5f, 0.5f);
        for (const Band& band : bands) {
            noise.fMaxFrequency = band.maxFrequency;
            // Steps coprime to the width, so each point visits every lane.
            for (size_t i = 0; i + Width <= points.size(); i += Width - 1) {
                TVector3 p[Width];
                for (int l = 0; l < Width; ++l)
                    p[l] = points[i + l];
                float out[Width];
                for (float g : factors) {
                    Sum(noise, p, g, band.w, out);
                    for (int l = 0; l < Width; ++l)
                        EXPECT_EQ(Bits(out[l]), Bits(noise.GetSum(p[l], g, band.w))) << i + l;
                    Turbulence(noise, p, g, band.w, out);
                    for (int l = 0; l < Width; ++l)
                        EXPECT_EQ(Bits(out[l]), Bits(noise.GetTurbulence(p[l], g, band.w)))
                            << i + l;
                    Plasma(noise, p, g, band.w, out);
                    for (int l = 0; l < Width; ++l)
                        EXPECT_EQ(Bits(out[l]), Bits(noise.GetPlasma(p[l], g, band.w))) << i + l;
                }
                // Outside the factor loop, since the ridged sum takes no amplitude factor or
                // exponent.
                Ridged(noise, p, band.w, out);
                for (int l = 0; l < Width; ++l)
                    EXPECT_EQ(Bits(out[l]), Bits(noise.RidgedMultifractal(p[l], band.w))) << i + l;
            }
        }
    }

private:
    // Arrays passed by reference keep their length in the type, so Width picks the 4- or 8-point
    // overload at compile time. Check cannot be instantiated for another width until overloads for
    // it are added here.
    static void Sum(TNoiseBase& n, const TVector3 (&p)[4], float g, float w, float (&o)[4]) {
        n.GetSum4(p, g, w, o);
    }
    static void Sum(TNoiseBase& n, const TVector3 (&p)[8], float g, float w, float (&o)[8]) {
        n.GetSum8(p, g, w, o);
    }
    static void Turbulence(TNoiseBase& n, const TVector3 (&p)[4], float g, float w, float (&o)[4]) {
        n.GetTurbulence4(p, g, w, o);
    }
    static void Turbulence(TNoiseBase& n, const TVector3 (&p)[8], float g, float w, float (&o)[8]) {
        n.GetTurbulence8(p, g, w, o);
    }
    static void Plasma(TNoiseBase& n, const TVector3 (&p)[4], float h, float w, float (&o)[4]) {
        n.GetPlasma4(p, h, w, o);
    }
    static void Plasma(TNoiseBase& n, const TVector3 (&p)[8], float h, float w, float (&o)[8]) {
        n.GetPlasma8(p, h, w, o);
    }
    static void Ridged(TNoiseBase& n, const TVector3 (&p)[4], float w, float (&o)[4]) {
        n.RidgedMultifractal4(p, w, o);
    }
    static void Ridged(TNoiseBase& n, const TVector3 (&p)[8], float w, float (&o)[8]) {
        n.RidgedMultifractal8(p, w, o);
    }
};

TEST_F(NoiseBitExact, FourPointSumsMatchTheOnePointSumsInEveryLane) {
    SeveralPoints<4>::Check(fNoise);
}

TEST_F(NoiseBitExact, EightPointSumsMatchTheOnePointSumsInEveryLane) {
    SeveralPoints<8>::Check(fNoise);
}
