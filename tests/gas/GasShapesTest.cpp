// The four shapes' own density functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "GasTestSupport.h"
#include "common/GasDensity.h"
#include "gas/Clouds.h"
#include "gas/Fire.h"
#include "gas/RisingSmoke.h"
#include "gas/Smog.h"

using GasShapes = InProcessGasTest;

namespace {
// Runs the preparation the first ray would run.
void Prepare(GasBase* gas) {
    InProcessGasTest::TraceAlongX(gas, TQXColorRGBA(0, 0, 0, 0));
}
} // namespace

TEST_F(GasShapes, CloudSpheresDependOnCountAndSeedOnly) {
    Clouds* a = Make<Clouds>();
    Clouds* b = Make<Clouds>();
    a->fSphereCount = b->fSphereCount = 5;
    a->ExtensionDataChanged();
    b->ExtensionDataChanged();
    Prepare(a);
    Prepare(b);
    ASSERT_EQ(a->fSpheres.GetElemCount(), 5u);
    EXPECT_EQ(std::memcmp(&a->fSpheres[0], &b->fSpheres[0], 5 * sizeof(Sphere)), 0);
    // S = 1 − (1/4 + 1/9 + 1/16 + 1/25) for five spheres; every centre within P = 1 − S.
    const float S = 1.0f - (0.25f + 1.0f / 9 + 1.0f / 16 + 0.04f);
    for (uint32_t i = 0; i < 5; ++i) {
        const Sphere& s = a->fSpheres[i];
        EXPECT_NEAR(s.fWidth, S * 0.7f, 1e-6f);
        EXPECT_LE(static_cast<float>(s.fCenter.GetMagnitude()), 1.0f - S + 1e-6f);
        EXPECT_LE(s.fRadius, 0.3f * S + 1e-6f);
    }
    // Another seed, other spheres.
    b->fSphereSeed = 42;
    b->fNeedsSphereSeed = true;
    b->ExtensionDataChanged();
    Prepare(b);
    EXPECT_NE(std::memcmp(&a->fSpheres[0], &b->fSpheres[0], 5 * sizeof(Sphere)), 0);
    a->Release();
    b->Release();
}

TEST_F(GasShapes, OneCloudSphereSitsAtTheCentre) {
    Clouds* c = Make<Clouds>();
    Prepare(c);
    ASSERT_EQ(c->fSpheres.GetElemCount(), 1u);
    EXPECT_EQ(c->fSpheres[0].fCenter, TVector3(0, 0, 0));
    EXPECT_NEAR(c->fSpheres[0].fWidth, 0.7f, 1e-6f);
    EXPECT_LE(c->fSpheres[0].fRadius, 0.3f);
    // Inside the core the spheres give exactly 1, whatever the strength.
    c->fSphereStrength = 0.25f;
    c->fSpheres[0].fRadius = 0.5f;
    EXPECT_EQ(c->SpheresDensity(TVector3(0.01f, 0.0f, 0.0f)), 1.0f);
    // Beyond the shell (radius 0.5 + width 0.7, give or take the surface noise of ±0.5).
    EXPECT_EQ(c->SpheresDensity(TVector3(0.0f, 0.0f, 1.9f)), 0.0f);
    c->Release();
}

TEST_F(GasShapes, CloudModes) {
    Clouds* c = Make<Clouds>();
    const TVector3 p(0.05f, -0.1f, 0.08f);
    const struct {
        const char* mode;
        int32_t count;
        bool zero; // the density must be 0
    } cases[] = {{"Opt1", 0, true},  {"Opt3", 0, true},  {"Opt2", 0, false},
                 {"Opt1", 1, false}, {"Opt3", 1, false}, {"Opt9", 1, true}};
    for (const auto& k : cases) {
        const char(&mode)[5] = *reinterpret_cast<const char(*)[5]>(k.mode);
        c->fCloudMode = QXFourCC(mode);
        c->fSphereCount = k.count;
        c->ExtensionDataChanged();
        Prepare(c);
        const float d = DensityAt(c, p);
        if (k.zero)
            EXPECT_EQ(d, 0.0f) << k.mode << " " << k.count;
        else
            EXPECT_GT(d, 0.0f) << k.mode << " " << k.count;
    }
    // "Opt2" with no spheres is the gas term alone.
    c->fCloudMode = QXFourCC("Opt2");
    c->fSphereCount = 0;
    c->ExtensionDataChanged();
    Prepare(c);
    const TVector3 n = c->fNoiseTransform.fRotationAndScale * p - c->GetNoiseOffset();
    EXPECT_EQ(DensityAt(c, p), GasValueAt(c, n) * c->fGasWeight);
    // A negative count makes no sphere.
    c->fSphereCount = -3;
    c->ExtensionDataChanged();
    Prepare(c);
    EXPECT_EQ(c->fSpheres.GetElemCount(), 0u);
    c->Release();
}

