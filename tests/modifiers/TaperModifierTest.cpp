/*
 * Checks the taper modifier, which divides the two side coordinates by a divisor that changes
 * along the main axis and leaves the main coordinate alone. The divisor is 1 − amount at the low
 * end of the range and 1 at the top, and it is held constant beyond both ends. The tests vary
 * amount, axis, direction, side flags and range in the parameter block, sending
 * ExtensionDataChanged after changes to amount, axis and range.
 */
#include "modifiers/TaperModifier.h"
#include "ModifierHostFixture.h"

namespace {
using TaperModifierTest = ModifierHostTest;
}

TEST_F(TaperModifierTest, DefaultsDoubleTheLowFaceAndKeepTheTop) {
    ModifierRef<TaperModifier> taper; // first call without ExtensionDataChanged
    struct Case {
        float z;
        float divisor; // of x and y
    };
    const Case cases[] = {{-1.0f, 0.5f}, {-3.0f, 0.5f}, {0.0f, 0.75f}, {1.0f, 1.0f}, {2.5f, 1.0f}};
    for (const Case& c : cases)
        EXPECT_VEC_NEAR(Deform(*taper, {0.3f, -0.4f, c.z}),
                        TVector3(0.3f / c.divisor, -0.4f / c.divisor, c.z), 1e-6f)
            << "z " << c.z;
}

// An amount of 1 makes the divisor 0 at the low end. The side coordinates are then replaced by
// 16384 and lose their sign: −0.4 becomes +16384 as well.
TEST_F(TaperModifierTest, FullAmountSendsTheLowSideOutOfTheVolume) {
    ModifierRef<TaperModifier> taper;
    BlockOf<TaperPMap>(*taper).fAmount = 1.0f;
    taper->ExtensionDataChanged();
    EXPECT_VEC_NEAR(Deform(*taper, {0.3f, -0.4f, -1.0f}), TVector3(16384.0f, 16384.0f, -1.0f),
                    0.0f);
    EXPECT_VEC_NEAR(Deform(*taper, {0.3f, -0.4f, -2.0f}), TVector3(16384.0f, 16384.0f, -2.0f),
                    0.0f);
    EXPECT_VEC_NEAR(Deform(*taper, {0.3f, -0.4f, 1.0f}), TVector3(0.3f, -0.4f, 1.0f), 0.0f);
}

TEST_F(TaperModifierTest, AxisCodeMovesTheEffect) {
    ModifierRef<TaperModifier> taper;
    struct Case {
        const char* code;
        TVector3 in;
        TVector3 out;
    };
    const Case cases[] = {
        {"XAXI", {-1.0f, 0.3f, -0.4f}, {-1.0f, 0.6f, -0.8f}},
        {"YAXI", {0.3f, -1.0f, -0.4f}, {0.6f, -1.0f, -0.8f}},
        {"ZAXI", {0.3f, -0.4f, -1.0f}, {0.6f, -0.8f, -1.0f}},
        {"QQQQ", {0.3f, -0.4f, -1.0f}, {0.6f, -0.8f, -1.0f}}, // keeps the previous triple
    };
    // One modifier runs through the whole table, so the order of the rows matters: the unknown
    // code in the last row finds the Z axis left by the row before it.
    for (const Case& c : cases) {
        BlockOf<TaperPMap>(*taper).fAxis = FourCC(c.code);
        taper->ExtensionDataChanged();
        EXPECT_VEC_NEAR(Deform(*taper, c.in), c.out, 1e-6f) << c.code;
    }
    // An unknown code keeps whatever axis was set before, here X.
    BlockOf<TaperPMap>(*taper).fAxis = QXFourCC("XAXI");
    taper->ExtensionDataChanged();
    // Runs a deformation with X in force before the code is overwritten, so that X really is the
    // previous axis.
    Deform(*taper, {0, 0, 0});
    BlockOf<TaperPMap>(*taper).fAxis = 12345;
    taper->ExtensionDataChanged();
    EXPECT_VEC_NEAR(Deform(*taper, {-1.0f, 0.3f, -0.4f}), TVector3(-1.0f, 0.6f, -0.8f), 1e-6f);
}

// The flags are changed between deformations without a notice and must take effect at once. With
// the default Z axis, side 1 is x and side 2 is y.
TEST_F(TaperModifierTest, InvertAndSideFlags) {
    ModifierRef<TaperModifier> taper;
    TaperPMap& block = BlockOf<TaperPMap>(*taper);
    block.fInvert = 1; // the top face is now the narrow one
    EXPECT_VEC_NEAR(Deform(*taper, {0.3f, -0.4f, 1.0f}), TVector3(0.6f, -0.8f, 1.0f), 1e-6f);
    EXPECT_VEC_NEAR(Deform(*taper, {0.3f, -0.4f, -1.0f}), TVector3(0.3f, -0.4f, -1.0f), 1e-6f);
    block.fInvert = 0;
    block.fAffectSide1 = 0;
    EXPECT_VEC_NEAR(Deform(*taper, {0.3f, -0.4f, -1.0f}), TVector3(0.3f, -0.8f, -1.0f), 1e-6f);
    block.fAffectSide1 = 1;
    block.fAffectSide2 = 0;
    EXPECT_VEC_NEAR(Deform(*taper, {0.3f, -0.4f, -1.0f}), TVector3(0.6f, -0.4f, -1.0f), 1e-6f);
}

TEST_F(TaperModifierTest, RangeLimitsTheTransition) {
    ModifierRef<TaperModifier> taper;
    TaperPMap& block = BlockOf<TaperPMap>(*taper);
    block.fFrom = 0.5f; // cube range 0 … 0.5
    block.fTo = 0.75f;
    taper->ExtensionDataChanged();
    EXPECT_VEC_NEAR(Deform(*taper, {0.3f, 0.2f, -0.2f}), TVector3(0.6f, 0.4f, -0.2f), 1e-6f);
    // Middle of the range: the divisor is 0.75, so x becomes 0.3 / 0.75 = 0.4.
    EXPECT_VEC_NEAR(Deform(*taper, {0.3f, 0.2f, 0.25f}), TVector3(0.4f, 0.2f / 0.75f, 0.25f),
                    1e-6f);
    EXPECT_VEC_NEAR(Deform(*taper, {0.3f, 0.2f, 0.5f}), TVector3(0.3f, 0.2f, 0.5f), 1e-6f);
    // A range of zero length is a step at its position.
    block.fFrom = block.fTo = 0.5f;
    taper->ExtensionDataChanged();
    EXPECT_VEC_NEAR(Deform(*taper, {0.3f, 0.2f, -0.01f}), TVector3(0.6f, 0.4f, -0.01f), 1e-6f);
    // The position of the step itself already belongs to the upper side, where the divisor is 1.
    EXPECT_VEC_NEAR(Deform(*taper, {0.3f, 0.2f, 0.0f}), TVector3(0.3f, 0.2f, 0.0f), 1e-6f);
}
