// The band-limited fractal sums.
#include <cmath>
#include <vector>

#include "HostRandomFixture.h"
#include "noise/TNoiseBase.h"

namespace {

constexpr double kLacunarity = 2.13f; // the octave ratio, as the generator holds it

class NoiseFractalSums : public HostRandomTest {
protected:
    void SetUp() override {
        HostRandomTest::SetUp();
        fNoise.fSeed = 99;
        fNoise.InitGradientTab();
    }

    double Quintic(double f, const TVector3& p) {
        const float ff = static_cast<float>(f);
        return fNoise.GetValueVerySmooth({ff * p.x, ff * p.y, ff * p.z});
    }
    double Cubic(double f, const TVector3& p) {
        const float ff = static_cast<float>(f);
        return fNoise.GetValueSmooth({ff * p.x, ff * p.y, ff * p.z});
    }

    TNoiseBase fNoise;
};

const TVector3 kPoints[] = {{0.31f, -0.62f, 0.17f}, {0.9f, 0.05f, -0.77f}, {-0.45f, 0.5f, 0.88f}};

} // namespace

// Top frequency 8: octaves 1 and 2.13 in full, 2.13² faded by 2·(8 − 2.13²)/8.
TEST_F(NoiseFractalSums, BandOfEightSumsTwoOctavesAndFadesTheThird) {
    fNoise.fMaxFrequency = 8;
    const double f1 = 1.0, f2 = kLacunarity, f3 = double(2.13f * 2.13f);
    const double phi = 2.0 * (8.0 - f3) / 8.0;
    ASSERT_GT(phi, 0.0);
    ASSERT_LT(phi, 1.0);
    const double g = 0.5, h = 0.5;
    for (const TVector3& p : kPoints) {
        const double n1 = Quintic(f1, p), n2 = Quintic(f2, p), n3 = Quintic(f3, p);
        EXPECT_NEAR(fNoise.GetSum(p, 0.5f, 0.002f), n1 + g * n2 / f2 + g * g * phi * n3 / f3, 1e-6);
        EXPECT_NEAR(fNoise.GetTurbulence(p, 0.5f, 0.002f),
                    std::fabs(n1) + g * std::fabs(n2) / f2 + g * g * phi * std::fabs(n3) / f3,
                    1e-6);
        EXPECT_NEAR(fNoise.GetPlasma(p, 0.5f, 0.002f),
                    n1 + std::pow(f2, -h) * n2 + std::pow(f2, -2 * h) * phi * n3, 1e-6);

        const double q1 = 1 - std::fabs(Cubic(f1, p)), q2 = 1 - std::fabs(Cubic(f2, p)),
                     q3 = 1 - std::fabs(Cubic(f3, p));
        const double t1 = q1 * q1 / f1;
        const double v1 = std::min(std::max(t1, 0.0), 1.0);
        const double t2 = q2 * q2 * v1 / f2;
        const double v2 = std::min(std::max(t2, 0.0), 1.0);
        EXPECT_NEAR(fNoise.RidgedMultifractal(p, 0.002f), t1 + t2 + q3 * q3 * v2 / f3 * phi, 1e-6);
    }
}

TEST_F(NoiseFractalSums, OriginSamplesOnlyLatticePoints) {
    const int32_t tops[] = {8, 100};
    for (int32_t top : tops) {
        fNoise.fMaxFrequency = top;
        const TVector3 origin{0, 0, 0};
        EXPECT_EQ(fNoise.GetTurbulence(origin, 0.5f, 0.002f), 0.0f);
        EXPECT_EQ(fNoise.GetSum(origin, 0.5f, 0.002f), 0.0f);
        EXPECT_EQ(fNoise.GetPlasma(origin, 0.5f, 0.002f), 0.0f);

        // Each octave adds the previous weight divided by its frequency.
        double f = 1.0, v = 1.0, sum = 0.0;
        while (0.5 * top > f) {
            const double t = v / f;
            v = std::min(t, 1.0);
            sum += t;
            f = double(float(f) * 2.13f);
        }
        sum += v / f * std::min(1.0, 2.0 * (top - f) / top);
        EXPECT_NEAR(fNoise.RidgedMultifractal(origin, 0.002f), sum, 1e-6) << "top " << top;
    }
}

