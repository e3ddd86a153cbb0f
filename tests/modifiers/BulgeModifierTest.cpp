/*
 * Checks the bulge as a division of the side coordinates by a parabola along the main axis, whose
 * own coordinate stays as it is. The tests edit the parameter block, announce the change and
 * compare lookup points; a negative divisor or a range without length must give 16384.
 */
#include "modifiers/BulgeModifier.h"
#include "ModifierHostFixture.h"

namespace {
using BulgeModifierTest = ModifierHostTest;
}

TEST_F(BulgeModifierTest, DefaultsFollowTheParabola) {
    ModifierRef<BulgeModifier> bulge;
    struct Case {
        float z;
        float divisor; // 0.5 + (−0.5·z² + 0.5)
    };
    const Case cases[] = {{0.0f, 1.0f}, {1.0f, 0.5f}, {-1.0f, 0.5f}, {0.5f, 0.875f}};
    for (const Case& c : cases)
        EXPECT_VEC_NEAR(Deform(*bulge, {0.4f, -0.2f, c.z}),
                        TVector3(0.4f / c.divisor, -0.2f / c.divisor, c.z), 1e-6f)
            << "z " << c.z;
    // Outside the range the parabola goes on, down to a negative divisor.
    EXPECT_VEC_NEAR(Deform(*bulge, {0.4f, -0.2f, 2.0f}), TVector3(16384.0f, 16384.0f, 2.0f), 0.0f);
    // The divisor is the same as at z = 2, 1 − 0.5·4 = −1; the tolerance of 0 asks for exactly
    // 16384, positive for both signs of input.
    EXPECT_VEC_NEAR(Deform(*bulge, {0.4f, -0.2f, -2.0f}), TVector3(16384.0f, 16384.0f, -2.0f),
                    0.0f);
}

TEST_F(BulgeModifierTest, NegativeAmountPinchesTheMiddle) {
    ModifierRef<BulgeModifier> bulge;
    // The divisor is now 0.5 at z = 0, which turns 0.4 into 0.8, and 1 at z = 1.
    BlockOf<BulgePMap>(*bulge).fAmount = -0.5f;
    bulge->ExtensionDataChanged();
    EXPECT_VEC_NEAR(Deform(*bulge, {0.4f, -0.2f, 0.0f}), TVector3(0.8f, -0.4f, 0.0f), 1e-6f);
    EXPECT_VEC_NEAR(Deform(*bulge, {0.4f, -0.2f, 1.0f}), TVector3(0.4f, -0.2f, 1.0f), 1e-6f);
}

TEST_F(BulgeModifierTest, RangeAndSideFlags) {
    ModifierRef<BulgeModifier> bulge;
    BulgePMap& block = BlockOf<BulgePMap>(*bulge);
    block.fFrom = 0.5f; // cube range 0 … 1, middle at 0.5
    block.fAffectSide2 = 0;
    bulge->ExtensionDataChanged();
    EXPECT_VEC_NEAR(Deform(*bulge, {0.4f, -0.2f, 0.5f}), TVector3(0.4f, -0.2f, 0.5f), 1e-6f);
    // z = 0 is an end of the range, where the divisor is 0.5; only x is divided, as side 2 is off.
    EXPECT_VEC_NEAR(Deform(*bulge, {0.4f, -0.2f, 0.0f}), TVector3(0.8f, -0.2f, 0.0f), 1e-6f);
    // A zero-length range: the parabola has no width and every divisor is degenerate.
    block.fTo = 0.5f;
    block.fAffectSide2 = 1;
    bulge->ExtensionDataChanged();
    EXPECT_VEC_NEAR(Deform(*bulge, {0.4f, -0.2f, 0.3f}), TVector3(16384.0f, 16384.0f, 0.3f), 0.0f);
}
