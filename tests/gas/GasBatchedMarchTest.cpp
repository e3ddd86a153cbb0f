// The march and the light grid take the densities of consecutive samples together;
// every ray must give, bit for bit, what one sample at a time gives: each primitive,
// every noise source, the clouds' three modes, ramp-off shaping, colour from the
// ramp value, self-shadowing, jitter, a modifier, and gas thick enough to stop early.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "GasTestSupport.h"
#include "gas/Clouds.h"
#include "gas/Fire.h"
#include "gas/RisingSmoke.h"
#include "gas/Smog.h"
#include "modifiers/NoiseModifier.h"

namespace {

// A named change of parameters to try on a gas. The name is more than a label: ExpectSameColours
// looks for "thick" in it and then demands at least one nearly opaque ray.
struct Setting {
    const char* fName;
    std::function<void(GasBase&)> fApply;
    bool fModifier = false;
};

class BatchedMarch : public InProcessGasTest {
protected:
    // Rays through the cube in many directions, some grazing, some from inside.
    static std::vector<Ray3D> Rays(float size) {
        std::vector<Ray3D> rays;
        // The fixed seed makes every call return the same 24 rays, so index i means the same ray
        // in both traces that are compared.
        uint32_t s = 7u;
        auto next = [&s]() {
            // Unsigned arithmetic wraps modulo 2^32. The shift leaves 24 bits, which a float holds
            // exactly, so the result covers -1 up to, but not including, 1.
            s = s * 1664525u + 1013904223u;
            return static_cast<float>(s >> 8) / 16777216.0f * 2.0f - 1.0f;
        };
        for (int i = 0; i < 24; ++i) {
            Ray3D ray;
            ray.fOrigin = TVector3(next() * size * 0.9f, next() * size * 0.9f, -3.0f * size);
            ray.fDirection = TVector3(next() * 0.4f, next() * 0.4f, 1.0f);
            ray.fDirection.Normalize(ray.fDirection);
            rays.push_back(ray);
        }
        return rays;
    }

    // Each ray's colour, the march batched or one sample at a time; the light grid
    // is rebuilt first, the same way.
    static std::vector<TQXColorRGBA> Trace(GasBase& gas, bool batched,
                                           GasBase::DensityBatch batch) {
        // A null fDensityBatch selects the march of one sample at a time. The switch has to come
        // before ExtensionDataChanged, so that the light grid is refilled along the same path as
        // the rays; a grid left from the previous trace would hide a difference in its own batched
        // fill.
        gas.fDensityBatch = batched ? batch : nullptr;
        gas.ExtensionDataChanged();
        std::vector<TQXColorRGBA> colours;
        const float size = gas.fData.fSize;
        for (const Ray3D& ray : Rays(size)) {
            // Every ray starts from its own copy of this colour, so no result depends on the ray
            // before it. TraceRay changes it in place.
            TQXColorRGBA colour(0.1f, 0.2f, 0.3f, 0.5f);
            // The interval scales with the gas: a ray straight along z starts at -3 sizes, so it
            // is marched from z = -1.5 sizes to z = +1.5 sizes.
            const double tIn = 1.5 * size, tOut = 4.5 * size;
            EXPECT_EQ(
                gas.TraceRay(ray, ray, tIn, tOut, colour, nullptr, nullptr, nullptr, 0, 0, 0, 0),
                QX_S_OK);
            colours.push_back(colour);
        }
        return colours;
    }

