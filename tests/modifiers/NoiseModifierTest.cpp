/*
 * Checks how the noise modifier displaces a point: amplitude times a single noise value is added
 * to it, with the value coming from a built-in generator or from a named master shader. The tests
 * write settings straight into the parameter block, mostly announce them with
 * ExtensionDataChanged, deform a few points and compare with a value sampled separately. Built-in
 * noise is read at the point after scaling, rotation and offset, while a shader receives the point
 * as it is. The seed is held in both the block and the generator, and the two must agree after
 * construction, a seed event or a restored block.
 */
#include <cmath>
#include <cstring>

#include "ModifierHostFixture.h"
#include "host/Editing.h"
#include "modifiers/NoiseModifier.h"
#include "refhost/services/RefRandom.h"

namespace {

using NoiseModifierTest = ModifierHostTest;

// A panel part that only tells its id.
class StubResponder : public StubUnknown<IMFResponder> {
public:
    explicit StubResponder(const char* id) : fID(FourCC(id)) {}
    int32_t GetResponderID() override { return fID; }
    QXCOMErr BroadcastMessageUp(int32_t, IMFResponder*, void*) override { return QX_S_OK; }
    void NotifyFirstResponder(bool) override {}

private:
    int32_t fID;
};

// The smooth noise of the modifier's own generator at a noise-space point.
float NoiseAt(const NoiseModifier& modifier, const TVector3& q) {
    // The copy carries the seed and tables along, so it yields the modifier's own values while the
    // modifier's generator stays untouched.
    TNoiseBase noise = modifier.GetNoise();
    return noise.GetValueSmooth(q);
}

const TVector3 kPoints[] = {{0.1f, 0.2f, 0.3f}, {-0.7f, 0.45f, 0.05f}, {0.9f, -0.9f, -0.33f}};

} // namespace

