#include "modifiers/ShiftModifier.h"
#include "ModifierHostFixture.h"

namespace {
using ShiftModifierTest = ModifierHostTest;
}

TEST_F(ShiftModifierTest, DefaultsSlideHalfTheShiftEitherWay) {
    ModifierRef<ShiftModifier> shift;
    struct Case {
        float z;
        float d; // u − 0.5
    };
    const Case cases[] = {{-1.0f, -0.5f}, {-2.0f, -0.5f}, {0.0f, 0.0f}, {1.0f, 0.5f}, {3.0f, 0.5f}};
    for (const Case& c : cases)
        EXPECT_VEC_NEAR(Deform(*shift, {0.3f, -0.1f, c.z}),
                        TVector3((0.3f + c.d) * 2.0f, (-0.1f + c.d) * 2.0f, c.z), 1e-6f)
            << "z " << c.z;
}

TEST_F(ShiftModifierTest, EachSideAxisHasItsOwnShift) {
    ModifierRef<ShiftModifier> shift;
    ShiftPMap& block = BlockOf<ShiftPMap>(*shift);
    block.fShift1 = 0.0f;
    block.fShift2 = -0.5f;
    block.fAxis = QXFourCC("YAXI"); // side 1 = z, side 2 = x
    shift->ExtensionDataChanged();
    // At the top of the range x slides by −0.25 and is shown at 1/0.5 of its size.
    EXPECT_VEC_NEAR(Deform(*shift, {0.2f, 1.0f, 0.4f}), TVector3((0.2f - 0.25f) * 0.5f, 1.0f, 0.4f),
                    1e-6f);
}

// The position within a narrow range is computed in double precision; in single
// precision (z + 1)·0.5 would move the slide by about 2e-3 here.
TEST_F(ShiftModifierTest, NarrowRangePlacesTheHeightInDoublePrecision) {
    ModifierRef<ShiftModifier> shift;
    ShiftPMap& block = BlockOf<ShiftPMap>(*shift);
    block.fFrom = 0.5f;
    block.fTo = 0.5f + 1.0f / 65536.0f;
    shift->ExtensionDataChanged();
    for (const float z : {2e-5f, 1.3e-5f}) {
        const double uWide = 65536.0 * ((static_cast<double>(z) + 1.0) * 0.5 - 0.5);
        const float d = static_cast<float>(uWide) - 0.5f;
        EXPECT_VEC_NEAR(Deform(*shift, {0.3f, -0.1f, z}),
                        TVector3((0.3f + d) * 2.0f, (-0.1f + d) * 2.0f, z), 2e-6f)
            << "z " << z;
    }
}
