// The shaping curves and the soft-object falloff.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/GasDensity.h"

TEST(GasDensityCurves, BiasMapsHalfToItsParameter) {
    for (float b : {0.1f, 0.25f, 0.5f, 0.75f, 0.9f}) {
        EXPECT_NEAR(Bias(b, 0.5f), b, 1e-6f) << b;
        EXPECT_FLOAT_EQ(Bias(b, 0.0f), 0.0f);
        EXPECT_FLOAT_EQ(Bias(b, 1.0f), 1.0f);
    }
}

TEST(GasDensityCurves, GainKeepsHalfAndIsSymmetric) {
    for (float g : {0.1f, 0.3f, 0.5f, 0.8f}) {
        EXPECT_NEAR(Gain(g, 0.5f), 0.5f, 1e-6f) << g;
        // Symmetry about the point (0.5, 0.5): the values at 0.2 and 0.8, for example, must add up
        // to 1.
        for (float t : {0.1f, 0.2f, 0.4f})
            EXPECT_NEAR(Gain(g, t) + Gain(g, 1.0f - t), 1.0f, 1e-5f) << g << " " << t;
    }
    // At 0.5 both curves are the identity.
    for (float t : {0.0f, 0.13f, 0.5f, 0.77f, 1.0f}) {
        EXPECT_NEAR(Gain(0.5f, t), t, 1e-6f);
        EXPECT_NEAR(Bias(0.5f, t), t, 1e-6f);
    }
}

TEST(GasDensityCurves, GainAboveOneFillsWithNaN) {
    // The gain table is then NaN; density evaluation must not index with it.
    EXPECT_TRUE(std::isnan(Gain(1.5f, 0.25f)));
}

TEST(GasDensityCurves, DensityBlenderFallsFromOneToZeroWithFlatEnd) {
    const float w = 0.3f;
    EXPECT_FLOAT_EQ(DensityBlender(0.0f, w), 1.0f);
    EXPECT_NEAR(DensityBlender(w, w), 0.0f, 1e-6f);
    // 1 − 22/9·u + 17/9·u² − 4/9·u³ at u = 0.5.
    EXPECT_NEAR(DensityBlender(0.5f * w, w), 1.0f - 11.0f / 9.0f + 17.0f / 36.0f - 1.0f / 18.0f,
                1e-6f);
    // A backward difference just inside the end. The cubic's slope there is -22/9 + 34/9 - 12/9 =
    // 0, but over a step of 1e-3 its curvature still leaves about -0.006, hence the wider
    // tolerance.
    const float slopeAtEnd = (DensityBlender(w, w) - DensityBlender(w - 1e-3f, w)) / 1e-3f;
    EXPECT_NEAR(slopeAtEnd, 0.0f, 1e-2f);
}

// Truncation goes toward zero, so -2.9 gives -2. NaN and values beyond the int32 range have a
// fixed answer, INT32_MIN, where a plain cast would be undefined.
TEST(GasDensityCurves, TruncationIsTotal) {
    EXPECT_EQ(TruncToInt32(2.9f), 2);
    EXPECT_EQ(TruncToInt32(-2.9f), -2);
    EXPECT_EQ(TruncToInt32(std::numeric_limits<float>::quiet_NaN()), INT32_MIN);
    EXPECT_EQ(TruncToInt32(3e10), INT32_MIN);
    // The largest int32 is passed as a double, which holds it exactly; a float would round it up
    // to 2^31, out of range.
    EXPECT_EQ(TruncToInt32(2147483647.0), 2147483647);
}