TEST_F(NoiseFractalSums, TopFrequencyBelowTwoLeavesOnlyTheFadedFirstOctave) {
    const TVector3 p = kPoints[0];
    const double n = Quintic(1.0, p);
    const double q = 1 - std::fabs(Cubic(1.0, p));

    fNoise.fMaxFrequency = 1; // F = 1: the first octave fades out completely
    EXPECT_EQ(fNoise.GetSum(p, 0.5f, 0.002f), 0.0f);
    EXPECT_EQ(fNoise.GetTurbulence(p, 0.5f, 0.002f), 0.0f);
    EXPECT_EQ(fNoise.GetPlasma(p, 0.5f, 0.002f), 0.0f);
    EXPECT_EQ(fNoise.RidgedMultifractal(p, 0.002f), 0.0f);

    fNoise.fMaxFrequency = 0; // the fade weight is negative, clamped to 0
    EXPECT_EQ(fNoise.GetSum(p, 0.5f, 0.002f), 0.0f);
    EXPECT_EQ(fNoise.RidgedMultifractal(p, 0.002f), 0.0f);

    fNoise.fMaxFrequency = 2; // F = 2: only the first octave, at full weight
    EXPECT_NEAR(fNoise.GetSum(p, 0.5f, 0.002f), n, 1e-7);
    EXPECT_NEAR(fNoise.GetTurbulence(p, 0.5f, 0.002f), std::fabs(n), 1e-7);
    EXPECT_NEAR(fNoise.GetPlasma(p, 0.5f, 0.002f), n, 1e-7);
    EXPECT_NEAR(fNoise.RidgedMultifractal(p, 0.002f), q * q, 1e-7);
}

TEST_F(NoiseFractalSums, SampleSpacingLimitsTheBand) {
    const TVector3 p = kPoints[1];
    fNoise.fMaxFrequency = 8;
    const float band8 = fNoise.GetSum(p, 0.5f, 0.002f);

    fNoise.fMaxFrequency = 100;
    EXPECT_NE(fNoise.GetSum(p, 0.5f, 0.002f), band8);  // new maximum used at once
    EXPECT_EQ(fNoise.GetSum(p, 0.5f, 0.0625f), band8); // 0.5/w = 8 caps it at 8

    // Spacing so wide that 0.5/w < 2: the top frequency is 2, one octave.
    EXPECT_NEAR(fNoise.GetSum(p, 0.5f, 1.0f), Quintic(1.0, p), 1e-7);
    EXPECT_NEAR(fNoise.GetSum(p, 0.5f, -0.1f), Quintic(1.0, p), 1e-7);

    // Zero spacing: no limit from the spacing, the maximum frequency rules.
    fNoise.fMaxFrequency = 8;
    EXPECT_EQ(fNoise.GetSum(p, 0.5f, 0.0f), band8);
}

TEST_F(NoiseFractalSums, AmplitudeFactorAndExponentShapeTheOctaves) {
    fNoise.fMaxFrequency = 8;
    const TVector3 p = kPoints[2];
    // With g = 0 and h = 0 only the first octave of the sum remains, while the
    // plasma weights every octave equally.
    EXPECT_NEAR(fNoise.GetSum(p, 0.0f, 0.002f), Quintic(1.0, p), 1e-7);
    const double f3 = double(2.13f * 2.13f);
    const double phi = 2.0 * (8.0 - f3) / 8.0;
    EXPECT_NEAR(fNoise.GetPlasma(p, 0.0f, 0.002f),
                Quintic(1.0, p) + Quintic(kLacunarity, p) + phi * Quintic(f3, p), 1e-6);
}
