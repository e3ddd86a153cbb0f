/*
 * Compares the stretch modifier, which moves points along the main axis, with the same formula
 * worked out in double precision. The formula adds an exponential growth term, shaped by a smooth
 * step and a bias, to the position, then rescales the result so that both ends of the cube stay
 * put. Most tests go through Deform; one calls PreProcess and Function directly to see the curve
 * before it is rescaled.
 */
#include <cmath>

#include "ModifierHostFixture.h"
#include "modifiers/StretchModifier.h"

namespace {

using StretchModifierTest = ModifierHostTest;

// The stretch worked out in double precision over the range 0 … 1.
double ExpectedStretch(double z, double strength, double bias) {
    // At both ends the bias has no effect, so f1 − f0 is 1 + growth = exp(strength). That is
    // positive for negative strengths too, which keeps the division below valid.
    const double growth = std::exp(strength) - 1.0;
    double b = 1.0 - bias;
    b = b > 6.103515625e-05 ? std::min(b, 1.0 - 6.103515625e-05) : 6.103515625e-05;
    // Gives 0.5^e = b. A bias of 0.5 makes e = 1 and leaves the smooth step as it is; a bias of 1
    // is clamped to 2^-14 and makes e = 14.
    const double e = std::log(b) / std::log(0.5);
    auto function = [&](double t) {
        const double w = t <= 0 ? 0.0 : t >= 1 ? 1.0 : t * t * (3 - 2 * t);
        return t + growth * std::pow(w, e);
    };
    const double f0 = function(0), f1 = function(1);
    return 2.0 * (f0 + (function(z * 0.5 + 0.5) - f0) / (f1 - f0)) - 1.0;
}

} // namespace

TEST_F(StretchModifierTest, FacesAndCentreStayWhereTheyAre) {
    ModifierRef<StretchModifier> stretch;
    StretchPMap& block = BlockOf<StretchPMap>(*stretch);
    block.fBias = 0.5f;
    block.fStrength = 0.5f;
    stretch->ExtensionDataChanged();
    for (float z : {-1.0f, 0.0f, 1.0f})
        EXPECT_NEAR(Deform(*stretch, {0.3f, 0.2f, z}).z, z, 1e-6f) << "z " << z;
    for (float z : {-0.75f, -0.5f, 0.5f, 0.75f}) {
        const TVector3 out = Deform(*stretch, {0.3f, 0.2f, z});
        EXPECT_NEAR(out.z, ExpectedStretch(z, 0.5, 0.5), 1e-6) << "z " << z;
        // Rules out a modifier that does nothing: at z = 0.5 the expected result is about 0.574.
        EXPECT_GT(std::fabs(out.z - z), 0.01f) << "z " << z;
        EXPECT_EQ(out.x, 0.3f);
        EXPECT_EQ(out.y, 0.2f);
    }
}

TEST_F(StretchModifierTest, BiasIsClampedIntoTheOpenInterval) {
    ModifierRef<StretchModifier> stretch;
    StretchPMap& block = BlockOf<StretchPMap>(*stretch);
    struct Case {
        float bias;
        float strength;
    };
    const Case cases[] = {{0.0f, 0.5f}, {1.0f, 0.5f}, {2.0f, 1.0f}, {-0.5f, -0.7f}, {0.8f, 2.0f}};
    for (const Case& c : cases) {
        block.fBias = c.bias;
        block.fStrength = c.strength;
        stretch->ExtensionDataChanged();
        for (float z : {-0.9f, -0.3f, 0.2f, 0.6f}) {
            const float out = Deform(*stretch, {0.0f, 0.0f, z}).z;
            ASSERT_TRUE(std::isfinite(out));
            EXPECT_NEAR(out, ExpectedStretch(z, c.strength, c.bias), 2e-5)
                << "bias " << c.bias << " strength " << c.strength << " z " << z;
        }
    }
}

TEST_F(StretchModifierTest, FunctionUsesTheRange) {
    ModifierRef<StretchModifier> stretch;
    StretchPMap& block = BlockOf<StretchPMap>(*stretch);
    block.fFrom = 0.25f;
    block.fTo = 0.75f;
    block.fBias = 0.5f;
    // Function is called without a deformation here, so the values derived from the block have to
    // be prepared first.
    stretch->PreProcess();
    const float growth = std::exp(0.5f) - 1.0f;
    EXPECT_FLOAT_EQ(stretch->Function(0.1f), 0.1f);                 // below the range
    EXPECT_FLOAT_EQ(stretch->Function(0.5f), 0.5f + growth * 0.5f); // midway, Bias(0.5, 0.5)
    EXPECT_FLOAT_EQ(stretch->Function(0.9f), 0.9f + growth);        // above
}

// With the default bias of 0 the exponent is almost 0, so the growth sets in nearly at full just
// above the low face: z = −0.5 already moves to about 0.09.
TEST_F(StretchModifierTest, FreshModifierStretchesWithItsDefaults) {
    ModifierRef<StretchModifier> stretch;
    for (float z : {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f})
        EXPECT_NEAR(Deform(*stretch, {0.1f, 0.2f, z}).z, ExpectedStretch(z, 0.5, 0.0), 2e-6)
            << "z " << z;
}
