// The renderer of gasrender in process, with the modules loaded as a host loads
// them: coverage alpha, sub-pixel samples and thread counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Plugins.h"
#include "Renderer.h"
#include "refhost/RefHost.h"
#include "refhost/RefScene.h"
#include "refhost/RefSceneLoader.h"

namespace {

// Two dense gases one behind the other along the view (+y), seen by an
// orthographic camera, so every pixel's ray is parallel to y. fTransparency 3
// makes the modules' own alpha exceed 1 inside the smog.
std::string TwoGasScene(const char* background) {
    return std::string(R"json({
  "image": { "width": 24, "height": 16, "background": )json") +
           background + R"json( },
  "camera": { "type": "orthographic", "position": [0, -30, 0], "target": [0, 0, 0],
              "up": [0, 0, 1], "height": 10 },
  "lights": [ { "name": "sun", "type": "distant", "direction": [-0.4, 0.3, -1], "color": [1, 1, 1] } ],
  "objects": [
    { "name": "front", "class": "Clouds", "position": [0, -5, 0],
      "params": { "fSphereCount": 6, "fDensity": 2.0, "fSphereStrength": 3.0 } },
    { "name": "back", "class": "Smog", "position": [1, 5, 0],
      "params": { "fDensity": 6.0, "fTransparency": 3.0, "fDensityRampFlags": 3 } }
  ]
})json";
}

class Renderer : public ::testing::Test {
protected:
    void SetUp() override {
        LoadPlugins(fHost, fPlugins);
        ASSERT_TRUE(fPlugins.fGas.IsLoaded());
    }
    std::unique_ptr<RefLoadedScene> Load(const std::string& json) {
        std::unique_ptr<RefLoadedScene> scene =
            RefLoadScene(RefParseJson(json, "scene"), fHost, fPlugins.Get());
        PrepareObjects(*scene);
        return scene;
    }
    std::vector<float> Render(const RefLoadedScene& scene, int32_t threads, int32_t samples) {
        RenderSettings settings;
        settings.fWidth = scene.fWidth;
        settings.fHeight = scene.fHeight;
        settings.fThreads = threads;
        settings.fSamples = samples;
        return RenderImage(scene, settings, nullptr);
    }

    RefHost fHost;
    LoadedPlugins fPlugins;
};

// Transmittance of one object along a ray parallel to y at (x, z), measured on its
// own: the change of the result's alpha when the alpha from behind goes 0 → 1.
double Transmittance(const RefSceneObject& object, const TVector3& centre, float size, double x,
                     double z) {
    Ray3D local;
    local.fOrigin = TVector3(static_cast<float>(x - centre.x), -30.0f - centre.y,
                             static_cast<float>(z - centre.z));
    local.fDirection = TVector3(0.0f, 1.0f, 0.0f);
    if (std::fabs(local.fOrigin.x) >= size || std::fabs(local.fOrigin.z) >= size) return 1.0;
    const double tIn = -size - local.fOrigin.y;
    const double tOut = size - local.fOrigin.y;
    TQXColorRGBA one(0.3f, 0.3f, 0.3f, 1.0f), zero(0.3f, 0.3f, 0.3f, 0.0f);
    object.fVolume->TraceRay(local, local, tIn, tOut, one, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    object.fVolume->TraceRay(local, local, tIn, tOut, zero, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    return static_cast<double>(one.A) - zero.A;
}

} // namespace

TEST_F(Renderer, OpaqueBackgroundGivesAlphaExactlyOneEverywhere) {
    std::unique_ptr<RefLoadedScene> scene = Load(TwoGasScene("[0.2, 0.3, 0.6, 1.0]"));
    const std::vector<float> pixels = Render(*scene, 2, 1);
    for (size_t i = 3; i < pixels.size(); i += 4)
        ASSERT_EQ(pixels[i], 1.0f) << "pixel " << i / 4;
}

TEST_F(Renderer, TransparentBackgroundAlphaIsOneMinusTheTransmittanceOfTheRay) {
    std::unique_ptr<RefLoadedScene> scene = Load(TwoGasScene("[0.2, 0.3, 0.6, 0.0]"));
    const std::vector<float> pixels = Render(*scene, 2, 1);
    const RefSceneObject& front = *scene->FindObject("front");
    const RefSceneObject& back = *scene->FindObject("back");
    const int32_t width = scene->fWidth, height = scene->fHeight;
    int partly = 0, covered = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // The pixel centre of an orthographic view 10 high, centred on the origin.
            const double wx = (x + 0.5 - width / 2.0) * (10.0 / height);
            const double wz = (height / 2.0 - (y + 0.5)) * (10.0 / height);
            const double T = Transmittance(front, TVector3(0, -5, 0), 4.0f, wx, wz) *
                             Transmittance(back, TVector3(1, 5, 0), 4.0f, wx, wz);
            const float alpha = pixels[4 * (size_t(y) * width + x) + 3];
            EXPECT_GE(alpha, 0.0f);
            EXPECT_LE(alpha, 1.0f);
            EXPECT_NEAR(alpha, 1.0 - T, 1e-5) << "pixel " << x << " " << y;
            partly += alpha > 0.05f && alpha < 0.95f;
            covered += alpha >= 0.95f;
        }
    }
    EXPECT_GT(partly, 0) << "the scene has soft edges";
    EXPECT_GT(covered, 0) << "and dense parts";
}