// The constructor is expected to draw twice: the first number goes to the generator, the second
// becomes the seed of both block and generator. Drawing both by hand and then resetting the random
// source to 555 predicts that seed, so an extra or reordered draw in the constructor fails the
// test.
TEST_F(NoiseModifierTest, ConstructionSeedsBlockAndGeneratorAlike) {
    RefSetRandomSeed(555);
    RefRandom(); // drawn by the generator's own construction
    const int32_t expectedSeed = RefRandom();
    RefSetRandomSeed(555);
    ModifierRef<NoiseModifier> noise;
    const NoisePMap& block = BlockOf<NoisePMap>(*noise);
    EXPECT_EQ(block.fSeed, expectedSeed);
    EXPECT_EQ(noise->GetNoise().fSeed, expectedSeed);
    EXPECT_TRUE(noise->GetNoise().fReady);
    EXPECT_EQ(block.fUseBuiltInNoise, 1);
    EXPECT_EQ(block.fSize, 20.0f);
    EXPECT_EQ(block.fAxisSize, TVector3(100.0f, 100.0f, 100.0f));
    EXPECT_EQ(block.fAmplitude, TVector3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(block.fPadding, 0);
}

TEST_F(NoiseModifierTest, DefaultShaderNameComesFromTheGasResources) {
    ModifierRef<NoiseModifier> noise;
    EXPECT_STREQ(BlockOf<NoisePMap>(*noise).fShaderName.StrGet(),
                 StubResources::kDefaultShaderName);
    EXPECT_EQ(fResources.fBegun, 1);
    EXPECT_EQ(fResources.fEnded, 1);
    // Stops the test on a wrong count, since the next line indexes the first element.
    ASSERT_EQ(fResources.fItemsRead.size(), 1u);
    EXPECT_EQ(fResources.fItemsRead[0], 300 * 1000 + 8);
}

// The default size of 20 gives a scale of 100 / 20 = 5, so the first point (0.1, 0.2, 0.3) is
// sampled at (0.5, 1, 1.5). The amplitudes are all 1, hence the same v on the three axes.
TEST_F(NoiseModifierTest, DefaultsDisplaceEveryAxisByTheNoiseAtFiveTimesThePoint) {
    ModifierRef<NoiseModifier> noise; // first call without ExtensionDataChanged
    for (const TVector3& p : kPoints) {
        const float v = NoiseAt(*noise, p * 5.0f);
        EXPECT_VEC_NEAR(Deform(*noise, p), p + TVector3(v, v, v), 1e-6f);
    }
    // With a noise of zero, a modifier that moves nothing would pass the loop as well.
    EXPECT_NE(NoiseAt(*noise, kPoints[0] * 5.0f), 0.0f);
}

TEST_F(NoiseModifierTest, AmplitudeSetsTheDirection) {
    ModifierRef<NoiseModifier> noise;
    // A zero amplitude adds exactly nothing, so x and y are compared without a tolerance.
    BlockOf<NoisePMap>(*noise).fAmplitude = TVector3(0.0f, 0.0f, 1.0f);
    for (const TVector3& p : kPoints) {
        const TVector3 out = Deform(*noise, p);
        EXPECT_EQ(out.x, p.x);
        EXPECT_EQ(out.y, p.y);
        EXPECT_NEAR(out.z, p.z + NoiseAt(*noise, p * 5.0f), 1e-6f);
    }
}

// Scales are 100 divided by the setting: 100 / 50 = 2 overall and 100 / 25 = 4 for the second
// axis. An axis size of 0 gives the factor 0 instead of infinity, which leaves the third noise
// coordinate at its offset. The point (0.3, 0.2, 0.7) therefore lands at (0.1, 0.9, 3).
TEST_F(NoiseModifierTest, TransformScalesRotatesAndOffsets) {
    ModifierRef<NoiseModifier> noise;
    NoisePMap& block = BlockOf<NoisePMap>(*noise);
    block.fSize = 50.0f;                             // g = 2
    block.fAxisSize = TVector3(100.0f, 25.0f, 0.0f); // k = (1, 4, 0: collapsed)
    block.fRotation = TVector3(90.0f, 0.0f, 0.0f);   // a quarter turn about Z
    block.fOffset = TVector3(0.5f, -1.5f, 3.0f);
    noise->ExtensionDataChanged();
    const TVector3 p{0.3f, 0.2f, 0.7f};
    // The result is dropped: the call makes sure the transform read next is the one a deformation
    // with the new settings uses.
    Deform(*noise, p);
    // Rz(90°)·p = (−y, x, z); then k per noise axis, g, offset.
    const TVector3 q = noise->GetTransform().TransformPoint(p);
    EXPECT_VEC_NEAR(q, TVector3(2.0f * -0.2f + 0.5f, 8.0f * 0.3f - 1.5f, 3.0f), 1e-5f);
    const float v = NoiseAt(*noise, q);
    EXPECT_VEC_NEAR(Deform(*noise, p), p + TVector3(v, v, v), 1e-6f);
}

// The expected matrix is Rz · Ry · Rx, with fRotation holding the angles in the order Z, Y, X.
// Points are column vectors, so the X turn acts on a point first. Entry [2][0], for example, is
// −sin 45° ≈ −0.707.
TEST_F(NoiseModifierTest, RotationIsZThenYThenX) {
    ModifierRef<NoiseModifier> noise;
    NoisePMap& block = BlockOf<NoisePMap>(*noise);
    block.fSize = 100.0f; // unit scale
    block.fRotation = TVector3(30.0f, 45.0f, 60.0f);
    noise->ExtensionDataChanged();
    Deform(*noise, {0, 0, 0});
    const double a = 30 * M_PI / 180, b = 45 * M_PI / 180, c = 60 * M_PI / 180;
    const double rz[3][3] = {
        {std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}};
    const double ry[3][3] = {
        {std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}};
    const double rx[3][3] = {
        {1, 0, 0}, {0, std::cos(c), -std::sin(c)}, {0, std::sin(c), std::cos(c)}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double e = 0;
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l)
                    e += rz[i][k] * ry[k][l] * rx[l][j];
            EXPECT_NEAR(noise->GetTransform().fRotationAndScale.m[i][j], e, 1e-6) << i << "," << j;
        }
}

