// The ray march: sample placement, absorption, early termination and compositing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "GasTestSupport.h"
#include "common/GasDensity.h"
#include "gas/Smog.h"

namespace {

// A gas of constant density that records where it was sampled.
class ProbeGas final : public GasBase {
public:
    uint32_t Release() override { return ReleaseAs(this); }
    float GetLocalDensity(const TVector3& p, GasRayState& ray) override {
        fSamples.push_back(p);
        RampOff(p, 0, fData.fDensityRampFactors, ray);
        return fDensity;
    }
    int32_t GetParamsBufferSize() const override { return 568; }

    float fDensity = 0.5f;
    std::vector<TVector3> fSamples;
};

} // namespace

class GasMarch : public InProcessGasTest {
protected:
    void SetUp() override {
        InProcessGasTest::SetUp();
        fProbe = Make<ProbeGas>();
        fProbe->fData.fJitter = 0.0f;
    }
    void TearDown() override {
        fProbe->Release();
        InProcessGasTest::TearDown();
    }
    // Marches the probe between two cube-space points (local = cube × fSize).
    TQXColorRGBA March(const TVector3& from, const TVector3& to,
                       const TQXColorRGBA& incoming = TQXColorRGBA(0, 0, 0, 0)) {
        TQXColorRGBA color = incoming;
        const float s = fProbe->fData.fSize;
        fProbe->GetVolumeAttenuation(from * s, to * s, color, nullptr, 0, 0);
        return color;
    }

    ProbeGas* fProbe = nullptr;
};

TEST_F(GasMarch, FullStepsStartHalfAStepAfterTheEntry) {
    March(TVector3(-1, 0, 0), TVector3(1, 0, 0));
    ASSERT_EQ(fProbe->fSamples.size(), 20u); // quality 0.2: h = 0.1 across a length of 2
    EXPECT_NEAR(fProbe->fSamples.front().x, -0.95f, 1e-5f);
    EXPECT_NEAR(fProbe->fSamples[1].x, -0.85f, 1e-5f);
    EXPECT_NEAR(fProbe->fSamples.back().x, 0.95f, 1e-4f);
}

TEST_F(GasMarch, ShortSegmentTakesOneRemainderSample) {
    // n = 0.5 steps: no full step; one sample of length n·h at 0.5·h + 0.5·n·h.
    const TQXColorRGBA c = March(TVector3(0, 0, 0), TVector3(0.05f, 0, 0));
    ASSERT_EQ(fProbe->fSamples.size(), 1u);
    EXPECT_NEAR(fProbe->fSamples[0].x, 0.075f, 1e-6f);
    const float a = (0.05f * fProbe->fDensityFactor) * fProbe->fDensity;
    const float O = static_cast<float>(1.0 - std::exp(-static_cast<double>(a)));
    EXPECT_NEAR(c.A, (1.0f - O) * a, 1e-6f);
}

TEST_F(GasMarch, JitterClampComparesWithTheStepCount) {
    // Prepare, then choose the jitter so that the first step computes to 0.15.
    March(TVector3(0, 0, 0), TVector3(0, 0, 0));
    // The jitter noise is read at the entry point exactly as the march forms it;
    // pick an entry where it is positive, so that a positive jitter lengthens the step.
    const float e = fProbe->fPrimitiveSize.fInvExtent;
    TVector3 entry, start;
    float j = 0.0f;
    for (float y = 0.0925f; j < 1e-2f && y < 0.9f; y += 0.0137f) {
        entry = TVector3(-1.0f, y, 0.0275f);
        const TVector3 local = entry * fProbe->fData.fSize;
        start = TVector3(local.x * (e + e), local.y * (e + e), local.z * (e + e));
        j = fProbe->fNoise.GetValueLinear(start * 1000.0f);
    }
    ASSERT_GT(j, 1e-2f);
    fProbe->fData.fJitter = (0.15f / 0.1f - 1.0f) / j;

    const struct {
        float steps;     // n, the segment in steps of 0.1
        float firstStep; // f after the clamp
    } cases[] = {{0.3f, 0.15f}, {0.05f, 0.05f}};
    for (const auto& c : cases) {
        fProbe->fSamples.clear();
        March(entry, entry + TVector3(c.steps * 0.1f, 0, 0));
        ASSERT_EQ(fProbe->fSamples.size(), 1u) << c.steps;
        EXPECT_NEAR(fProbe->fSamples[0].x - start.x, 0.5f * c.firstStep, 1e-5f) << c.steps;
    }
}

TEST_F(GasMarch, EmptyGasAndEmptySegmentsReturnTheIncomingColour) {
    const TQXColorRGBA incoming(0.2f, 0.4f, 0.8f, 0.9f);
    fProbe->fDensity = 0.0f;
    TQXColorRGBA c = March(TVector3(-1, 0, 0), TVector3(1, 0.3f, 0), incoming);
    EXPECT_EQ(c.R, incoming.R);
    EXPECT_EQ(c.G, incoming.G);
    EXPECT_EQ(c.B, incoming.B);
    EXPECT_EQ(c.A, incoming.A);

    fProbe->fDensity = 1.0f;
    c = March(TVector3(0.2f, 0, 0), TVector3(0.2f, 0, 0), incoming);
    EXPECT_EQ(c.R, incoming.R);
    EXPECT_EQ(c.A, incoming.A);
}

TEST_F(GasMarch, OpaqueGasEndsAtAlphaExactlyOneAndDropsTheBackground) {
    fProbe->fData.fDensity = 50.0f;
    fProbe->ExtensionDataChanged();
    const TQXColorRGBA a = March(TVector3(-1, 0, 0), TVector3(1, 0, 0), TQXColorRGBA(1, 0, 0, 1));
    const size_t samples = fProbe->fSamples.size();
    EXPECT_LT(samples, 20u) << "the march stops early";
    const TQXColorRGBA b = March(TVector3(-1, 0, 0), TVector3(1, 0, 0), TQXColorRGBA(0, 0, 1, 1));
    EXPECT_EQ(a.A, 1.0f);
    EXPECT_EQ(a.R, b.R);
    EXPECT_EQ(a.B, b.B);
}