TEST_F(Renderer, PremultipliedColourOverATransparentBackgroundComesFromTheGasAlone) {
    // Where nothing is crossed, colour and alpha are 0; the background's colour does
    // not leak into a transparent image.
    std::unique_ptr<RefLoadedScene> scene = Load(TwoGasScene("[0.9, 0.9, 0.9, 0.0]"));
    const std::vector<float> pixels = Render(*scene, 1, 1);
    EXPECT_EQ(pixels[0], 0.0f);
    EXPECT_EQ(pixels[3], 0.0f);
}

TEST_F(Renderer, ConcurrentSamplesGiveTheSameImageForAnyThreadCount) {
    std::unique_ptr<RefLoadedScene> scene = Load(TwoGasScene("[0.2, 0.3, 0.6, 0.5]"));
    const std::vector<float> one = Render(*scene, 1, 4);
    for (int32_t threads : {2, 3}) {
        const std::vector<float> many = Render(*scene, threads, 4);
        ASSERT_EQ(one.size(), many.size());
        EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(float)), 0)
            << threads << " threads";
    }
    const std::vector<float> centres = Render(*scene, 2, 1);
    EXPECT_NE(std::memcmp(one.data(), centres.data(), one.size() * sizeof(float)), 0)
        << "four samples are not the pixel centre";
}

TEST(SubpixelPosition, OneSampleIsThePixelCentre) {
    double px = 0, py = 0;
    SubpixelPosition(7, 3, 0, 1, px, py);
    EXPECT_EQ(px, 7.5);
    EXPECT_EQ(py, 3.5);
}

TEST(SubpixelPosition, EachStratumOfThePixelHoldsOneSample) {
    for (int32_t n : {2, 3, 4, 5, 8, 9, 16}) {
        int32_t side = 1;
        while ((side + 1) * (side + 1) <= n)
            ++side;
        const bool grid = side * side == n;
        const int32_t columns = grid ? side : n, rows = grid ? side : n;
        std::set<int32_t> rowsSeen, columnsSeen, cellsSeen;
        for (int32_t s = 0; s < n; ++s) {
            double px = 0, py = 0;
            SubpixelPosition(11, 4, s, n, px, py);
            ASSERT_GE(px, 11.0);
            ASSERT_LT(px, 12.0);
            ASSERT_GE(py, 4.0);
            ASSERT_LT(py, 5.0);
            const int32_t column = static_cast<int32_t>((px - 11.0) * columns);
            const int32_t row = static_cast<int32_t>((py - 4.0) * rows);
            columnsSeen.insert(column);
            rowsSeen.insert(row);
            cellsSeen.insert(row * columns + column);
            // The same pixel and sample always give the same position.
            double qx = 0, qy = 0;
            SubpixelPosition(11, 4, s, n, qx, qy);
            EXPECT_EQ(px, qx);
            EXPECT_EQ(py, qy);
        }
        EXPECT_EQ(cellsSeen.size(), size_t(n)) << n;
        if (!grid) {
            EXPECT_EQ(rowsSeen.size(), size_t(n)) << n;
            EXPECT_EQ(columnsSeen.size(), size_t(n)) << n;
        }
    }
}