// A size of 0 turns the scale into 0, not infinity: every point maps to the offset and so gets the
// same noise value.
TEST_F(NoiseModifierTest, ZeroSizeGivesAUniformShift) {
    ModifierRef<NoiseModifier> noise;
    NoisePMap& block = BlockOf<NoisePMap>(*noise);
    block.fSize = 0.0f;
    block.fOffset = TVector3(0.3f, 1.7f, -2.2f);
    noise->ExtensionDataChanged();
    const float v = NoiseAt(*noise, block.fOffset);
    ASSERT_NE(v, 0.0f);
    for (const TVector3& p : kPoints)
        EXPECT_VEC_NEAR(Deform(*noise, p), p + TVector3(v, v, v), 1e-6f);
}

TEST_F(NoiseModifierTest, SeedPartGivesANewPatternThatAStoredBlockReproduces) {
    ModifierRef<NoiseModifier> noise;
    const TVector3 before = Deform(*noise, kPoints[0]);
    const int32_t oldSeed = BlockOf<NoisePMap>(*noise).fSeed;

    StubResponder seedPart("SEED");
    // The handler returns 1 for an event it took. Block and generator must both have the new seed
    // right away, without an ExtensionDataChanged in between.
    EXPECT_EQ(noise->SimpleHandleEvent(kMsgPartValueChanged, &seedPart, nullptr), 1);
    const int32_t newSeed = BlockOf<NoisePMap>(*noise).fSeed;
    EXPECT_NE(newSeed, oldSeed);
    EXPECT_EQ(noise->GetNoise().fSeed, newSeed);
    EXPECT_TRUE(noise->GetNoise().fReady);
    EXPECT_NE(Deform(*noise, kPoints[0]), before);

    // The host stores the block and writes it into a new modifier.
    ModifierRef<NoiseModifier> restored;
    // If the fresh modifier already had this seed, the comparison below would prove nothing about
    // restoring it.
    EXPECT_NE(BlockOf<NoisePMap>(*restored).fSeed, newSeed);
    BlockOf<NoisePMap>(*restored).fSeed = newSeed;
    restored->ExtensionDataChanged();
    // The same seed must lead to the same tables and the same arithmetic, so no tolerance is
    // allowed.
    for (const TVector3& p : kPoints)
        EXPECT_EQ(Deform(*restored, p), Deform(*noise, p));
    EXPECT_EQ(std::memcmp(restored->GetNoise().fPermutation, noise->GetNoise().fPermutation,
                          sizeof(noise->GetNoise().fPermutation)),
              0);
}

TEST_F(NoiseModifierTest, OtherPartsAreNotHandled) {
    ModifierRef<NoiseModifier> noise;
    const int32_t seed = BlockOf<NoisePMap>(*noise).fSeed;
    const TVector3 before = Deform(*noise, kPoints[1]);
    // Differs from the seed part in the case of its last letter, so the whole id has to match. A
    // null sender must be tolerated too and reported as unhandled.
    StubResponder other("SEEd");
    EXPECT_EQ(noise->SimpleHandleEvent(kMsgPartValueChanged, &other, nullptr), 0);
    EXPECT_EQ(noise->SimpleHandleEvent(kMsgPartValueChanged, nullptr, nullptr), 0);
    EXPECT_EQ(BlockOf<NoisePMap>(*noise).fSeed, seed);
    EXPECT_EQ(Deform(*noise, kPoints[1]), before);
}

