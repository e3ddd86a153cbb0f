// The ramp-off modes that give a gas its outer form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "GasTestSupport.h"
#include "common/GasDensity.h"
#include "gas/RampFades.h"
#include "gas/RampLanes.h"
#include "gas/Smog.h"
#include "noise/NoiseAvx2.h"

class GasRampOff : public InProcessSmogTest {
protected:
    float Ramp(int32_t flags, const TVector3& p) {
        return fSmog->RampOff(p, flags, fSmog->fData.fDensityRampFactors, fRay);
    }
    GasRayState fRay; // receives the last ramp value
    RampOffPair* Pairs() { return fSmog->fData.fDensityRampFactors.fPairs; }
};

TEST_F(GasRampOff, WithoutModesIsOneInsideTheCubeWithinToleranceAndZeroBeyond) {
    const struct {
        TVector3 p;
        float ramp;
    } cases[] = {
        {{0, 0, 0}, 1.0f},         {{0.99f, -0.99f, 0.99f}, 1.0f},
        {{1.00006f, 0, 0}, 1.0f}, // within one step of 2^-14
        {{0, -1.00006f, 0}, 1.0f}, {{1.0002f, 0, 0}, 0.0f},
        {{0, 0, -1.0002f}, 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ramp(0, c.p), c.ramp) << c.p.x << " " << c.p.y << " " << c.p.z;
        EXPECT_EQ(fRay.fLastRamp, c.ramp);
    }
}

TEST_F(GasRampOff, SolidSpheresOfPresetOpt1) {
    Pairs()[0] = Pairs()[1] = init0_3;
    const int32_t flags = 3;
    EXPECT_EQ(Ramp(flags, {0.3f, 0.2f, 0.1f}), 1.0f);
    EXPECT_EQ(Ramp(flags, {0, 0, 0.7f}), 1.0f) << "the blender gives 1 at the inner radius";
    EXPECT_NEAR(Ramp(flags, {0, 0, -0.85f}), DensityBlender(0.85f - 0.7f, 0.3f), 1e-6f);
    EXPECT_EQ(Ramp(flags, {0, 0, 1.0f}), 0.0f);
    EXPECT_EQ(Ramp(flags, {0.8f, 0.8f, 0.0f}), 0.0f) << "outside the unit sphere";
}

TEST_F(GasRampOff, EachHalfTakesOnlyItsFirstMode) {
    // Bits 0 and 6: the sphere in the upper half, the cylinder in the lower half.
    const int32_t flags = 1 | 64;
    EXPECT_LT(Ramp(flags, {0.0f, 0.0f, 0.99f}), 1e-3f) << "sphere: r = 0.99 has nearly faded";
    EXPECT_EQ(Ramp(flags, {0.0f, 0.0f, -0.99f}), 1.0f) << "cylinder: on its axis";
    EXPECT_EQ(Ramp(flags, {0.8f, 0.8f, -0.1f}), 0.0f) << "outside the cylinder";
}

TEST_F(GasRampOff, HollowModesCarveTheInside) {
    // Bit 2 with the default pair (0, 0.5): a hard edge at r = 0.5 in the upper half.
    EXPECT_EQ(Ramp(4, {0, 0, 0.3f}), 0.0f);
    EXPECT_EQ(Ramp(4, {0, 0, 0.6f}), 1.0f);
    EXPECT_EQ(Ramp(4, {0, 0, -0.3f}), 1.0f) << "the lower half is untouched";
    // Bit 7 with (0.3, 0.5): empty within 0.5 of the x axis, full beyond 0.7.
    Pairs()[7] = init3_5;
    EXPECT_EQ(Ramp(128, {0.9f, 0.4f, 0.0f}), 0.0f);
    EXPECT_EQ(Ramp(128, {0.9f, 0.75f, 0.0f}), 1.0f);
    const float mid = Ramp(128, {0.0f, 0.6f, 0.0f});
    EXPECT_GT(mid, 0.0f);
    EXPECT_LT(mid, 1.0f);
}

TEST_F(GasRampOff, FaceFadesOfPresetOpt3) {
    fSmog->SetDensityPreset(QXFourCC("Opt3"));
    const int32_t flags = fSmog->fData.fDensityRampFlags;
    EXPECT_EQ(Ramp(flags, {0.5f, -0.5f, 0.79f}), 1.0f);
    EXPECT_EQ(Ramp(flags, {1.0f, 0.0f, 0.0f}), 0.0f);
    EXPECT_EQ(Ramp(flags, {0.0f, 0.0f, -1.0f}), 0.0f);
    // u = 0.95 is half-way through the outer tenth of +x.
    EXPECT_NEAR(Ramp(flags, {0.9f, 0.0f, 0.0f}), DensityBlender(0.05f, 0.1f), 1e-5f);
}

