// The lazy preparation before sampling: tables, transforms, weights, lights and
// the noise seed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "GasTestSupport.h"
#include "common/GasDensity.h"
#include "gas/Smog.h"

using GasPreparation = InProcessSmogTest;

TEST_F(GasPreparation, DefaultFigures) {
    EXPECT_TRUE(fSmog->fNeedsPreProcess);
    EXPECT_TRUE(fSmog->fNeedsNoiseInit);
    EXPECT_TRUE(fSmog->fNeedsModifierInit);
    Prepare();
    EXPECT_FALSE(fSmog->fNeedsPreProcess);
    EXPECT_FALSE(fSmog->fNeedsNoiseInit);
    EXPECT_FALSE(fSmog->fNeedsModifierInit);
    EXPECT_EQ(fSmog->fNoise.fMaxFrequency, 8);
    EXPECT_EQ(fSmog->fShadowGridSize, 10.0f);
    EXPECT_EQ(fSmog->fDensityFactor, 2.0f);
    EXPECT_EQ(fSmog->fAbsorption, 1.0f);
    EXPECT_EQ(fSmog->fColorByDensityWeight, 1.0f);
    EXPECT_EQ(fSmog->fColorByRampWeight, 0.0f);
    EXPECT_EQ(fSmog->fColorByProductWeight, 0.0f);
    EXPECT_FALSE(fSmog->fShadingOn);
    EXPECT_EQ(fSmog->fNoise.fSeed, 777);
    // Gain and bias at 0.5 are the identity, up to the table quantisation.
    for (uint32_t i : {0u, 1234u, 5000u, 9999u}) {
        EXPECT_NEAR(fSmog->fBiasTable[i], static_cast<float>(i) * 0.00010001f, 1e-6f);
        EXPECT_NEAR(fSmog->fGainTable[i], static_cast<float>(i) * 0.00010001f, 1e-6f);
    }
    // No rotation, 100 % per axis, 40 % overall: 2.5 × identity.
    const TMatrix33& m = fSmog->fNoiseTransform.fRotationAndScale;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(m.m[r][c], r == c ? 2.5f : 0.0f);
    EXPECT_EQ(fSmog->fInverseNoiseTransform.fRotationAndScale.m[1][1], 0.4f);
}

TEST_F(GasPreparation, BiasIsClampedInPlace) {
    const struct {
        float bias;
        float stored;
    } cases[] = {{0.0f, 6.103515625e-05f},
                 {1.0f, 0.99993896484375f},
                 {std::numeric_limits<float>::quiet_NaN(), 6.103515625e-05f},
                 {0.3f, 0.3f}};
    for (const auto& c : cases) {
        fSmog->fData.fBias = c.bias;
        fSmog->ExtensionDataChanged();
        Prepare();
        EXPECT_EQ(fSmog->fData.fBias, c.stored) << c.bias;
    }
}

TEST_F(GasPreparation, GridSizeFollowsQualityWithinTwoAndSixtyFour) {
    const struct {
        float quality;
        float grid;
        bool shaded; // build the grid too (kept to small grids for speed)
    } cases[] = {{0.2f, 10.0f, true},
                 {1.0f, 50.0f, false},
                 {2.0f, 64.0f, false},
                 {0.04f, 2.0f, true},
                 // Too coarse for the lookup's two points per axis: kept at 2.
                 {0.02f, 2.0f, true},
                 {-1.0f, 2.0f, true}};
    for (const auto& c : cases) {
        fSmog->fData.fQuality = c.quality;
        fSmog->fData.fShadingMode = QXFourCC(c.shaded ? "Opt1" : "Opt0");
        fSmog->ExtensionDataChanged();
        Prepare();
        EXPECT_EQ(fSmog->fShadowGridSize, c.grid) << c.quality;
        if (!c.shaded) continue;
        EXPECT_TRUE(fSmog->fShadingOn) << c.quality;
        EXPECT_EQ(fSmog->fShadowGrid.GetElemCount(), static_cast<uint32_t>(c.grid));
        EXPECT_GE(fSmog->InterpolateIntensity(TVector3(1, 1, 1)), 0.0f);
    }
}

TEST_F(GasPreparation, NoiseTransform) {
    // A zero overall scale collapses the noise to the offset.
    fSmog->fData.fNoiseScale = 0.0f;
    fSmog->fData.fNoiseOffsetX = 3.0f;
    fSmog->ExtensionDataChanged();
    Prepare();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(fSmog->fNoiseTransform.fRotationAndScale.m[r][c], 0.0f);
    EXPECT_EQ(fSmog->fNoiseTransform.fTranslation.x, 3.0f);

    // A quarter turn about z, then a doubled x scale: x goes to y, y to −2x.
    fSmog->fData.fNoiseScale = 100.0f;
    fSmog->fData.fNoiseScaleX = 50.0f;
    fSmog->fData.fNoiseRotationZ = 90.0f;
    fSmog->ExtensionDataChanged();
    Prepare();
    const TVector3 x = fSmog->fNoiseTransform.fRotationAndScale * TVector3(1, 0, 0);
    const TVector3 y = fSmog->fNoiseTransform.fRotationAndScale * TVector3(0, 1, 0);
    EXPECT_NEAR(x.x, 0.0f, 1e-6f);
    EXPECT_NEAR(x.y, 1.0f, 1e-6f);
    EXPECT_NEAR(y.x, -2.0f, 1e-6f);
    const TVector3 back = fSmog->fInverseNoiseTransform.fRotationAndScale * y;
    EXPECT_NEAR(back.y, 1.0f, 1e-6f);
}

