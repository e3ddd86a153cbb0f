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

// A narrow range magnifies the position within it: the height is placed in the
// range in double precision, which keeps the turn exact to single precision
// where a single-precision (z + 1)·0.5 would be off by a milliradian.
TEST_F(TwistModifierTest, NarrowRangePlacesTheHeightInDoublePrecision) {
    ModifierRef<TwistModifier> twist;
    TwistPMap& block = BlockOf<TwistPMap>(*twist);
    block.fFrom = 0.5f;
    block.fTo = 0.5f + 1.0f / 65536.0f; // 1/(to − from) = 65536 exactly
    twist->ExtensionDataChanged();
    for (const float z : {2e-5f, 1.3e-5f, -0.7e-5f}) {
        const double uWide = 65536.0 * ((static_cast<double>(z) + 1.0) * 0.5 - 0.5);
        const float u = uWide > 0.0 ? static_cast<float>(std::fmin(uWide, 1.0)) : 0.0f;
        const float theta = u * block.fAngle;
        const float c = std::cos(theta);
        const float s = std::sin(theta);
        const TVector3 expected((c * 0.3f - s * -0.2f) * kRoot2, (s * 0.3f + c * -0.2f) * kRoot2,
                                z);
        EXPECT_VEC_NEAR(Deform(*twist, {0.3f, -0.2f, z}), expected, 2e-6f) << "z " << z;
    }
}
