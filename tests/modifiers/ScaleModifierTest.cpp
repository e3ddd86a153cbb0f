/*
 * Checks that the scale modifier divides each coordinate by its own factor, and that a factor too
 * close to zero yields 16384 instead of a quotient. Changed factors count from the next
 * deformation, without a notice.
 */
#include "modifiers/ScaleModifier.h"
#include "ModifierHostFixture.h"

namespace {
using ScaleModifierTest = ModifierHostTest;
}

TEST_F(ScaleModifierTest, DividesEachCoordinateByItsFactor) {
    ModifierRef<ScaleModifier> scale;
    ScalePMap& block = BlockOf<ScalePMap>(*scale);
    const TVector3 p{1.0f, 1.0f, 1.0f};
    EXPECT_EQ(Deform(*scale, p), p);
    block.fScaleX = 2.0f;
    EXPECT_EQ(Deform(*scale, p), TVector3(0.5f, 1.0f, 1.0f));
    block.fScaleY = 0.25f;
    block.fScaleZ = -2.0f; // a negative factor mirrors
    EXPECT_EQ(Deform(*scale, {1.0f, -0.5f, 0.3f}), TVector3(0.5f, -2.0f, -0.15f));
}

TEST_F(ScaleModifierTest, NegligibleFactorSendsTheCoordinateOutside) {
    ModifierRef<ScaleModifier> scale;
    ScalePMap& block = BlockOf<ScalePMap>(*scale);
    block.fScaleY = 0.0f;
    block.fScaleZ = -6.0e-05f;
    // The limit applies to the magnitude, so −6.0e-05 is negligible too, and even a coordinate of
    // 0 is sent outside.
    EXPECT_EQ(Deform(*scale, {0.4f, 0.0f, 0.3f}), TVector3(0.4f, 16384.0f, 16384.0f));
    block.fScaleY = 1e-4f; // above 2^-14: divided
    EXPECT_NEAR(Deform(*scale, {0.4f, 1e-4f, 0.3f}).y, 1.0f, 1e-6f);
}
