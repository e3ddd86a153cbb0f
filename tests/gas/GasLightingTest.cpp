// Self-shadowing: light records, the light grid, its rebuild and its lookup.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "GasTestSupport.h"
#include "frame/QXCriticalSection.h"
#include "frame/QXException.h"
#include "gas/Smog.h"
#include "modifiers/NoiseModifier.h"
#include "refhost/services/RefInterrupter.h"

namespace {

// Counts progress displays and asks for an abort after a number of advances.
class CountingInterrupter : public RefInterrupter {
public:
    void Start(const char*) override { ++fStarts; }
    void End() override { ++fEnds; }
    bool WasInterrupted(float percent) override {
        if (percent >= 0.0f) ++fAdvances;
        return fAbortAfter > 0 && fAdvances >= fAbortAfter;
    }
    int fStarts = 0, fEnds = 0, fAdvances = 0, fAbortAfter = 0;
};

const TQXColorRGBA kWhite(1, 1, 1, 1);

} // namespace

class GasLighting : public InProcessSmogTest {
protected:
    void SetUp() override {
        InProcessSmogTest::SetUp();
        fHost->SetInterrupter(&fCounter);
    }
    void TearDown() override {
        fHost->SetInterrupter(nullptr);
        InProcessSmogTest::TearDown();
    }
    void Ray() { Prepare(); }
    // Every cell of the light grid, z then y then x.
    std::vector<float> Grid() {
        std::vector<float> cells;
        const uint32_t n = static_cast<uint32_t>(fSmog->fShadowGridSize);
        for (uint32_t z = 0; z < n; ++z)
            for (uint32_t y = 0; y < n; ++y)
                for (uint32_t x = 0; x < n; ++x)
                    cells.push_back(Cell(x, y, z));
        return cells;
    }
    float Cell(uint32_t x, uint32_t y, uint32_t z) {
        return fSmog->fShadowGrid[z].fLines[y].fValues[x];
    }
    void UseSceneLights(bool emptyGas) {
        fSmog->fData.fShadingMode = QXFourCC("Opt2");
        if (emptyGas) fSmog->fData.fDensity = 0.0f;
        fSmog->ExtensionDataChanged();
    }

    CountingInterrupter fCounter;
};

TEST_F(GasLighting, OwnLightFromAboveLightsTheTopFaceFully) {
    fSmog->fData.fShadingMode = QXFourCC("Opt1");
    fSmog->ExtensionDataChanged();
    Ray();
    ASSERT_EQ(fSmog->fShadowGridSize, 10.0f);
    float darkest = 1.0f;
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 10; ++x) {
            EXPECT_FLOAT_EQ(Cell(x, y, 9), 1.0f);
            darkest = std::min(darkest, Cell(x, y, 0));
        }
    EXPECT_LT(darkest, 0.9f) << "the bottom lies in the gas's shadow";
    EXPECT_EQ(fCounter.fStarts, 1);
    EXPECT_EQ(fCounter.fEnds, 1);
    EXPECT_EQ(fCounter.fAdvances, 10) << "one advance per plane";
    EXPECT_EQ(fHost->GetOpenProgressCount(), 0);
}

TEST_F(GasLighting, TwoWhiteLightsAddInEmptyGas) {
    fScene->AddDistantLight("a", TVector3(-0.4f, 0.3f, -1.0f), kWhite);
    fScene->AddDistantLight("b", TVector3(0.7f, -0.2f, 0.3f), kWhite);
    UseSceneLights(true);
    Ray();
    ASSERT_EQ(fSmog->fLights.GetElemCount(), 2u);
    for (uint32_t i = 0; i < 10; i += 3)
        EXPECT_FLOAT_EQ(Cell(i, 9 - i, i / 2), 2.0f);
    EXPECT_FLOAT_EQ(fSmog->InterpolateIntensity(TVector3(0.1f, -0.3f, 0.8f)), 2.0f);
}

TEST_F(GasLighting, SceneLightsAreReducedToDirectionAndColourAtTheOrigin) {
    fScene->AddDistantLight("sun", TVector3(0, 0, -2), TQXColorRGBA(1, 0.5f, 0.25f, 1));
    fScene->AddPointLight("lamp", TVector3(0, 3, 4), kWhite);
    fScene->AddDistantLight("other", TVector3(1, 0, 0), kWhite, /*kind*/ 7);
    FillInLightInfoArray(fSmog->fLights);
    ASSERT_EQ(fSmog->fLights.GetElemCount(), 2u) << "kinds other than 1 are skipped";
    EXPECT_EQ(fSmog->fLights[0].fDirection, TVector3(0, 0, -1));
    EXPECT_EQ(fSmog->fLights[0].fColor.G, 0.5f);
    EXPECT_NEAR(fSmog->fLights[1].fDirection.y, -0.6f, 1e-6f);
    EXPECT_NEAR(fSmog->fLights[1].fDirection.z, -0.8f, 1e-6f);
}

