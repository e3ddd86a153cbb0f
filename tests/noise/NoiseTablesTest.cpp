// The generator's tables: built from the seed alone, through the host's generator.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "HostRandomFixture.h"
#include "noise/TNoiseBase.h"
#include "refhost/services/RefRandom.h"

namespace {

// Compares the raw bytes of the two tables only. Seed, ready flag and maximum frequency may
// differ.
bool SameTables(const TNoiseBase& a, const TNoiseBase& b) {
    return std::memcmp(a.fPermutation, b.fPermutation, sizeof(a.fPermutation)) == 0 &&
           std::memcmp(a.fGradients, b.fGradients, sizeof(a.fGradients)) == 0;
}

// Clearing fReady is what forces the rebuild; with the flag set, InitGradientTab leaves the tables
// as they are.
void Reseed(TNoiseBase& noise, int32_t seed) {
    noise.fSeed = seed;
    noise.fReady = false;
    noise.InitGradientTab();
}

using NoiseTables = HostRandomTest;

} // namespace

TEST_F(NoiseTables, ConstructionDrawsSeedAndStartsFromIdentity) {
    RefSetRandomSeed(77);
    const int32_t expectedSeed = RefRandom();
    // Rewinds to the same seed so that the constructor receives the very draw recorded above.
    RefSetRandomSeed(77);
    TNoiseBase noise;
    EXPECT_EQ(noise.fSeed, expectedSeed);
    EXPECT_FALSE(noise.fReady);
    EXPECT_EQ(noise.fMaxFrequency, 100);
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_EQ(noise.fPermutation[i], i);
}

// 256 permutation entries of four bytes end at 1024, and 256 gradients of three floats add 3072
// bytes, ending at 4096. Reordering or resizing a field breaks this test.
TEST_F(NoiseTables, FieldsAreLaidOutInOrder) {
    EXPECT_EQ(offsetof(TNoiseBase, fPermutation), 0u);
    EXPECT_EQ(offsetof(TNoiseBase, fGradients), 1024u);
    EXPECT_EQ(offsetof(TNoiseBase, fReady), 4096u);
    EXPECT_EQ(offsetof(TNoiseBase, fMaxFrequency), 4100u);
    EXPECT_EQ(offsetof(TNoiseBase, fSeed), 4104u);
    EXPECT_TRUE(std::is_trivially_copyable_v<TNoiseBase>);
}

TEST_F(NoiseTables, ShuffleAndGradientsFollowTheSeededSequence) {
    TNoiseBase noise;
    Reseed(noise, 12345);

    // Shuffle replayed from the same sequence: entry i exchanged with a random one.
    RefSetRandomSeed(12345);
    int32_t perm[256];
    for (int32_t i = 0; i < 256; ++i)
        perm[i] = i;
    // The partner is drawn from all 256 entries, not only those from i on, so an entry can move
    // more than once. The replay must make the same draws in the same order.
    for (int32_t i = 0; i < 256; ++i)
        std::swap(perm[i], perm[RefRandom() & 255]);
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_EQ(noise.fPermutation[i], perm[i]) << "entry " << i;

    // Gradients restart the sequence: z from the low 16 bits, the angle 2π·z.
    RefSetRandomSeed(12345);
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t r = RefRandom();
        // One draw supplies both height and angle. Low bits of 16384 give z = 0.5, radius 0.866
        // and angle π, so the gradient is about (-0.866, 0, 0.5).
        const double z = 1.0 - 2.0 * (r % 65536) / 65536.0;
        const double s = std::sqrt(1.0 - z * z);
        const double theta = 6.283185307179586 * z;
        // z is a multiple of 1/32768 and fits a float exactly, so it is compared for equality; x
        // and y pass through sine and cosine and need a tolerance.
        ASSERT_EQ(noise.fGradients[i][2], static_cast<float>(z)) << "gradient " << i;
        ASSERT_NEAR(noise.fGradients[i][0], s * std::cos(theta), 2e-6) << "gradient " << i;
        ASSERT_NEAR(noise.fGradients[i][1], s * std::sin(theta), 2e-6) << "gradient " << i;
    }
}

TEST_F(NoiseTables, PermutationIsCompleteAndGradientsAreUnit) {
    TNoiseBase noise;
    noise.InitGradientTab();
    EXPECT_TRUE(noise.fReady);
    int32_t sorted[256];
    std::copy(noise.fPermutation, noise.fPermutation + 256, sorted);
    std::sort(sorted, sorted + 256);
    // Exchanges only move entries, so after sorting each value from 0 to 255 must appear exactly
    // once.
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_EQ(sorted[i], i);
    for (const auto& g : noise.fGradients) {
        const double len =
            std::sqrt(double(g[0]) * g[0] + double(g[1]) * g[1] + double(g[2]) * g[2]);
        ASSERT_NEAR(len, 1.0, 1e-6);
        // The lower bound is strict because the largest 16-bit draw, 65535, gives z of about
        // -0.99997, while a draw of 0 reaches 1.
        ASSERT_GT(g[2], -1.0f);
        ASSERT_LE(g[2], 1.0f);
    }
}

