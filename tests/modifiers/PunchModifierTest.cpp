#include <cmath>

#include "ModifierHostFixture.h"
#include "modifiers/PunchModifier.h"

namespace {
using PunchModifierTest = ModifierHostTest;
}

TEST_F(PunchModifierTest, DefaultsDentThePositiveSide) {
    ModifierRef<PunchModifier> punch;
    EXPECT_VEC_NEAR(Deform(*punch, {0.0f, 0.0f, 0.5f}), TVector3(0.0f, 0.0f, 1.0f), 1e-6f);
    for (float z : {0.0f, -0.5f, -1.0f}) {
        const TVector3 p{0.2f, -0.3f, z};
        EXPECT_EQ(Deform(*punch, p), p) << "z " << z;
    }
    // At the radius the dent is half as deep: g = −0.5, s = 0.75.
    EXPECT_VEC_NEAR(Deform(*punch, {0.5f, 0.0f, 0.3f}), TVector3(0.5f, 0.0f, 0.4f), 1e-6f);
    // Far from the axis the dent fades out.
    const TVector3 far = Deform(*punch, {10.0f, 0.0f, 0.5f});
    const float g = (399.0f / 401.0f - 1.0f) * 0.5f;
    EXPECT_NEAR(far.z, 0.5f / (0.5f * g + 1.0f), 1e-6f);
}

TEST_F(PunchModifierTest, InvertDentsTheNegativeSide) {
    ModifierRef<PunchModifier> punch;
    BlockOf<PunchPMap>(*punch).fInvert = 1;
    EXPECT_VEC_NEAR(Deform(*punch, {0.0f, 0.0f, -0.5f}), TVector3(0.0f, 0.0f, -1.0f), 1e-6f);
    const TVector3 p{0.0f, 0.0f, 0.5f};
    EXPECT_EQ(Deform(*punch, p), p);
}

TEST_F(PunchModifierTest, NegativeAmountAndDegenerateRadius) {
    ModifierRef<PunchModifier> punch;
    PunchPMap& block = BlockOf<PunchPMap>(*punch);
    block.fAmount = -0.5f; // s = 0.5 + (−0.5)·g: 1 on the axis, towards 0.5 far away
    EXPECT_VEC_NEAR(Deform(*punch, {0.0f, 0.0f, 0.5f}), TVector3(0.0f, 0.0f, 0.5f), 1e-6f);
    EXPECT_VEC_NEAR(Deform(*punch, {0.5f, 0.0f, 0.3f}), TVector3(0.5f, 0.0f, 0.4f), 1e-6f);
    block.fAmount = 1.0f; // the axis itself is squeezed to nothing
    EXPECT_VEC_NEAR(Deform(*punch, {0.0f, 0.0f, 0.5f}), TVector3(0.0f, 0.0f, 16384.0f), 0.0f);
    block.fAmount = 0.5f;
    block.fRadius = 0.0f; // s is not a number on the positive side
    EXPECT_VEC_NEAR(Deform(*punch, {0.0f, 0.0f, 0.5f}), TVector3(0.0f, 0.0f, 16384.0f), 0.0f);
    EXPECT_VEC_NEAR(Deform(*punch, {0.3f, 0.1f, 0.5f}), TVector3(0.3f, 0.1f, 16384.0f), 0.0f);
    const TVector3 p{0.3f, 0.1f, -0.5f};
    EXPECT_EQ(Deform(*punch, p), p);
}
