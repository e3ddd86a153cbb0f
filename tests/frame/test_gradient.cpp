// Gradients: colour look-up between unsorted keys, key search and insertion, copies.
#include "HostMemoryFixture.h"
#include "frame/TQXGradient.h"

namespace {

const TQXColorRGBA kBlack(0, 0, 0, 1);
const TQXColorRGBA kWhite(1, 1, 1, 1);
const TQXColorRGBA kRed(1, 0, 0, 1);
// Half alpha, unlike the other colours, so that interpolation of the alpha channel shows.
const TQXColorRGBA kBlue(0, 0, 1, 0.5f);

void ExpectColorNear(const TQXColorRGBA& a, const TQXColorRGBA& b, float tolerance) {
    EXPECT_NEAR(a.R, b.R, tolerance);
    EXPECT_NEAR(a.G, b.G, tolerance);
    EXPECT_NEAR(a.B, b.B, tolerance);
    EXPECT_NEAR(a.A, b.A, tolerance);
}

} // namespace

using GradientTest = HostMemoryTest;

TEST_F(GradientTest, GetColorInterpolatesBetweenNeighbouringKeysInAnyOrder) {
    // The same two keys added in opposite orders; both gradients must give the same colours, as
    // keys are stored in the order they were added.
    TQXGradient sorted, unsorted;
    sorted.AddColorKey(kBlack, 0.2f);
    sorted.AddColorKey(kWhite, 0.8f);
    unsorted.AddColorKey(kWhite, 0.8f);
    unsorted.AddColorKey(kBlack, 0.2f);

    const struct {
        float t;
        TQXColorRGBA expected;
    } cases[] = {
        {0.1f, kBlack},  {0.2f, kBlack}, {0.5f, TQXColorRGBA(0.5f, 0.5f, 0.5f, 1)},
        {0.8f, kWhite},  {0.9f, kWhite}, {0.35f, TQXColorRGBA(0.25f, 0.25f, 0.25f, 1)},
        {-5.0f, kBlack}, {5.0f, kWhite},
    };
    // Between the keys the factor is the distance from the lower key over the gap: (0.35 - 0.2) /
    // 0.6 = 0.25. Outside the keys the nearest end colour is kept, with no extrapolation.
    for (const auto& c : cases) {
        TQXColorRGBA a, b;
        sorted.GetColor(c.t, a);
        unsorted.GetColor(c.t, b);
        ExpectColorNear(a, c.expected, 1e-6f);
        ExpectColorNear(b, c.expected, 1e-6f);
    }
}

TEST_F(GradientTest, GetColorPicksNearestKeysAmongMany) {
    TQXGradient g;
    // The positions are added in neither rising nor falling order, so taking neighbours by index
    // instead of by position would give wrong colours. Each look-up lies midway between two keys,
    // so the expected colour is their average.
    g.AddColorKey(kWhite, 1.0f);
    g.AddColorKey(kRed, 0.5f);
    g.AddColorKey(kBlack, 0.0f);
    g.AddColorKey(kBlue, 0.75f);
    TQXColorRGBA out;
    g.GetColor(0.25f, out); // between black (0) and red (0.5)
    ExpectColorNear(out, TQXColorRGBA(0.5f, 0, 0, 1), 1e-6f);
    g.GetColor(0.625f, out); // between red (0.5) and blue (0.75)
    ExpectColorNear(out, TQXColorRGBA(0.5f, 0, 0.5f, 0.75f), 1e-6f);
    g.GetColor(0.875f, out); // between blue (0.75) and white (1)
    ExpectColorNear(out, TQXColorRGBA(0.5f, 0.5f, 1, 0.75f), 1e-6f);
}

TEST_F(GradientTest, GetColorWithoutKeysIsOpaqueBlack) {
    TQXGradient g;
    // Starts as a translucent grey, so the result shows that the output is written even when there
    // are no keys.
    TQXColorRGBA out(0.3f, 0.3f, 0.3f, 0.3f);
    g.GetColor(0.5f, out);
    ExpectColorNear(out, TQXColorRGBA(0, 0, 0, 1), 0);
}