TEST_F(GasMarch, TransparencyBelowThresholdSumsAlphaBeyondOne) {
    // No absorption: alpha is the plain sum of the increments (kept as it is).
    fProbe->fData.fTransparency = 0.0f;
    fProbe->ExtensionDataChanged();
    const TQXColorRGBA c = March(TVector3(-1, 0, 0), TVector3(1, 0, 0));
    EXPECT_NEAR(c.A, 20 * (0.1f * 2.0f * 0.5f), 1e-4f);
    EXPECT_GT(c.A, 1.0f);
}

TEST_F(GasMarch, VolumeDensityIsNotOffered) {
    TQXColorRGBA color(1, 2, 3, 4), opacity(5, 6, 7, 8);
    EXPECT_EQ(fProbe->GetVolumeDensity(TVector3(0, 0, 0), color, opacity), QX_E_NOTIMPL);
    EXPECT_EQ(color.R, 1.0f);
    EXPECT_EQ(opacity.A, 8.0f);
}

TEST_F(GasMarch, TraceRayReadsOnlyTheLocalRay) {
    Smog* smog = Make<Smog>();
    Ray3D local;
    local.fOrigin = TVector3(-8, 0.5f, 0.25f);
    local.fDirection = TVector3(1, 0, 0);
    Ray3D junk;
    junk.fOrigin = TVector3(1e9f, -3, 7);
    junk.fDirection = TVector3(0, 0, 0);
    TQXColorRGBA a(0.1f, 0.2f, 0.3f, 1), b = a;
    smog->TraceRay(junk, local, 4.0, 12.0, a, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    smog->TraceRay(local, local, 4.0, 12.0, b, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(a.R, b.R);
    EXPECT_EQ(a.A, b.A);
    EXPECT_NE(a.A, 1.0f);
    smog->Release();
}

TEST_F(GasMarch, SameSceneGivesBitIdenticalResultsInTwoInstances) {
    Smog* first = Make<Smog>();
    Smog* second = Make<Smog>();
    for (float y : {-0.5f, 0.0f, 0.7f}) {
        const TQXColorRGBA a = TraceAlongX(first, TQXColorRGBA(0.3f, 0.3f, 0.3f, 1), y, 0.2f);
        const TQXColorRGBA b = TraceAlongX(second, TQXColorRGBA(0.3f, 0.3f, 0.3f, 1), y, 0.2f);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << y;
    }
    first->Release();
    second->Release();
}

// The renderer asks for each segment twice in a row over a transparent background
// (the colour from behind differs); the second answer may reuse what the first
// march gathered, and must be what a fresh march gives: after another primitive's
// march of the same segment, and after an edit, too.
TEST_F(GasMarch, ASegmentAskedForAgainAnswersAsAFreshMarch) {
    const TQXColorRGBA behind[] = {TQXColorRGBA(0.2f, 0.3f, 0.4f, 0.0f),
                                   TQXColorRGBA(0.2f, 0.3f, 0.4f, 1.0f),
                                   TQXColorRGBA(-0.0f, 2.0f, 0.5f, 0.25f)};
    // A fresh primitive with the given edit traces the segment once (after another
    // segment, so that nothing this thread marched before can stand in for it).
    const auto fresh = [this](const std::function<void(Smog&)>& edit,
                              const TQXColorRGBA& incoming) {
        Smog* smog = Make<Smog>();
        edit(*smog);
        smog->ExtensionDataChanged();
        TraceAlongX(smog, incoming, -0.6f, 0.6f);
        const TQXColorRGBA c = TraceAlongX(smog, incoming, 0.3f, -0.2f);
        smog->Release();
        return c;
    };
    const auto same = [](const TQXColorRGBA& a, const TQXColorRGBA& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
    const auto none = [](Smog&) {};
    const auto thinner = [](Smog& s) { s.fData.fDensity = s.fData.fDensity * 0.5f; };
    const auto thicker = [](Smog& s) { s.fData.fDensity = s.fData.fDensity * 4.0f; };

    // Both prepared alike (their preparations counted alike), so that only which
    // primitive it is tells their segments apart.
    Smog* smog = Make<Smog>();
    smog->ExtensionDataChanged();
    Smog* other = Make<Smog>();
    thinner(*other);
    other->ExtensionDataChanged();
    for (const TQXColorRGBA& incoming : behind) {
        for (const TQXColorRGBA& before : behind) {
            TraceAlongX(smog, before, 0.3f, -0.2f);
            const TQXColorRGBA again = TraceAlongX(smog, incoming, 0.3f, -0.2f);
            EXPECT_TRUE(same(again, fresh(none, incoming)));
        }
        TraceAlongX(smog, incoming, 0.3f, -0.2f);
        const TQXColorRGBA theOther = TraceAlongX(other, incoming, 0.3f, -0.2f);
        EXPECT_TRUE(same(theOther, fresh(thinner, incoming)))
            << "another primitive's march of the same segment";
    }
    const TQXColorRGBA old = TraceAlongX(smog, behind[0], 0.3f, -0.2f);
    thicker(*smog);
    smog->ExtensionDataChanged();
    const TQXColorRGBA edited = TraceAlongX(smog, behind[0], 0.3f, -0.2f);
    EXPECT_TRUE(same(edited, fresh(thicker, behind[0])));
    EXPECT_FALSE(same(edited, old));
    smog->Release();
    other->Release();
}