TEST_F(GasPreparation, OwnLightIsNormalisedWhite) {
    fSmog->fData.fShadingMode = QXFourCC("Opt1");
    fSmog->fData.fLightDirection = TVector3(0, 0, -2);
    fSmog->ExtensionDataChanged();
    Prepare();
    ASSERT_EQ(fSmog->fLights.GetElemCount(), 1u);
    const LightInfo& light = fSmog->fLights[0];
    EXPECT_TRUE(light.fEnabled);
    EXPECT_EQ(light.fDirection, TVector3(0, 0, -1));
    EXPECT_EQ(light.fColor.R, 1.0f);
    EXPECT_EQ(light.fColor.B, 1.0f);
    EXPECT_TRUE(fSmog->fShadingOn);
}

TEST_F(GasPreparation, UnknownShadingModeSwitchesShadowsOff) {
    fSmog->fData.fShadingMode = QXFourCC("Opt7");
    fSmog->ExtensionDataChanged();
    Prepare();
    EXPECT_FALSE(fSmog->fShadingOn);
}

TEST_F(GasPreparation, ReseedingBuildsTablesFromTheTruncatedSeedAlone) {
    Prepare();
    const TNoiseBase before = fSmog->fNoise;

    // A new seed in the block alone does not re-seed.
    fSmog->fData.fSeed = 1234.9f;
    fSmog->ExtensionDataChanged();
    Prepare();
    EXPECT_EQ(fSmog->fNoise.fSeed, 777);

    fSmog->fNeedsNoiseInit = true;
    Prepare();
    EXPECT_EQ(fSmog->fNoise.fSeed, 1234);
    TNoiseBase fresh;
    fresh.fSeed = 1234;
    fresh.InitGradientTab();
    EXPECT_EQ(
        0, std::memcmp(fresh.fPermutation, fSmog->fNoise.fPermutation, sizeof(fresh.fPermutation)));

    // Back to the first seed: the very same tables, whatever order they held.
    fSmog->fData.fSeed = 777.0f;
    fSmog->fNeedsNoiseInit = true;
    Prepare();
    EXPECT_EQ(0, std::memcmp(before.fPermutation, fSmog->fNoise.fPermutation,
                             sizeof(before.fPermutation)));
    EXPECT_EQ(0,
              std::memcmp(before.fGradients, fSmog->fNoise.fGradients, sizeof(before.fGradients)));
}

TEST_F(GasPreparation, GainBiasShapeTheSourceValue) {
    Prepare();
    // Source 7 has no noise: the same as a raw value of 0.
    fSmog->fData.fDensitySource = 7;
    const float none = GasValueAt(fSmog, TVector3(0.3f, 0.1f, 0.2f));
    EXPECT_EQ(none, fSmog->fBiasTable[static_cast<uint32_t>(fSmog->fGainTable[0] * 9999.0f)]);
    // Source 4 at the origin sums nothing: 0.5 before shaping.
    fSmog->fData.fDensitySource = 4;
    EXPECT_NEAR(GasValueAt(fSmog, TVector3(0, 0, 0)), 0.5f, 2e-4f);

    // A gain above 1 fills the gain table with NaN; values stay within [0, 1].
    fSmog->fData.fGain = 1.5f;
    fSmog->ExtensionDataChanged();
    Prepare();
    EXPECT_TRUE(std::isnan(fSmog->fGainTable[100]));
    for (float x : {0.0f, 0.11f, 0.37f}) {
        const float v = GasValueAt(fSmog, TVector3(x, 0.2f, 0.4f));
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
    fSmog->fData.fGain = -2.0f;
    fSmog->ExtensionDataChanged();
    Prepare();
    const float v = GasValueAt(fSmog, TVector3(0.3f, 0.2f, 0.4f));
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
}

TEST_F(GasPreparation, MasterShadersAreFoundByNameAndKeptWhenTheNameFindsNothing) {
    RefConstantShader* shader = new RefConstantShader(0.25f, TQXColorRGBA(1, 0, 0, 1));
    fScene->AddMasterShader("Quarter", shader);
    shader->Release();

    fSmog->fData.fDensitySource = 0;
    fSmog->fData.fDensityShaderName.FromText("Quarter");
    fSmog->ExtensionDataChanged();
    Prepare();
    ASSERT_TRUE(fSmog->fDensityShader);
    EXPECT_EQ(fSmog->fDensityShader.Get(), static_cast<I3DShShader*>(shader));
    EXPECT_FALSE(fSmog->fColorShader) << "colour comes from the gradient";

    // A name that finds nothing drops the master but keeps the shader found before.
    fSmog->fData.fDensityShaderName.FromText("Missing");
    Prepare();
    EXPECT_FALSE(fSmog->fDensityMasterShader);
    EXPECT_TRUE(fSmog->fDensityShader);

    // Both sources built in: every reference goes.
    fSmog->fData.fDensitySource = 1;
    Prepare();
    EXPECT_FALSE(fSmog->fDensityShader);
}