TEST_F(GradientTest, KeysAtSamePositionTakeLaterExceptBelowAll) {
    TQXGradient g;
    // Goes straight to fKeys, because AddColorKey refuses a second key at the same position. At or
    // above the shared position the key added later wins; below it, the first one.
    g.fKeys.AddElem(TQXColorRGBAIndex(kRed, 0.5f)); // duplicates only by hand
    g.fKeys.AddElem(TQXColorRGBAIndex(kBlue, 0.5f));
    const struct {
        float t;
        TQXColorRGBA expected;
    } cases[] = {{0.5f, kBlue}, {0.7f, kBlue}, {0.3f, kRed}};
    for (const auto& c : cases) {
        TQXColorRGBA out;
        g.GetColor(c.t, out);
        ExpectColorNear(out, c.expected, 0);
    }
}

TEST_F(GradientTest, AddColorKeyAtExistingPositionChangesNothing) {
    TQXGradient g;
    // Returns the index of the new key, or -1 when its position is taken. The refused red key must
    // not recolour the black one.
    EXPECT_EQ(g.AddColorKey(kBlack, 0.2f), 0);
    EXPECT_EQ(g.AddColorKey(TQXColorRGBAIndex(kWhite, 0.8f)), 1);
    EXPECT_EQ(g.AddColorKey(kRed, 0.2f), -1);
    ASSERT_EQ(g.GetKeyCount(), 2u);
    EXPECT_EQ(g.GetKey(0).R, 0);
    EXPECT_EQ(g.GetKey(0).fPosition, 0.2f);
    EXPECT_EQ(g.AddColorKey(kRed, 0.2001f), 2); // a different position is a new key
}

TEST_F(GradientTest, FindColorKeyByIndexTakesFirstNearestWithinTolerance) {
    TQXGradient g;
    g.AddColorKey(kBlack, 0.25f);
    g.AddColorKey(kWhite, 0.75f);
    g.AddColorKey(kRed, 3.0f);
    // A key must lie within the tolerance and also closer than 1. From 4.5 the nearest key, at
    // 3.0, is 1.5 away, so a tolerance of 5 does not help; from 3.5 it is 0.5 away and index 2 is
    // found.
    const struct {
        float position, tolerance;
        int32_t expected;
    } cases[] = {
        {0.25f, 0.0f, 0}, {0.3f, 0.01f, -1}, {0.3f, 0.1f, 0},
        {0.7f, 0.1f, 1},  {0.5f, 0.5f, 0}, // equal distances: the first key
        {4.5f, 5.0f, -1},                  // only keys closer than 1 are found
        {3.5f, 5.0f, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(g.FindColorKeyByIndex(c.position, c.tolerance), c.expected)
            << c.position << " within " << c.tolerance;
}

TEST_F(GradientTest, AssignmentCopiesKeysInOrder) {
    TQXGradient source;
    source.AddColorKey(kWhite, 0.9f);
    source.AddColorKey(kBlack, 0.1f);
    TQXGradient destination;
    destination.AddColorKey(kRed, 0.5f);
    // The old red key is replaced, not kept beside the new ones, and the keys keep the source's
    // order instead of being sorted by position.
    destination = source;
    ASSERT_EQ(destination.GetKeyCount(), 2u);
    EXPECT_EQ(destination.GetKey(0).fPosition, 0.9f);
    EXPECT_EQ(destination.GetKey(1).fPosition, 0.1f);
    destination = destination;
    EXPECT_EQ(destination.GetKeyCount(), 2u);

    const TQXGradient copy(source);
    TQXColorRGBA out;
    // 0.5 is midway between 0.1 and 0.9, so the copy gives mid grey without the source's help.
    copy.GetColor(0.5f, out);
    ExpectColorNear(out, TQXColorRGBA(0.5f, 0.5f, 0.5f, 1), 1e-6f);
}

TEST_F(GradientTest, FailedAppendLosesKey) {
    TQXGradient g;
    fMemory.FailAfter(1);
    // The key array cannot get its first block, so no key is stored. The result -1 is the same as
    // for an occupied position.
    EXPECT_EQ(g.AddColorKey(kRed, 0.5f), -1);
    fMemory.FailAfter(0);
    EXPECT_EQ(g.GetKeyCount(), 0u);
}