TEST_F(GasLighting, ChangedLightsRebuildTheGridOnTheNextRay) {
    RefLight* light = fScene->AddDistantLight("sun", TVector3(0, 0, -1), kWhite);
    UseSceneLights(true);
    Ray();
    EXPECT_EQ(fCounter.fStarts, 1);
    Ray();
    EXPECT_EQ(fCounter.fStarts, 1) << "unchanged lights: no rebuild";

    light->SetColor(TQXColorRGBA(0.5f, 1, 1, 1)); // the red channel alone
    Ray();
    EXPECT_EQ(fCounter.fStarts, 2);
    EXPECT_FLOAT_EQ(Cell(3, 3, 3), 0.05f + 0.6f + 0.3f);

    fScene->AddDistantLight("ignored", TVector3(1, 0, 0), kWhite, /*kind*/ 2);
    Ray();
    EXPECT_EQ(fCounter.fStarts, 2) << "a light of another kind changes nothing";

    light->SetVector(TVector3(0, 1, -1));
    Ray();
    EXPECT_EQ(fCounter.fStarts, 3);

    fScene->RemoveLight(0);
    Ray();
    EXPECT_EQ(fCounter.fStarts, 4) << "a light of kind 1 is gone";
    EXPECT_EQ(fSmog->fLights.GetElemCount(), 0u);
    EXPECT_FLOAT_EQ(Cell(1, 2, 3), 0.0f);
}

TEST_F(GasLighting, LookupIsTrilinearAndStaysInsideTheGrid) {
    fSmog->fData.fShadingMode = QXFourCC("Opt1");
    fSmog->ExtensionDataChanged();
    Ray();
    // A linear field is reproduced exactly by trilinear interpolation.
    for (uint32_t z = 0; z < 10; ++z)
        for (uint32_t y = 0; y < 10; ++y)
            for (uint32_t x = 0; x < 10; ++x)
                fSmog->fShadowGrid[z].fLines[y].fValues[x] = x + 10.0f * y + 100.0f * z;
    EXPECT_EQ(fSmog->InterpolateIntensity(TVector3(-1, -1, -1)), 0.0f);
    EXPECT_EQ(fSmog->InterpolateIntensity(TVector3(-3, -2, -9)), 0.0f) << "clamped below";
    // At +1 each axis reads at u = 0.99, between the last two points.
    EXPECT_NEAR(fSmog->InterpolateIntensity(TVector3(1, 1, 1)), 8.91f * 111.0f, 1e-2f);
    EXPECT_NEAR(fSmog->InterpolateIntensity(TVector3(5, 1, 1)), 8.91f * 111.0f, 1e-2f);
    EXPECT_NEAR(fSmog->InterpolateIntensity(TVector3(0, 0, 0)), 4.5f * 111.0f, 1e-3f);
}

TEST_F(GasLighting, AGridBuildAbortedByTheUserIsBuiltWholeOnTheNextRay) {
    // A live preview abandons renders as the user edits: the next ray must not read
    // a part-built grid nor go without self-shadowing.
    RefLight* light = fScene->AddDistantLight("sun", TVector3(0.3f, 0.2f, -1), kWhite);
    const TQXColorRGBA dim(0.5f, 0.25f, 1, 1);
    struct Case {
        int32_t fMode;
        bool fEdited; // aborted in the preparation after an edit, else in a light's rebuild
    };
    for (const Case& entry : {Case{QXFourCC("Opt1"), true}, Case{QXFourCC("Opt2"), true},
                              Case{QXFourCC("Opt2"), false}}) {
        SCOPED_TRACE(std::to_string(entry.fMode) + (entry.fEdited ? " edited" : " light changed"));
        fSmog->fData.fShadingMode = entry.fMode;
        light->SetColor(dim);
        fSmog->ExtensionDataChanged();
        fCounter.fAbortAfter = 0;
        Ray();
        const std::vector<float> complete = Grid();
        ASSERT_TRUE(fSmog->fShadingOn);

        if (entry.fEdited) {
            fSmog->ExtensionDataChanged();
        } else {
            light->SetColor(kWhite);
            Ray();
            light->SetColor(dim);
        }
        fCounter.fAdvances = 0;
        fCounter.fAbortAfter = 3;
        EXPECT_THROW(Ray(), TQXException);
        fCounter.fAbortAfter = 0;
        Ray();
        EXPECT_TRUE(fSmog->fShadingOn);
        EXPECT_EQ(Grid(), complete);
    }
}

