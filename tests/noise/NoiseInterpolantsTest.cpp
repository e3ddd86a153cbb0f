// The three lattice-noise interpolants.
#include <cmath>

#include "HostRandomFixture.h"
#include "noise/TNoiseBase.h"

namespace {

using Sampler = float (TNoiseBase::*)(const TVector3&);

// Pairs a member function of the generator with its blending weight in double, so that one loop
// can put every interpolant through the same checks.
struct Interpolant {
    const char* name;
    Sampler sample;
    // A plain function pointer, so the lambdas in the table below cannot capture anything.
    double (*weight)(double);
};

const Interpolant kInterpolants[] = {
    {"linear", &TNoiseBase::GetValueLinear, [](double t) { return t; }},
    {"cubic", &TNoiseBase::GetValueSmooth, [](double t) { return t * t * (3 - 2 * t); }},
    {"quintic", &TNoiseBase::GetValueVerySmooth,
     [](double t) { return t * t * t * (10 - 15 * t + 6 * t * t); }},
};

// The noise written as a weighted sum over the eight corners, hashed z first.
double CornerSum(const TNoiseBase& n, const TVector3& p, double (*weight)(double)) {
    // Works in double and as a flat sum, so it shares neither the rounding nor the nested
    // interpolation of the code under test.
    const double fl[3] = {std::floor(p.x), std::floor(p.y), std::floor(p.z)};
    const double fr[3] = {p.x - fl[0], p.y - fl[1], p.z - fl[2]};
    double sum = 0.0;
    for (int corner = 0; corner < 8; ++corner) {
        // The bits of corner choose the low or high side per axis, x in the lowest bit: corner 5
        // is (1, 0, 1).
        const int d[3] = {corner & 1, (corner >> 1) & 1, (corner >> 2) & 1};
        const int c[3] = {int(fl[0]) + d[0], int(fl[1]) + d[1], int(fl[2]) + d[2]};
        // Masking works for negative cells as well: -3 & 255 is 253, the same entry as cell 253.
        const int hash =
            n.fPermutation[(n.fPermutation[(n.fPermutation[c[2] & 255] + c[1]) & 255] + c[0]) &
                           255];
        // dot is the corner's gradient times the offset from that corner. The weights are products
        // of s or 1 - s per axis, so over the eight corners they add up to 1.
        double dot = 0.0, w = 1.0;
        for (int axis = 0; axis < 3; ++axis) {
            dot += n.fGradients[hash][axis] * (fr[axis] - d[axis]);
            const double s = weight(fr[axis]);
            w *= d[axis] ? s : 1.0 - s;
        }
        sum += w * dot;
    }
    return sum;
}

class NoiseInterpolants : public HostRandomTest {
protected:
    // The base SetUp comes first so that the host's generator exists when the tables are built.
    // CornerSum reads those tables directly, hence the explicit InitGradientTab.
    void SetUp() override {
        HostRandomTest::SetUp();
        fNoise.fSeed = 2024;
        fNoise.InitGradientTab();
    }
    TNoiseBase fNoise;
};

} // namespace

TEST_F(NoiseInterpolants, MatchTheWeightedSumOverCorners) {
    const TVector3 points[] = {{0.3f, 0.7f, 0.1f},
                               {1.25f, -2.75f, 3.6f},
                               {-7.9f, 4.05f, -0.33f},
                               {100.6f, 255.4f, 17.2f},
                               {-300.1f, 0.99f, 42.5f}};
    // A tolerance is needed because the reference is in double and sums in another order; exact
    // agreement is tested elsewhere.
    for (const Interpolant& it : kInterpolants)
        for (const TVector3& p : points)
            EXPECT_NEAR((fNoise.*it.sample)(p), CornerSum(fNoise, p, it.weight), 2e-5)
                << it.name << " at (" << p.x << ", " << p.y << ", " << p.z << ")";
}

// At a lattice point the offset to its own corner is zero and the other corners have weight zero,
// so the result is exactly 0 whatever the gradients are.
TEST_F(NoiseInterpolants, ZeroAtLatticePoints) {
    const TVector3 points[] = {{0, 0, 0},       {1, 2, 3},       {-1, -5, 7},
                               {255, 256, 257}, {-1000, 33, 12}, {4096, -4096, 1}};
    for (const Interpolant& it : kInterpolants)
        for (const TVector3& p : points)
            EXPECT_EQ((fNoise.*it.sample)(p), 0.0f)
                << it.name << " at (" << p.x << ", " << p.y << ", " << p.z << ")";
}

