#include <cmath>

#include "ModifierHostFixture.h"
#include "modifiers/TwistModifier.h"

namespace {
using TwistModifierTest = ModifierHostTest;
constexpr float kRoot2 = 1.4142135f;
} // namespace

TEST_F(TwistModifierTest, BottomOfRangeOnlyScalesTheCrossSection) {
    ModifierRef<TwistModifier> twist;
    EXPECT_VEC_NEAR(Deform(*twist, {0.3f, -0.2f, -1.0f}),
                    TVector3(0.3f * kRoot2, -0.2f * kRoot2, -1.0f), 1e-6f);
    EXPECT_VEC_NEAR(Deform(*twist, {0.3f, -0.2f, -4.0f}),
                    TVector3(0.3f * kRoot2, -0.2f * kRoot2, -4.0f), 1e-6f);
}

TEST_F(TwistModifierTest, TurnsCrossSectionByAngleAtTopOfRange) {
    ModifierRef<TwistModifier> twist;
    EXPECT_VEC_NEAR(Deform(*twist, {0.3f, -0.2f, 1.0f}),
                    TVector3(-0.3f * kRoot2, 0.2f * kRoot2, 1.0f), 1e-6f);
    EXPECT_VEC_NEAR(Deform(*twist, {0.3f, -0.2f, 2.0f}),
                    TVector3(-0.3f * kRoot2, 0.2f * kRoot2, 2.0f), 1e-6f);
    // Halfway up a quarter turn: (x, y) → (−y, x).
    EXPECT_VEC_NEAR(Deform(*twist, {0.3f, -0.2f, 0.0f}),
                    TVector3(0.2f * kRoot2, 0.3f * kRoot2, 0.0f), 1e-6f);
}

TEST_F(TwistModifierTest, NewRangeAndAxisTakeEffectAfterNotice) {
    ModifierRef<TwistModifier> twist;
    Deform(*twist, {0, 0, 0});
    TwistPMap& block = BlockOf<TwistPMap>(*twist);
    block.fFrom = 0.5f;
    block.fTo = 0.75f;
    block.fAngle = -1.5707964f;
    block.fAxis = QXFourCC("XAXI"); // side axes y, z
    twist->ExtensionDataChanged();
    // x = 0.5 is the top of the range: a quarter turn backwards, (y, z) → (z, −y).
    EXPECT_VEC_NEAR(Deform(*twist, {0.5f, 0.3f, -0.2f}),
                    TVector3(0.5f, -0.2f * kRoot2, -0.3f * kRoot2), 1e-6f);
    EXPECT_VEC_NEAR(Deform(*twist, {-0.1f, 0.3f, -0.2f}),
                    TVector3(-0.1f, 0.3f * kRoot2, -0.2f * kRoot2), 1e-6f);
}

TEST_F(TwistModifierTest, ZeroLengthRangeIsAStep) {
    ModifierRef<TwistModifier> twist;
    TwistPMap& block = BlockOf<TwistPMap>(*twist);
    block.fFrom = block.fTo = 0.5f;
    twist->ExtensionDataChanged();
    const TVector3 unturned(0.3f * kRoot2, -0.2f * kRoot2, 0.0f);
    EXPECT_VEC_NEAR(Deform(*twist, {0.3f, -0.2f, -0.01f}), TVector3(unturned.x, unturned.y, -0.01f),
                    1e-6f);
    EXPECT_VEC_NEAR(Deform(*twist, {0.3f, -0.2f, 0.0f}), unturned, 1e-6f); // 0·∞ gives no turn
    EXPECT_VEC_NEAR(Deform(*twist, {0.3f, -0.2f, 0.01f}), TVector3(-unturned.x, -unturned.y, 0.01f),
                    1e-6f);
}
