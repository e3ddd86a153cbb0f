// Extreme parameter values: bounded memory and work, cancel honoured within long
// work, and no NaN or infinity in an answer from finite input.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "GasTestSupport.h"
#include "common/GasDensity.h"
#include "frame/QXException.h"
#include "gas/Clouds.h"
#include "gas/RisingSmoke.h"
#include "gas/Smog.h"
#include "refhost/services/RefInterrupter.h"

namespace {

// Answers "stop" from the stopAt-th plain query on (never when 0); counts
// queries and progress reports apart.
class QueryCounter : public RefInterrupter {
public:
    void Start(const char*) override {}
    void End() override {}
    bool WasInterrupted(float percent) override {
        if (percent >= 0.0f) {
            ++fReports;
            return false;
        }
        ++fQueries;
        return fStopAt > 0 && fQueries >= fStopAt;
    }
    int fStopAt = 0, fQueries = 0, fReports = 0;
};

bool Finite(const TQXColorRGBA& c) {
    return std::isfinite(c.R) && std::isfinite(c.G) && std::isfinite(c.B) && std::isfinite(c.A);
}

void Prepare(GasBase* gas) {
    InProcessGasTest::TraceAlongX(gas, TQXColorRGBA(0, 0, 0, 0));
}

} // namespace

class GasHostileInput : public InProcessGasTest {
protected:
    void SetUp() override {
        InProcessGasTest::SetUp();
        fHost->SetInterrupter(&fCounter);
    }
    void TearDown() override {
        fHost->SetInterrupter(nullptr);
        InProcessGasTest::TearDown();
    }
    QueryCounter fCounter;
};

// The failing inputs wrote past a short swirl block: the count grew with the
// horizontal-to-vertical scale ratio until its byte size passed 4 GiB.
TEST_F(GasHostileInput, ExtremeNoiseScaleRatiosBoundTheSwirlsPerGroup) {
    const struct {
        float x, y, z;
        uint32_t swirls;
    } cases[] = {
        {1e10f, 100.0f, 100.0f, uint32_t(kMaxSwirlsPerGroup) + 2},
        {100.0f, 1e10f, 100.0f, 2 + uint32_t(kMaxSwirlsPerGroup)},
        {100.0f, 100.0f, 1e-6f, 2 * uint32_t(kMaxSwirlsPerGroup)},
        {1e8f, 1e8f, 100.0f, 2 * uint32_t(kMaxSwirlsPerGroup)},
        // Below the bound the count is the group's own: trunc((2r + 2H) / 1.75r).
        {100000.0f, 100.0f, 100.0f,
         uint32_t(TruncToInt32((2.0f * 0.0025f + 2.0f * 2.5f) / (1.75f * 0.0025f))) + 2},
    };
    for (const auto& c : cases) {
        RisingSmoke* s = Make<RisingSmoke>();
        s->fData.fNoiseScaleX = c.x;
        s->fData.fNoiseScaleY = c.y;
        s->fData.fNoiseScaleZ = c.z;
        s->ExtensionDataChanged();
        Prepare(s);
        EXPECT_EQ(s->fSwirls.GetElemCount(), c.swirls) << c.x << " " << c.y << " " << c.z;
        EXPECT_TRUE(Finite(TraceAlongX(s, TQXColorRGBA(0.2f, 0.4f, 0.8f, 1.0f))));
        s->Release();
    }
}

// fDensity 3e38 made the density factor infinite: 0 × ∞ gave NaN colours and a
// NaN light grid.
TEST_F(GasHostileInput, HugeDensityGivesFiniteColoursAndLightGrid) {
    for (const uint32_t mode : {QXFourCC("Opt0"), QXFourCC("Opt1")}) {
        for (const float density : {3e38f, -3e38f, 1.7e38f, -1000.0f, 1e30f}) {
            for (const float transparency : {1.0f, 0.0f}) {
                Smog* smog = Make<Smog>();
                smog->fData.fDensity = density;
                smog->fData.fTransparency = transparency; // 0: no absorption at all
                smog->fData.fShadingMode = mode;
                smog->ExtensionDataChanged();
                for (float y : {0.0f, 0.5f, 1.9f}) {
                    const TQXColorRGBA c =
                        TraceAlongX(smog, TQXColorRGBA(0.2f, 0.4f, 0.8f, 1.0f), y);
                    EXPECT_TRUE(Finite(c))
                        << density << " transparency " << transparency << " y " << y;
                }
                int notFinite = 0;
                for (const Plane& plane : smog->fShadowGrid)
                    for (const Line& line : plane.fLines)
                        for (float v : line.fValues)
                            notFinite += std::isfinite(v) ? 0 : 1;
                EXPECT_EQ(notFinite, 0) << density;
                smog->Release();
            }
        }
    }
}