TEST_F(GasLighting, UserAbortReachesTheCallerAndLeavesTheLockFree) {
    fSmog->fData.fShadingMode = QXFourCC("Opt1");
    fSmog->ExtensionDataChanged();
    fCounter.fAbortAfter = 3;
    try {
        Ray();
        FAIL() << "no exception";
    } catch (const TQXException& e) {
        EXPECT_EQ(e.fErrorCode, QX_E_USERABORT);
    }
    EXPECT_EQ(fCounter.fEnds, 1) << "the progress display ended";
    EXPECT_EQ(fHost->GetOpenProgressCount(), 0);
    EXPECT_EQ(fHost->GetResourceDepth(), 0);
    EXPECT_FALSE(fSmog->fShadingOn);

    // Another thread can take the lock and render.
    fCounter.fAbortAfter = 0;
    std::atomic<bool> done{false};
    std::thread other([&] {
        fSmog->fNeedsPreProcess = true;
        Ray();
        done = true;
    });
    other.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(fSmog->fShadingOn);
}

// The grid is built on as many threads as the host allows: every cell has the
// bits one thread gives, with the scene's lights and with the primitive's own.
TEST_F(GasLighting, GridIsTheSameOnOneAndOnSeveralThreads) {
    // A noise modifier whose derived values wait for their lazy recomputation
    // each time the grid is rebuilt: the threads must not race on it.
    Ray(); // the (empty) modifier list is read; the modifier joins the live list
    NoiseModifier* modifier = new NoiseModifier;
    fSmog->fModifiers.AddElem(modifier);
    modifier->Release();
    fScene->AddDistantLight("sun", TVector3(-0.4f, 0.3f, -1.0f), TQXColorRGBA(1, 0.9f, 0.8f, 1));
    fScene->AddDistantLight("sky", TVector3(0.5f, -0.2f, 0.4f), TQXColorRGBA(0.2f, 0.3f, 0.5f, 1));
    for (const int32_t mode : {QXFourCC("Opt1"), QXFourCC("Opt2")}) {
        std::vector<float> single;
        for (int32_t processors : {1, 2, 3, 7}) {
            fHost->SetProcessorCount(processors);
            InitSMP(true);
            fSmog->fData.fShadingMode = mode;
            fSmog->fData.fQuality = 0.31f; // N = 15: more rows than threads, not a multiple
            fSmog->fData.fDensity = 2.5f;
            fSmog->ExtensionDataChanged();
            Ray();
            ASSERT_TRUE(fSmog->fGridComplete);
            const std::vector<float> cells = Grid();
            if (single.empty()) {
                single = cells;
                continue;
            }
            ASSERT_EQ(cells.size(), single.size());
            EXPECT_EQ(std::memcmp(cells.data(), single.data(), cells.size() * sizeof(float)), 0)
                << "mode " << mode << " on " << processors << " processors";
        }
    }
}

// A cancel while several threads build the grid stops them all: the caller gets
// the abort, the progress display ends and another ray can build the grid.
TEST_F(GasLighting, CancelStopsEveryGridThread) {
    fHost->SetProcessorCount(4);
    InitSMP(true);
    class CancelAfterQueries : public RefInterrupter {
    public:
        void Start(const char*) override {}
        void End() override {}
        bool WasInterrupted(float percent) override {
            if (percent >= 0.0f) return false;
            return ++fQueries > 200;
        }
        std::atomic<int> fQueries{0};
    } canceller;
    fHost->SetInterrupter(&canceller);
    fSmog->fData.fShadingMode = QXFourCC("Opt1");
    fSmog->fData.fQuality = 0.6f;
    fSmog->ExtensionDataChanged();
    try {
        Ray();
        FAIL() << "no exception";
    } catch (const TQXException& e) {
        EXPECT_EQ(e.fErrorCode, QX_E_USERABORT);
    }
    // Each thread stops at its next point: the whole grid (30³ points) was not built.
    EXPECT_LT(canceller.fQueries.load(), 30 * 30 * 30);
    EXPECT_EQ(fHost->GetOpenProgressCount(), 0);
    EXPECT_EQ(fHost->GetResourceDepth(), 0);
    EXPECT_FALSE(fSmog->fShadingOn);

    fHost->SetInterrupter(&fCounter);
    fSmog->fNeedsPreProcess = true;
    Ray();
    EXPECT_TRUE(fSmog->fShadingOn);
}