TEST_F(GasRampOff, SolidCylindersExitAtOnce) {
    EXPECT_EQ(Ramp(16, {0.0f, 0.8f, 0.8f}), 0.0f);
    EXPECT_EQ(Ramp(32, {0.8f, 0.0f, 0.8f}), 0.0f);
    EXPECT_EQ(Ramp(32, {0.0f, 0.9f, 0.0f}), 1.0f);
    EXPECT_EQ(fRay.fLastRamp, 1.0f);
}

TEST_F(GasRampOff, EqualPairGivesAHardEdge) {
    Pairs()[0] = {0.4f, 0.4f};
    EXPECT_EQ(Ramp(1, {0, 0, 0.59f}), 1.0f);
    EXPECT_EQ(Ramp(1, {0, 0, 0.61f}), 0.0f);
}

TEST_F(GasRampOff, UnboundMeshGivesNoGas) {
    fSmog->fData.fShapeSource = 0;
    EXPECT_EQ(Ramp(0, {0, 0, 0}), 0.0f);
}

// A batch takes its ramp-off values together; each must be the one-sample value bit
// for bit: every mode alone and in company, pairs soft, hard and inverted, points
// inside, on the faces, within the tolerance, beyond it, and not numbers at all.
TEST_F(GasRampOff, BatchGivesTheOneSampleValuesBitForBit) {
    std::vector<int32_t> flagWords = {0, 0xFC00, 0xFFFF, 1 | 2 | 1024 | 16384, 64 | 0x3000};
    for (int bit = 0; bit < 16; ++bit)
        flagWords.push_back(1 << bit);
    const RampOffPair pairs[] = {{0.0f, 0.3f}, {0.3f, 0.5f}, {0.4f, 0.4f}, {0.6f, 0.2f}};

    uint32_t s = 11u;
    const auto next = [&s]() {
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8) / 16777216.0f * 2.3f - 1.15f;
    };
    const float nan = std::nanf("");
    const TVector3 special[] = {
        {1.0f, 0.0f, 0.0f},     {-1.0f, -1.0f, -1.0f}, {1.00006f, 0.2f, -0.3f},
        {0.0f, -1.0002f, 0.0f}, {0.35f, 0.0f, 0.0f},   {0.0f, 0.0f, 0.0f},
        {nan, 0.1f, 0.1f},      {0.2f, nan, -0.5f},    {-0.4f, 0.7f, -0.0f}};
    for (const RampOffPair& pair : pairs) {
        for (int k = 0; k < 16; ++k)
            Pairs()[k] = pair;
        for (const int32_t flags : flagWords) {
            for (int batch = 0; batch < 40; ++batch) {
                TVector3 p[kDensityBatch];
                for (int i = 0; i < kDensityBatch; ++i)
                    p[i] = batch < 2 && i < 9 - batch ? special[(i + batch) % 9]
                                                      : TVector3(next(), next(), next());
                const int32_t count = batch < 2 ? kDensityBatch : 1 + batch % kDensityBatch;
                float ramp[kDensityBatch];
                FadeConstants fades[6];
                const int32_t n = FadeConstantsOf(flags, Pairs(), fades);
                fSmog->RampOffs(p, count, flags, fSmog->fData.fDensityRampFactors, fades, n, fRay,
                                ramp);
                for (int32_t i = 0; i < count; ++i)
                    ASSERT_EQ(Bits(ramp[i]), Bits(Ramp(flags, p[i])))
                        << "flags " << flags << " pair (" << pair.a << ", " << pair.b << ") point "
                        << p[i].x << " " << p[i].y << " " << p[i].z;
            }
        }
    }
}