// fQuality 1e6 made one plane of the light grid take minutes while cancel was
// asked only between planes.
TEST_F(GasHostileInput, LightGridHonoursCancelWithinAPlane) {
    Smog* smog = Make<Smog>();
    smog->fData.fShadingMode = QXFourCC("Opt1");
    smog->fData.fQuality = 1e6f;
    smog->ExtensionDataChanged();
    fCounter.fStopAt = 3;
    int32_t code = 0;
    try {
        Prepare(smog);
    } catch (const TQXException& error) {
        code = error.fErrorCode;
    }
    EXPECT_EQ(code, QX_E_USERABORT);
    EXPECT_EQ(fCounter.fReports, 0) << "stopped inside the first plane";
    EXPECT_EQ(fCounter.fQueries, 3);

    // Ordinary quality: a query per point, and the grid as before.
    fCounter = QueryCounter();
    smog->fData.fQuality = 0.2f;
    smog->ExtensionDataChanged();
    Prepare(smog);
    EXPECT_EQ(fCounter.fQueries, 10 * 10 * 10 + 10);
    smog->Release();
}

TEST_F(GasHostileInput, LongSegmentsHonourCancelAndCubeSegmentsNeverAsk) {
    Smog* smog = Make<Smog>();
    smog->fData.fQuality = 1e6f; // the shortest step, 2^-14 of the cube's half edge
    smog->fData.fJitter = 0.0f;
    smog->ExtensionDataChanged();

    // The longest path through the cube at the shortest step: no query.
    const float size = smog->fData.fSize;
    TQXColorRGBA c(0, 0, 0, 0);
    EXPECT_EQ(smog->GetVolumeAttenuation(TVector3(-size, -size, -size), TVector3(size, size, size),
                                         c, nullptr, 0, 0),
              QX_S_OK);
    EXPECT_EQ(fCounter.fQueries, 0);

    // A segment two thousand cube edges long (65 million steps) stops at the
    // first poll.
    fCounter.fStopAt = 1;
    int32_t code = 0;
    try {
        c = TQXColorRGBA(0, 0, 0, 0);
        smog->GetVolumeAttenuation(TVector3(-2000.0f * size, 3 * size, 0),
                                   TVector3(2000.0f * size, 3 * size, 0), c, nullptr, 0, 0);
    } catch (const TQXException& error) {
        code = error.fErrorCode;
    }
    EXPECT_EQ(code, QX_E_USERABORT);
    EXPECT_EQ(fCounter.fQueries, 1);

    // The lock was left: the next ray is answered.
    fCounter.fStopAt = 0;
    EXPECT_TRUE(Finite(TraceAlongX(smog, TQXColorRGBA(0, 0, 0, 0))));
    smog->Release();
}

// fSphereCount 2147483647 ran the sphere set-up for tens of seconds without asking
// about a cancel, and its loop counter overflowed at the last count.
TEST_F(GasHostileInput, HugeSphereCountStopsWithinASecondOfACancel) {
    for (const int32_t count : {std::numeric_limits<int32_t>::max(), int32_t(1) << 30}) {
        Clouds* clouds = Make<Clouds>();
        clouds->fSphereCount = count;
        clouds->ExtensionDataChanged();
        fCounter = QueryCounter();
        fCounter.fStopAt = 1;
        const auto start = std::chrono::steady_clock::now();
        int32_t code = 0;
        try {
            Prepare(clouds);
        } catch (const TQXException& error) {
            code = error.fErrorCode;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(code, QX_E_USERABORT) << count;
        EXPECT_LT(seconds, 1.0) << count;

        // An ordinary count afterwards prepares as usual, without asking.
        fCounter = QueryCounter();
        clouds->fSphereCount = 12;
        clouds->ExtensionDataChanged();
        EXPECT_TRUE(Finite(TraceAlongX(clouds, TQXColorRGBA(0.2f, 0.4f, 0.8f, 1.0f))));
        EXPECT_EQ(clouds->fSpheres.GetElemCount(), 12u);
        clouds->Release();
    }
}