    // Each setting gets a newly made Shape, so nothing set for one carries over to the next. Both
    // marches run on that same object, which leaves the batch function as the only difference
    // between them.
    template <class Shape> void ExpectSameColours(const std::vector<Setting>& settings) {
        for (const Setting& setting : settings) {
            Shape* gas = Make<Shape>();
            // The function is kept here because Trace overwrites the member with null for the
            // one-sample march; the batched trace puts this copy back.
            const GasBase::DensityBatch batch = gas->fDensityBatch;
            ASSERT_NE(batch, nullptr);
            Trace(*gas, false, batch); // the modifier list is read: a modifier then joins it
            if (setting.fModifier) {
                NoiseModifier* modifier = new NoiseModifier;
                gas->fModifiers.AddElem(modifier);
                modifier->Release();
            }
            // Applied after the warm-up trace. The new values take effect because the next Trace
            // calls ExtensionDataChanged before its first ray.
            setting.fApply(*gas);
            const std::vector<TQXColorRGBA> one = Trace(*gas, false, batch);
            const std::vector<TQXColorRGBA> four = Trace(*gas, true, batch);
            int opaque = 0;
            for (size_t i = 0; i < one.size(); ++i) {
                // Counts rays of the one-sample march whose alpha reached 0.99. The batched march
                // needs no count of its own, as its alpha is compared bit for bit below.
                opaque += one[i].A >= 0.99f;
                // Comparing bit patterns is stricter than comparing floats: 0 and -0 differ here,
                // and a NaN matches only the same NaN.
                EXPECT_EQ(Bits(one[i].R), Bits(four[i].R)) << setting.fName << " ray " << i;
                EXPECT_EQ(Bits(one[i].G), Bits(four[i].G)) << setting.fName << " ray " << i;
                EXPECT_EQ(Bits(one[i].B), Bits(four[i].B)) << setting.fName << " ray " << i;
                EXPECT_EQ(Bits(one[i].A), Bits(four[i].A)) << setting.fName << " ray " << i;
            }
            if (std::string(setting.fName).find("thick") != std::string::npos) {
                // Without an opaque ray the comparison would still pass, but would say nothing
                // about where a batch is cut off by an early stop.
                EXPECT_GT(opaque, 0) << setting.fName << ": no ray stopped early";
            }
            gas->Release();
        }
    }

    // Settings every primitive is tried with.
    static std::vector<Setting> Common() {
        // Each entry sets only the fields it is about and leaves the others at the defaults of the
        // new gas. The lambdas touch GasBase members alone, so the list fits every shape.
        return {
            {"defaults", [](GasBase&) {}},
            {"plasma, coarse, shaded by its own light",
             [](GasBase& g) {
                 g.fData.fDensitySource = 1;
                 g.fData.fQuality = 0.3f;
                 g.fData.fShadingMode = QXFourCC("Opt1");
             }},
            {"turbulence, fine, no jitter",
             [](GasBase& g) {
                 g.fData.fDensitySource = 2;
                 g.fData.fQuality = 1.3f;
                 g.fData.fJitter = 0.0f;
             }},
            {"ridged, colour from density and ramp",
             [](GasBase& g) {
                 g.fData.fDensitySource = 3;
                 g.fData.fColorBlend = 0.7f;
             }},
            {"sum, sphere ramp-off and face fades, colour from the ramp",
             [](GasBase& g) {
                 g.fData.fDensitySource = 4;
                 g.fData.fDensityRampFlags = 1 | 2 | 1024 | 16384;
                 g.fData.fColorBlend = 1.0f;
             }},
            {"thick: stops early",
             [](GasBase& g) {
                 g.fData.fDensity = 400.0f;
                 g.fData.fTransparency = 0.05f;
             }},
            {"noise modifier", [](GasBase& g) { g.fData.fDensitySource = 4; }, true},
            {"noise rotated, stretched and offset",
             [](GasBase& g) {
                 // Three unequal angles and two unequal scales mix the axes, so swapped
                 // coordinates or lanes change the colours.
                 // NoisePointsOfABatchAreTheOnePointProducts uses the same values to check the
                 // points themselves.
                 g.fData.fNoiseRotationX = 23.0f;
                 g.fData.fNoiseRotationY = -71.0f;
                 g.fData.fNoiseRotationZ = 140.0f;
                 g.fData.fNoiseScale = 70.0f;
                 g.fData.fNoiseScaleY = 180.0f;
                 g.fData.fNoiseOffsetX = 0.37f;
                 g.fData.fNoiseOffsetY = -1.9f;
                 g.fData.fNoiseOffsetZ = 12.5f;
             }},
        };
    }
};

} // namespace