// The face fades of a batch run on eight lanes where the processor has them and
// on four elsewhere: both forms (the eight-lane one where it can run here) give
// the one-sample fades bit for bit.
TEST_F(GasRampOff, FourAndEightLaneFadesGiveTheOneSampleFades) {
    const int32_t fadeWords[] = {kRampFaceFades, kRampFadePlusX | kRampFadeMinusZ, kRampFadeMinusY};
    const RampOffPair pairs[] = {{0.0f, 0.3f}, {0.3f, 0.5f}, {0.4f, 0.4f}};
    uint32_t s = 5u;
    const auto next = [&s]() {
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8) / 16777216.0f * 2.0f - 1.0f;
    };
    using Apply = void (*)(const TVector3(&)[kFadeBatch], int32_t, const FadeConstants*, int32_t,
                           const bool(&)[kFadeBatch], float(&)[kFadeBatch]);
    std::vector<Apply> forms = {&ApplyFadeLanes<4>};
    if (HasNoiseAvx2()) forms.push_back(&ApplyFadesAvx2);
    for (const RampOffPair& pair : pairs) {
        for (int k = 0; k < 16; ++k)
            Pairs()[k] = pair;
        for (const int32_t flags : fadeWords) {
            FadeConstants fades[6];
            const int32_t n = FadeConstantsOf(flags, Pairs(), fades);
            for (int batch = 0; batch < 50; ++batch) {
                TVector3 p[kFadeBatch];
                bool kept[kFadeBatch];
                // The first batches on the fades' edges: the faces, and where each
                // pair's band begins and ends (c = 0.4, 0, 0.2 and their mirrors).
                const float edges[] = {1.0f, -1.0f, 0.4f, -0.4f, 0.0f, 0.2f, -0.2f};
                for (int i = 0; i < kFadeBatch; ++i) {
                    p[i] = batch < 4 ? TVector3(edges[(i + batch) % 7], edges[(i * 3 + batch) % 7],
                                                edges[(i * 5 + batch) % 7])
                                     : TVector3(next(), next(), next());
                    kept[i] = i % 3 != 2;
                }
                const int32_t count = batch < 4 ? kFadeBatch : 1 + batch % kFadeBatch;
                for (const Apply apply : forms) {
                    // A cube-shaped gas starts from 1; samples not kept stay as they are.
                    float R[kFadeBatch];
                    for (int i = 0; i < kFadeBatch; ++i)
                        R[i] = kept[i] ? 1.0f : 0.75f;
                    apply(p, count, fades, n, kept, R);
                    for (int32_t i = 0; i < count; ++i) {
                        const float expected = kept[i] ? Ramp(flags, p[i]) : 0.75f;
                        ASSERT_EQ(Bits(R[i]), Bits(expected)) << "flags " << flags << " lane " << i;
                    }
                }
            }
        }
    }
}

// A cube-shaped gas without sphere or cylinder modes takes its whole ramp-off in
// lanes, the box test included: both forms give the one-sample ramp-off bit for
// bit, inside, on and beyond the box's tolerance and at NaN, and 0 past count.
TEST_F(GasRampOff, FourAndEightLaneBoxRampOffsGiveTheOneSampleRampOff) {
    const int32_t flagWords[] = {0, kRampFaceFades, kRampFadePlusX | kRampFadeMinusZ};
    uint32_t s = 9u;
    const auto next = [&s]() {
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8) / 16777216.0f * 2.4f - 1.2f;
    };
    using Box = void (*)(const TVector3(&)[kFadeBatch], int32_t, const FadeConstants*, int32_t,
                         float(&)[kFadeBatch]);
    std::vector<Box> forms = {&BoxFadeLanes<4>};
    if (HasNoiseAvx2()) forms.push_back(&BoxFadesAvx2);
    const float nan = std::nanf("");
    const float special[] = {1.00006f, -1.00006f, 1.0002f, -1.0002f, nan, 0.95f, -0.97f, 0.0f};
    for (const int32_t flags : flagWords) {
        FadeConstants fades[6];
        const int32_t n = FadeConstantsOf(flags, Pairs(), fades);
        for (int batch = 0; batch < 60; ++batch) {
            TVector3 p[kFadeBatch];
            for (int i = 0; i < kFadeBatch; ++i)
                p[i] = batch < 8 ? TVector3(special[(i + batch) % 8], special[(i * 3 + batch) % 8],
                                            special[(i * 5 + batch) % 8])
                                 : TVector3(next(), next(), next());
            const int32_t count = batch < 8 ? kFadeBatch : 1 + batch % kFadeBatch;
            for (const Box box : forms) {
                float R[kFadeBatch];
                box(p, count, fades, n, R);
                for (int32_t i = 0; i < kFadeBatch; ++i) {
                    const float expected = i < count ? Ramp(flags, p[i]) : 0.0f;
                    ASSERT_EQ(Bits(R[i]), Bits(expected)) << "flags " << flags << " lane " << i;
                }
            }
        }
    }
}