TEST_F(NoiseInterpolants, AgreeWhereFractionsAreZeroHalfOrWhole) {
    // All three weights map 0, 0.5 and 1 to themselves; for 0.5 the quintic gives 0.125 * (10 -
    // 7.5 + 1.5) = 0.5. The x of -1e-9f falls in cell -1 with a fraction that rounds to 1.
    const TVector3 points[] = {{0.5f, 0.5f, 0.5f},
                               {1.5f, 2.0f, -3.5f},
                               {-0.5f, 7.5f, 4.0f},
                               {10.5f, -2.5f, 0.5f},
                               {-1e-9f, 0.5f, 3.5f}};
    for (const TVector3& p : points) {
        const float linear = fNoise.GetValueLinear(p);
        EXPECT_EQ(fNoise.GetValueSmooth(p), linear);
        EXPECT_EQ(fNoise.GetValueVerySmooth(p), linear);
    }
    // Elsewhere their weights differ, and so do the values.
    const TVector3 q{0.2f, 0.3f, 0.7f};
    EXPECT_NE(fNoise.GetValueLinear(q), fNoise.GetValueSmooth(q));
    EXPECT_NE(fNoise.GetValueSmooth(q), fNoise.GetValueVerySmooth(q));
}

TEST_F(NoiseInterpolants, RepeatEvery256Cells) {
    // Quarter fractions survive adding 256 or 512 exactly, so the fractions stay identical and
    // strict equality can be asked for.
    const TVector3 p{0.25f, 1.5f, 3.75f};
    const TVector3 shifts[] = {{256, 0, 0}, {0, -256, 0}, {0, 0, 512}, {-256, 256, -256}};
    for (const Interpolant& it : kInterpolants)
        for (const TVector3& s : shifts)
            EXPECT_EQ((fNoise.*it.sample)(p + s), (fNoise.*it.sample)(p)) << it.name;
}

TEST_F(NoiseInterpolants, ContinuousAcrossCellFaces) {
    const float eps = 1e-4f;
    const TVector3 faces[] = {{3.0f, 0.4f, 0.6f}, {0.4f, -2.0f, 0.6f}, {0.4f, 0.6f, 5.0f}};
    for (const Interpolant& it : kInterpolants)
        for (int axis = 0; axis < 3; ++axis) {
            // Entry axis has its whole-numbered coordinate on that same axis, so the two points
            // fall in neighbouring cells, 2e-4 apart.
            TVector3 below = faces[axis], above = faces[axis];
            below[axis] -= eps;
            above[axis] += eps;
            EXPECT_NEAR((fNoise.*it.sample)(below), (fNoise.*it.sample)(above), 1e-3f) << it.name;
        }
}

TEST_F(NoiseInterpolants, StayBoundedAndVary) {
    float lo = 0.0f, hi = 0.0f;
    for (int i = 0; i < 2000; ++i) {
        const TVector3 p{i * 0.173f - 50.0f, i * 0.0731f, 20.0f - i * 0.0519f};
        for (const Interpolant& it : kInterpolants) {
            const float v = (fNoise.*it.sample)(p);
            ASSERT_TRUE(std::isfinite(v));
            // Unit gradients and offsets no longer than the cell diagonal, about 1.732, bound each
            // corner's term, and the weighted mean cannot exceed that.
            ASSERT_LT(std::fabs(v), 1.8f);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    // Guards against a generator that is bounded only because it is nearly constant; the extremes
    // are taken over all three interpolants together.
    EXPECT_LT(lo, -0.2f);
    EXPECT_GT(hi, 0.2f);
}

// Only checks that every call returns; the values are discarded.
TEST_F(NoiseInterpolants, HugeAndNonFiniteCoordinatesAreHarmless) {
    const TVector3 points[] = {
        {3e9f, 0.5f, 0.5f}, {-3e9f, 0.5f, 0.5f}, {NAN, 0.5f, 0.5f}, {INFINITY, 0.0f, 0.0f}};
    for (const Interpolant& it : kInterpolants)
        for (const TVector3& p : points)
            (void)(fNoise.*it.sample)(p);
    SUCCEED();
}
