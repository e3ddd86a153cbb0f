/*
 * Checks the wave modifier, which divides coordinates by a divisor that follows a sine. By default
 * the wave runs along the main axis and scales the cross-section; three other modes run it across
 * the section or outwards from the axis and scale the main coordinate instead. The divisor swings
 * between 1 − amplitude and 1, so with the default amplitude it stays within 0.5 … 1.
 */
#include <cmath>

#include "ModifierHostFixture.h"
#include "modifiers/WaveModifier.h"

namespace {
using WaveModifierTest = ModifierHostTest;
}

TEST_F(WaveModifierTest, DefaultsWaveTheCrossSectionAlongTheMainAxis) {
    ModifierRef<WaveModifier> wave;
    struct Case {
        float z;
        float divisor;
    };
    // One period over −1 … 1: s = (sin(π·z) + 1)·0.25 + 0.5.
    const Case cases[] = {
        {0.0f, 0.75f}, {0.5f, 1.0f}, {-0.5f, 0.5f}, {1.0f, 0.75f}, {-1.0f, 0.75f}};
    for (const Case& c : cases)
        EXPECT_VEC_NEAR(Deform(*wave, {0.3f, -0.6f, c.z}),
                        TVector3(0.3f / c.divisor, -0.6f / c.divisor, c.z), 2e-6f)
            << "z " << c.z;
}

TEST_F(WaveModifierTest, WaveVariableIsClampedToTheRange) {
    ModifierRef<WaveModifier> wave;
    const TVector3 atTop = Deform(*wave, {0.3f, -0.6f, 1.0f});
    // The clamp applies to the wave variable alone: z itself comes out as 3, while x and y match
    // those at z = 1 exactly.
    const TVector3 above = Deform(*wave, {0.3f, -0.6f, 3.0f});
    EXPECT_EQ(above.x, atTop.x);
    EXPECT_EQ(above.y, atTop.y);
    EXPECT_EQ(above.z, 3.0f);
    const TVector3 atBottom = Deform(*wave, {0.3f, -0.6f, -1.0f});
    const TVector3 below = Deform(*wave, {0.3f, -0.6f, -7.0f});
    EXPECT_EQ(below.x, atBottom.x);
}

TEST_F(WaveModifierTest, SideAndRadialModesWaveTheMainAxis) {
    ModifierRef<WaveModifier> wave;
    WavePMap& block = BlockOf<WavePMap>(*wave);
    struct Case {
        const char* mode;
        TVector3 in;
        float divisor; // of the main coordinate z
    };
    const Case cases[] = {
        {"Opt1", {0.1f, 0.5f, 0.4f}, 1.0f}, // v = y (side 2)
        {"Opt1", {0.1f, -0.5f, 0.4f}, 0.5f},
        {"Opt2", {0.5f, 0.1f, 0.4f}, 1.0f}, // v = x (side 1)
        {"Opt2", {-0.5f, 0.1f, 0.4f}, 0.5f},
        {"Opt3", {0.25f, 0.0f, 0.4f}, 1.0f}, // v = distance from the axis, range 0 … 1
        {"Opt3", {0.0f, 0.75f, 0.4f}, 0.5f},
        {"Opt3", {0.0f, 0.0f, 0.4f}, 0.75f},
    };
    for (const Case& c : cases) {
        block.fMode = FourCC(c.mode);
        wave->ExtensionDataChanged();
        EXPECT_VEC_NEAR(Deform(*wave, c.in), TVector3(c.in.x, c.in.y, c.in.z / c.divisor), 2e-6f)
            << c.mode << " at (" << c.in.x << ", " << c.in.y << ")";
    }
}

TEST_F(WaveModifierTest, UnknownModeLeavesPointsUnchanged) {
    ModifierRef<WaveModifier> wave;
    BlockOf<WavePMap>(*wave).fMode = QXFourCC("Opt5");
    wave->ExtensionDataChanged();
    const TVector3 p{0.3f, -0.6f, 0.5f};
    EXPECT_EQ(Deform(*wave, p), p);
}

TEST_F(WaveModifierTest, PhaseFrequencyAndDegenerateRange) {
    ModifierRef<WaveModifier> wave;
    WavePMap& block = BlockOf<WavePMap>(*wave);
    // The sine at z = 0.5 turns from 1 to −1, so the divisor drops to 0.5 and x becomes 0.3 / 0.5
    // = 0.6.
    block.fPhase = 1.0f; // half a turn: the wave is inverted
    wave->ExtensionDataChanged();
    EXPECT_VEC_NEAR(Deform(*wave, {0.3f, 0.0f, 0.5f}), TVector3(0.6f, 0.0f, 0.5f), 2e-6f);

    block.fPhase = 0.0f;
    block.fFrequency = 2.0f; // two periods: z = 0.25 is now a crest
    // The trough is now 1 − 0.8 = 0.2, which is the divisor expected at z = −0.25.
    block.fAmplitude = 0.8f;
    wave->ExtensionDataChanged();
    EXPECT_VEC_NEAR(Deform(*wave, {0.3f, 0.0f, 0.25f}), TVector3(0.3f, 0.0f, 0.25f), 2e-6f);
    EXPECT_VEC_NEAR(Deform(*wave, {0.3f, 0.0f, -0.25f}), TVector3(0.3f / 0.2f, 0.0f, -0.25f),
                    2e-5f);

    block.fFrom = block.fTo = 0.5f; // infinite frequency: the divisor is not a number
    wave->ExtensionDataChanged();
    // A divisor that is not a number is treated like a negligible one: both side coordinates
    // become 16384 and no NaN reaches the result.
    EXPECT_VEC_NEAR(Deform(*wave, {0.3f, 0.2f, 0.25f}), TVector3(16384.0f, 16384.0f, 0.25f), 0.0f);
}