TEST_F(GasShapes, FireFadesWithTheHeightOfTheUnmodifiedPoint) {
    Fire* f = Make<Fire>();
    f->fData.fDensityRampFlags = 0;
    Prepare(f);
    // Bottom face: no stretch, no fade.
    const TVector3 bottom(0.1f, 0.2f, -1.0f);
    const TVector3 nb = f->fNoiseTransform.fRotationAndScale * bottom;
    const float gb = GasValueAt(f, nb);
    EXPECT_FLOAT_EQ(DensityAt(f, bottom), gb);
    // Top face: only gas above 1 survives, so nothing.
    EXPECT_EQ(DensityAt(f, TVector3(0.1f, 0.2f, 1.0f)), 0.0f);
    // Half-way up: g − 0.5 with the noise stretched by exp(−0.2 · 1).
    const TVector3 mid(0.3f, -0.2f, 0.0f);
    TVector3 nm = f->fNoiseTransform.fRotationAndScale * mid;
    const float e = std::exp(-0.1f);
    nm.z = e * e * nm.z;
    const float expected = std::max(0.0f, std::min(1.0f, GasValueAt(f, nm) - 0.5f));
    EXPECT_NEAR(DensityAt(f, mid), expected, 1e-6f);
    f->Release();
}

TEST_F(GasShapes, RisingSmokeBuildsFourDefaultSwirlsWrappedByTheOffset) {
    RisingSmoke* s = Make<RisingSmoke>();
    Prepare(s);
    EXPECT_EQ(s->fHalfHeight, 2.5f);
    ASSERT_EQ(s->fSwirls.GetElemCount(), 4u);
    const struct {
        float z;
        int32_t kind;
    } defaults[] = {{0.0f, 3}, {4.375f, 0}, {0.0f, 1}, {4.375f, 4}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s->fSwirls[i].fRadius, 2.5f);
        EXPECT_EQ(s->fSwirls[i].fCenter, TVector3(0, 0, defaults[i].z));
        EXPECT_EQ(s->fSwirls[i].fKind, defaults[i].kind);
    }
    const struct {
        float offset;
        float first, second;
    } wraps[] = {{10.0f, 0.0f, 4.375f}, {12.0f, 2.0f, 6.375f}, {-3.0f, -3.0f, 1.375f}};
    for (const auto& w : wraps) {
        s->fData.fNoiseOffsetZ = w.offset;
        s->ExtensionDataChanged();
        Prepare(s);
        EXPECT_FLOAT_EQ(s->fSwirls[0].fCenter.z, w.first) << w.offset;
        EXPECT_FLOAT_EQ(s->fSwirls[1].fCenter.z, w.second) << w.offset;
        EXPECT_FLOAT_EQ(s->fSwirls[2].fCenter.z, w.first) << w.offset;
    }
    // Zero noise scales leave the swirl groups empty instead of undefined.
    s->fData.fNoiseScaleX = 0.0f;
    s->ExtensionDataChanged();
    Prepare(s);
    EXPECT_EQ(s->fSwirls.GetElemCount(), 2u);
    s->Release();
}

TEST_F(GasShapes, RisingSmokeColumnProfile) {
    RisingSmoke* s = Make<RisingSmoke>();
    s->fData.fDensityRampFlags = 0;
    Prepare(s);
    // Near the bottom face the squared radius is close to fBaseWidth = 0.2
    // (0.2 + 0.8 · 0.05² at z = −0.9).
    EXPECT_EQ(DensityAt(s, TVector3(0.46f, 0.0f, -0.9f)), 0.0f);
    EXPECT_GT(DensityAt(s, TVector3(0.2f, 0.05f, -0.9f)), 0.0f);
    // Top face: squared radius 1; exactly at it the density is 0.
    EXPECT_EQ(DensityAt(s, TVector3(0.6f, 0.8f, 1.0f)), 0.0f);
    // No soft edge: the column is cut hard.
    s->fEdgeSoftness = 0.0f;
    EXPECT_GT(DensityAt(s, TVector3(0.59f, 0.79f, 1.0f)), 0.0f);
    s->Release();
}

TEST(Swirl, TurnsInsideItsRadiusAndLifts) {
    Swirl swirl;
    swirl.fKind = 0;
    swirl.InitIndexes();
    swirl.InitConst();
    TVector3 outside(5.0f, 0.3f, 0.4f); // exactly on the circle of radius 0.5 about x
    const TVector3 before = outside;
    swirl.SwirlPoint(outside, 1.0f);
    EXPECT_EQ(outside, before);

    TVector3 axis(1.0f, 0.0f, 0.0f);
    swirl.SwirlPoint(axis, 0.5f);
    EXPECT_NEAR(axis.x, 1.0f + 30.0f * 0.0174532924f * 0.1f, 1e-6f) << "lift of the full angle";

    TVector3 p(0.0f, 0.1f, 0.0f);
    swirl.SwirlPoint(p, 1.0f);
    const float turn = std::pow(1.0f - 0.04f, 2.0f) * 60.0f * 0.0174532924f;
    EXPECT_NEAR(p.y, 0.1f * std::cos(turn), 1e-6f);
    EXPECT_NEAR(p.z, 0.1f * std::sin(turn), 1e-6f);

    swirl.fKind = 9; // unknown: the axes stay
    swirl.InitIndexes();
    EXPECT_EQ(swirl.fAxisC, 0);
    swirl.fKind = 5;
    swirl.InitIndexes();
    EXPECT_EQ(swirl.fAxisA, 1);
    EXPECT_EQ(swirl.fAxisC, 2);
    EXPECT_TRUE(swirl.fReverse);
}