TEST_F(NoiseTables, SameSeedGivesIdenticalTablesAndValues) {
    TNoiseBase a;
    TNoiseBase b;
    a.fSeed = b.fSeed = 4242;
    a.InitGradientTab();
    RefSetRandomSeed(999); // the host generator's position does not matter
    b.InitGradientTab();
    EXPECT_TRUE(SameTables(a, b));
    const TVector3 points[] = {{0.3f, 1.7f, -2.2f}, {10.01f, -5.5f, 0.125f}, {-100.3f, 7.7f, 3.3f}};
    for (const TVector3& p : points) {
        EXPECT_EQ(a.GetValueVerySmooth(p), b.GetValueVerySmooth(p));
        EXPECT_EQ(a.GetSum(p, 0.5f, 0.002f), b.GetSum(p, 0.5f, 0.002f));
        EXPECT_EQ(a.RidgedMultifractal(p, 0.002f), b.RidgedMultifractal(p, 0.002f));
    }
}

TEST_F(NoiseTables, ReseedingReproducesTheSameTables) {
    TNoiseBase noise;
    Reseed(noise, 31);
    // A copy holds its own tables, so this snapshot survives the reseeding below.
    const TNoiseBase first = noise;
    const float value = noise.GetValueSmooth({0.4f, 0.6f, 0.8f});

    Reseed(noise, 32);
    EXPECT_FALSE(SameTables(noise, first));
    EXPECT_NE(noise.GetValueSmooth({0.4f, 0.6f, 0.8f}), value);

    // Back to the first seed: the shuffle restarts from the identity, so the
    // tables do not depend on what the generator held before.
    Reseed(noise, 31);
    EXPECT_TRUE(SameTables(noise, first));
    EXPECT_EQ(noise.GetValueSmooth({0.4f, 0.6f, 0.8f}), value);
}

TEST_F(NoiseTables, BuiltTablesAreKeptUntilReadyIsCleared) {
    TNoiseBase noise;
    Reseed(noise, 5);
    const TNoiseBase built = noise;
    noise.fSeed = 6; // without clearing fReady nothing changes
    noise.InitGradientTab();
    EXPECT_TRUE(SameTables(noise, built));
}

TEST_F(NoiseTables, InterpolantsBuildTablesOnFirstUse) {
    using Sampler = float (TNoiseBase::*)(const TVector3&);
    const Sampler samplers[] = {&TNoiseBase::GetValueLinear, &TNoiseBase::GetValueSmooth,
                                &TNoiseBase::GetValueVerySmooth};
    for (Sampler sample : samplers) {
        TNoiseBase lazy;
        lazy.fSeed = 808;
        // Copied before either object has tables, so both start from the same seed and the same
        // unbuilt state.
        TNoiseBase eager = lazy;
        eager.InitGradientTab();
        const TVector3 p{1.3f, 2.6f, -0.7f};
        // This call has to come before the checks: it is what builds the tables of lazy.
        const float value = (lazy.*sample)(p);
        EXPECT_TRUE(lazy.fReady);
        EXPECT_TRUE(SameTables(lazy, eager));
        EXPECT_EQ(value, (eager.*sample)(p));
    }
}

TEST_F(NoiseTables, WorksWithoutHostUtilities) {
    // Must precede the construction, since the constructor already draws the seed; without the
    // utilities the seed is 0.
    RemoveHostUtilities();
    TNoiseBase noise;
    EXPECT_EQ(noise.fSeed, 0);
    noise.InitGradientTab();
    EXPECT_TRUE(noise.fReady);
    // Every entry exchanged against entry 0 in turn: a rotation by one.
    EXPECT_EQ(noise.fPermutation[0], 255);
    // Tracing the exchanges: after i = 1 the table starts 1, 0; after i = 2 it starts 2, 0, 1; at
    // the end 255 is in front and every other value has moved up one place.
    for (int32_t i = 1; i < 256; ++i)
        ASSERT_EQ(noise.fPermutation[i], i - 1);
    // A draw of 0 gives z = 1 and radius 0, so every gradient points along z.
    for (const auto& g : noise.fGradients) {
        ASSERT_NEAR(g[0], 0.0f, 1e-7f);
        ASSERT_NEAR(g[1], 0.0f, 1e-7f);
        ASSERT_EQ(g[2], 1.0f);
    }
    // With every gradient (0, 0, 1) the noise is h − s(h) along z alone.
    const float h = 0.25f;
    // The lower corners contribute h and the upper ones h - 1, which blend to h - s. For h = 0.25,
    // s is 0.1035 and the noise 0.1465; the linear weight has s = h, hence 0.
    const float s = h * h * h * (10.0f - 15.0f * h + 6.0f * h * h);
    EXPECT_NEAR(noise.GetValueVerySmooth({3.7f, -1.2f, 5.25f}), h - s, 1e-6f);
    EXPECT_NEAR(noise.GetValueLinear({3.7f, -1.2f, 5.25f}), 0.0f, 1e-6f);
    EXPECT_TRUE(std::isfinite(noise.GetTurbulence({0.3f, 0.2f, 0.1f}, 0.5f, 0.002f)));
}