TEST_F(NoiseModifierTest, MasterShaderReplacesTheNoise) {
    StubMasterShader& master = AddMasterShader("Marble", 0.25f);
    {
        ModifierRef<NoiseModifier> noise;
        NoisePMap& block = BlockOf<NoisePMap>(*noise);
        block.fUseBuiltInNoise = 0;
        block.fShaderName.FromText("Marble");
        block.fAmplitude = TVector3(1.0f, -2.0f, 4.0f);
        noise->ExtensionDataChanged();
        // The shader's 0.25 takes the place of the noise value: 0.25 · (1, −2, 4) = (0.25, −0.5,
        // 1).
        for (const TVector3& p : kPoints) {
            EXPECT_VEC_NEAR(Deform(*noise, p), p + TVector3(0.25f, -0.5f, 1.0f), 1e-6f);
            EXPECT_EQ(master.fShader.fLastPoint, p); // untransformed, in both positions
            EXPECT_EQ(master.fShader.fLastPointLoc, p);
            EXPECT_FALSE(master.fShader.fFullAreaIn);
        }
        EXPECT_TRUE(noise->HasShader());
        EXPECT_EQ(master.fShader.fCalls, 3);

        // A shader that writes nothing leaves the value at 1.
        master.fShader.fWritesValue = false;
        EXPECT_VEC_NEAR(Deform(*noise, kPoints[0]), kPoints[0] + TVector3(1.0f, -2.0f, 4.0f),
                        1e-6f);

        // Back to the built-in noise: the references are given up.
        block.fUseBuiltInNoise = 1;
        noise->ExtensionDataChanged();
        Deform(*noise, kPoints[0]);
        EXPECT_FALSE(noise->HasShader());
        EXPECT_EQ(master.fRefCount, 1);
        EXPECT_EQ(master.fShader.fRefCount, 1);

        // Takes the shader up again, so that the destructor has references to release.
        block.fUseBuiltInNoise = 0;
        noise->ExtensionDataChanged();
        Deform(*noise, kPoints[0]);
        EXPECT_TRUE(noise->HasShader());
    } // destruction releases the shader references (checked by the fixture)
}

TEST_F(NoiseModifierTest, WithoutAMatchingShaderTheBuiltInNoiseIsUsed) {
    AddMasterShader("Marble", 0.25f);
    ModifierRef<NoiseModifier> noise;
    NoisePMap& block = BlockOf<NoisePMap>(*noise);
    block.fUseBuiltInNoise = 0;
    block.fShaderName.FromText(""); // empty name
    noise->ExtensionDataChanged();
    const TVector3 p = kPoints[2];
    // Computed once and used again after the shader is dropped: seed and transform do not change
    // in this test, so the fallback must come back to this value.
    const float v = NoiseAt(*noise, p * 5.0f);
    EXPECT_VEC_NEAR(Deform(*noise, p), p + TVector3(v, v, v), 1e-6f);
    EXPECT_FALSE(noise->HasShader());

    block.fShaderName.FromText("Marble");
    noise->ExtensionDataChanged();
    Deform(*noise, p);
    EXPECT_TRUE(noise->HasShader());
    // The name no longer names a master shader: the previous shader is dropped.
    block.fShaderName.FromText("Granite");
    noise->ExtensionDataChanged();
    EXPECT_VEC_NEAR(Deform(*noise, p), p + TVector3(v, v, v), 1e-6f);
    EXPECT_FALSE(noise->HasShader());
}

TEST_F(NoiseModifierTest, StoredSeedRebuildsTheGenerator) {
    ModifierRef<NoiseModifier> noise;
    TNoiseBase reference = noise->GetNoise();
    reference.fSeed = 4711;
    // The copied tables still belong to the old seed, so the ready flag is cleared before
    // InitGradientTab builds those for 4711.
    reference.fReady = false;
    reference.InitGradientTab();
    BlockOf<NoisePMap>(*noise).fSeed = 4711;
    noise->ExtensionDataChanged();
    const TVector3 p = kPoints[0];
    const float v = reference.GetValueSmooth(p * 5.0f);
    EXPECT_VEC_NEAR(Deform(*noise, p), p + TVector3(v, v, v), 1e-6f);
    EXPECT_EQ(noise->GetNoise().fSeed, 4711);
}