TEST_F(BatchedMarch, SmogGivesTheColoursOfOneSampleAtATime) {
    ExpectSameColours<Smog>(Common());
}

TEST_F(BatchedMarch, FireGivesTheColoursOfOneSampleAtATime) {
    std::vector<Setting> settings = Common();
    // The cast holds only because this list goes to ExpectSameColours<Fire>; a setting that casts
    // must not move into Common. The same goes for the settings added for RisingSmoke and Clouds.
    settings.push_back(
        {"stretched flame", [](GasBase& g) { static_cast<Fire&>(g).fFlameStretch = 7.5f; }});
    ExpectSameColours<Fire>(settings);
}

TEST_F(BatchedMarch, RisingSmokeGivesTheColoursOfOneSampleAtATime) {
    std::vector<Setting> settings = Common();
    settings.push_back({"narrow hard column", [](GasBase& g) {
                            static_cast<RisingSmoke&>(g).fBaseWidth = 0.05f;
                            static_cast<RisingSmoke&>(g).fEdgeSoftness = 0.1f;
                        }});
    ExpectSameColours<RisingSmoke>(settings);
}

TEST_F(BatchedMarch, CloudsGiveTheColoursOfOneSampleAtATimeInEveryMode) {
    std::vector<Setting> settings = Common();
    const struct {
        const char* fName;
        int32_t fMode;
    } modes[] = {
        {"Opt1", QXFourCC("Opt1")}, {"Opt2", QXFourCC("Opt2")}, {"Opt3", QXFourCC("Opt3")}};
    for (const auto& mode : modes)
        settings.push_back({mode.fName, [mode = mode.fMode](GasBase& g) {
                                // The mode is captured by value, since the lambda runs inside
                                // ExpectSameColours, after this loop and its variable are gone.
                                Clouds& c = static_cast<Clouds&>(g);
                                c.fCloudMode = mode;
                                c.fSphereCount = 6;
                                c.fBlend = 0.3f;
                            }});
    ExpectSameColours<Clouds>(settings);
}

// A batch's noise points come from the rotation-and-scale matrix a coordinate
// per lane: each must be the one-point product and difference bit for bit, in
// the same order, for a transform with every entry in play.
TEST_F(BatchedMarch, NoisePointsOfABatchAreTheOnePointProducts) {
    Smog* smog = Make<Smog>();
    smog->fData.fNoiseRotationX = 23.0f;
    smog->fData.fNoiseRotationY = -71.0f;
    smog->fData.fNoiseRotationZ = 140.0f;
    smog->fData.fNoiseScale = 70.0f;
    smog->fData.fNoiseScaleY = 180.0f;
    smog->fData.fNoiseOffsetX = 0.37f;
    smog->fData.fNoiseOffsetY = -1.9f;
    smog->fData.fNoiseOffsetZ = 12.5f;
    smog->ExtensionDataChanged();
    TraceAlongX(smog, TQXColorRGBA(0, 0, 0, 0)); // prepares the transform
    uint32_t s = 3u;
    const auto next = [&s]() {
        s = s * 1664525u + 1013904223u;
        // The factors 2.2 and 1.1 stretch the range to about -1.1 to 1.1, so some points lie just
        // beyond 1 on either side.
        return static_cast<float>(s >> 8) / 16777216.0f * 2.2f - 1.1f;
    };
    for (int batch = 0; batch < 2000; ++batch) {
        TVector3 q[kDensityBatch], n[kDensityBatch];
        for (TVector3& p : q)
            p = TVector3(next(), next(), next());
        smog->NoisePoints(q, n);
        for (int i = 0; i < kDensityBatch; ++i) {
            // Each lane is checked against the point with its own index, so right values in the
            // wrong lane fail too.
            const TVector3 one = smog->NoisePoint(q[i]);
            for (int axis = 0; axis < 3; ++axis)
                ASSERT_EQ(Bits(n[i][axis]), Bits(one[axis])) << "batch " << batch << " lane " << i;
        }
    }
    smog->Release();
}
