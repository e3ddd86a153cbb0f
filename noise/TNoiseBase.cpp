#include "noise/TNoiseBase.h"

#include <cmath>
#include <cstdint>

#include "frame/QXUtilities.h"

namespace {

constexpr float kLacunarity = 2.13f;
constexpr double kLacunarityDouble = 2.130000114440918; // kLacunarity, exactly
constexpr float kTwoPi = 6.2831854820251465f;

// Truncation of an already floored value, as the processor's truncating
// conversion does it: anything outside the int32 range (and NaN) gives INT32_MIN.
inline int32_t TruncateToInt(float v) {
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(v);
}

struct LinearWeight {
    static float Apply(float t) {
        if (t < 0.0f) return 0.0f;
        if (t > 1.0f) return 1.0f;
        return t;
    }
};

struct CubicWeight {
    static float Apply(float t) { return t * t * (3.0f - 2.0f * t); }
};

struct QuinticWeight {
    static float Apply(float t) { return t * t * t * (10.0f - 15.0f * t + 6.0f * t * t); }
};

inline float Lerp(float s, float a, float b) {
    return a + s * (b - a);
}

// Gradient noise at p: the corners' gradients dotted with the offsets to p,
// blended along x, then y, then z with the interpolant's weights.
template <class Weight>
float LatticeNoise(const int32_t (&perm)[256], const float (&grad)[256][3], const TVector3& p) {
    const int32_t i = TruncateToInt(std::floor(p.x));
    const int32_t j = TruncateToInt(std::floor(p.y));
    const int32_t k = TruncateToInt(std::floor(p.z));
    const float fx = p.x - static_cast<float>(i);
    const float fy = p.y - static_cast<float>(j);
    const float fz = p.z - static_cast<float>(k);

    // Indices are taken modulo 256 in unsigned arithmetic, so no lattice
    // coordinate can overflow the sum.
    const uint32_t ui = static_cast<uint32_t>(i);
    const uint32_t uj = static_cast<uint32_t>(j);
    const uint32_t uk = static_cast<uint32_t>(k);
    auto corner = [&](uint32_t da, uint32_t db, uint32_t dc) {
        const uint32_t hc = static_cast<uint32_t>(perm[(uk + dc) & 255u]);
        const uint32_t hb = static_cast<uint32_t>(perm[(hc + uj + db) & 255u]);
        const uint32_t h = static_cast<uint32_t>(perm[(hb + ui + da) & 255u]) & 255u;
        const float* g = grad[h];
        return g[0] * (fx - static_cast<float>(da)) + g[1] * (fy - static_cast<float>(db)) +
               g[2] * (fz - static_cast<float>(dc));
    };

    const float sx = Weight::Apply(fx);
    const float sy = Weight::Apply(fy);
    const float sz = Weight::Apply(fz);

    const float x00 = Lerp(sx, corner(0, 0, 0), corner(1, 0, 0));
    const float x10 = Lerp(sx, corner(0, 1, 0), corner(1, 1, 0));
    const float x01 = Lerp(sx, corner(0, 0, 1), corner(1, 0, 1));
    const float x11 = Lerp(sx, corner(0, 1, 1), corner(1, 1, 1));
    const float y0 = Lerp(sy, x00, x10);
    const float y1 = Lerp(sy, x01, x11);
    return Lerp(sz, y0, y1);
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

inline TVector3 Scaled(const TVector3& p, float f) {
    return TVector3(f * p.x, f * p.y, f * p.z);
}

} // namespace

TNoiseBase::TNoiseBase() : fReady(false), fMaxFrequency(100), fSeed(QXRandom()) {
    for (int32_t i = 0; i < 256; ++i) {
        fPermutation[i] = i;
        fGradients[i][0] = fGradients[i][1] = fGradients[i][2] = 0.0f;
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
    fReady = true;
}

float TNoiseBase::GetValueLinear(const TVector3& p) {
    if (!fReady) InitGradientTab();
    return LatticeNoise<LinearWeight>(fPermutation, fGradients, p);
}

float TNoiseBase::GetValueSmooth(const TVector3& p) {
    if (!fReady) InitGradientTab();
    return LatticeNoise<CubicWeight>(fPermutation, fGradients, p);
}

float TNoiseBase::GetValueVerySmooth(const TVector3& p) {
    if (!fReady) InitGradientTab();
    return LatticeNoise<QuinticWeight>(fPermutation, fGradients, p);
}

float TNoiseBase::GetTurbulence(const TVector3& p, float g, float w) {
    const float top = TopFrequency(w, fMaxFrequency);
    float a = 1.0f;
    float sum = 0.0f;
    float f = 1.0f;
    while (0.5f * top > f) {
        sum += std::fabs(GetValueVerySmooth(Scaled(p, f))) * a / f;
        a *= g;
        f *= kLacunarity;
    }
    const float phi = FadeWeight(top, f);
    return sum + (a * phi * std::fabs(GetValueVerySmooth(Scaled(p, f)))) / f;
}

float TNoiseBase::GetSum(const TVector3& p, float g, float w) {
    const float top = TopFrequency(w, fMaxFrequency);
    float a = 1.0f;
    float sum = 0.0f;
    float f = 1.0f;
    while (0.5f * top > f) {
        sum += GetValueVerySmooth(Scaled(p, f)) * a / f;
        a *= g;
        f *= kLacunarity;
    }
    const float phi = FadeWeight(top, f);
    return sum + (a * phi * GetValueVerySmooth(Scaled(p, f))) / f;
}

float TNoiseBase::GetPlasma(const TVector3& p, float h, float w) {
    const float top = TopFrequency(w, fMaxFrequency);
    float e = 0.0f;
    float sum = 0.0f;
    float f = 1.0f;
    while (0.5f * top > f) {
        const float weight =
            static_cast<float>(std::pow(kLacunarityDouble, static_cast<double>(e)));
        sum += weight * GetValueVerySmooth(Scaled(p, f));
        e -= h;
        f *= kLacunarity;
    }
    const float phi = FadeWeight(top, f);
    const float weight = static_cast<float>(std::pow(kLacunarityDouble, static_cast<double>(e)));
    return weight * (phi * GetValueVerySmooth(Scaled(p, f))) + sum;
}

float TNoiseBase::RidgedMultifractal(const TVector3& p, float w) {
    const float top = TopFrequency(w, fMaxFrequency);
    float v = 1.0f;
    float sum = 0.0f;
    float f = 1.0f;
    while (0.5f * top > f) {
        const float q = 1.0f - std::fabs(GetValueSmooth(Scaled(p, f)));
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
    const float q = 1.0f - std::fabs(GetValueSmooth(Scaled(p, f)));
    return q * q * v * static_cast<float>(1.0 / static_cast<double>(f)) * phi + sum;
}
