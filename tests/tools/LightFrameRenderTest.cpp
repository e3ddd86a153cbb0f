// Lights as each gas object sees them: a scene renders the same wherever it is
// built and however it is turned, as long as object, lights and camera move
// together; and a light beside an object lights the side that faces it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "GasrenderRunner.h"

namespace {

// Renders one Smog lit by a point light through gasrender and compares the floats of the resulting
// PFM files. Scene builds the JSON, Render writes it, runs the command and reads the pixels back,
// and ExpectSameImage compares two such results. Two tests move or turn the whole set-up and
// expect an unchanged picture; the third compares the two halves of one picture. The size of 32 by
// 24 is written into Scene, Render and the last test, and must change in all of them together.
struct Vec {
    double x, y, z;
};

// Rotation about x by 180°: (x, y, z) → (x, −y, −z).
Vec TurnAboutX(const Vec& v) {
    // Two signs flip, which keeps this a rotation; flipping one alone would mirror the scene. The
    // lamp (3, -2, 9) goes to (3, 2, -9).
    return {v.x, -v.y, -v.z};
}
Vec Shift(const Vec& v, const Vec& by) {
    return {v.x + by.x, v.y + by.y, v.z + by.z};
}

// std::to_string writes six decimals, which is exact for the whole numbers used here.
std::string Json(const Vec& v) {
    return "[" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) +
           "]";
}

// One self-shadowed Smog lit by a point light, seen by a camera.
std::string Scene(const Vec& object, const Vec& rotation, const Vec& light, const Vec& camera,
                  const Vec& target, const Vec& up) {
    // The background is black, so any brightness in the picture comes from the gas.
    return R"({"image": {"width": 32, "height": 24, "background": [0, 0, 0, 1]},
        "camera": {"position": )" +
           Json(camera) + R"(, "target": )" + Json(target) + R"(, "up": )" + Json(up) +
           R"(, "fov": 30},
        "lights": [{"name": "lamp", "type": "point", "position": )" +
           Json(light) +
           R"(, "color": [1, 1, 1]}],
        "objects": [{"name": "gas", "class": "Smog", "position": )" +
           Json(object) + R"(, "rotation": )" + Json(rotation) + R"(,
            "params": {"fShadingMode": "Opt2", "fDensity": 2.0, "fJitter": 0.0}}]})";
}

// The RGB floats of a PFM render of the scene.
std::vector<float> Render(const ScratchDirectory& directory, const std::string& name,
                          const std::string& scene) {
    WriteFile(directory + "/" + name + ".json", scene);
    const RunResult run =
        RunGasrender(directory, {"render", name + ".json", "-o", name + ".pfm", "-q"});
    EXPECT_EQ(run.fExit, 0) << run.fErr;
    const std::string image = ReadFile(directory + "/" + name + ".pfm");
    const std::string header = "PF\n32 24\n-1.0\n";
    // On a wrong size this black image is returned, and ExpectSameImage then fails on its
    // brightness check too if it is the first image.
    std::vector<float> pixels(32 * 24 * 3, 0.0f);
    // Checked before the copy, which would otherwise read past the end of a short file. The
    // expected size is 14 header bytes plus 9216 of pixels.
    if (image.size() != header.size() + pixels.size() * sizeof(float)) {
        ADD_FAILURE() << name << ": unexpected image size";
        return pixels;
    }
    std::memcpy(pixels.data(), image.data() + header.size(), pixels.size() * sizeof(float));
    return pixels;
}

void ExpectSameImage(const std::vector<float>& a, const std::vector<float>& b) {
    ASSERT_EQ(a.size(), b.size());
    float largest = 0.0f, brightest = 0.0f;
    for (size_t i = 0; i < a.size(); ++i) {
        largest = std::max(largest, std::fabs(a[i] - b[i]));
        brightest = std::max(brightest, a[i]);
    }
    // Two black pictures would also agree, so the first one must show something.
    EXPECT_GT(brightest, 0.05f) << "the gas should be visible and lit";
    EXPECT_LT(largest, 1e-3f);
}

const Vec kOrigin{0, 0, 0}, kNoTurn{0, 0, 0}, kLamp{3, -2, 9}, kCamera{0, -22, 4}, kUp{0, 0, 1};

TEST(LightFrame, TranslatedSceneRendersTheSame) {
    const ScratchDirectory directory("light-translated");
    const Vec by{30, -7, 5};
    const auto here =
        Render(directory, "here", Scene(kOrigin, kNoTurn, kLamp, kCamera, kOrigin, kUp));
    // Positions and target are shifted, but up is a direction and stays as it is.
    const auto there = Render(directory, "there",
                              Scene(Shift(kOrigin, by), kNoTurn, Shift(kLamp, by),
                                    Shift(kCamera, by), Shift(kOrigin, by), kUp));
    ExpectSameImage(here, there);
}

TEST(LightFrame, TurnedSceneRendersTheSame) {
    const ScratchDirectory directory("light-turned");
    const auto upright =
        Render(directory, "upright", Scene(kOrigin, kNoTurn, kLamp, kCamera, kOrigin, kUp));
    // The object sits at the origin, which the turn leaves in place, so only its rotation changes.
    // Up turns as well, to (0, 0, -1), or the picture would come out upside down.
    const auto upsideDown = Render(directory, "upside-down",
                                   Scene(kOrigin, {180, 0, 0}, TurnAboutX(kLamp),
                                         TurnAboutX(kCamera), kOrigin, TurnAboutX(kUp)));
    ExpectSameImage(upright, upsideDown);
}

TEST(LightFrame, PointLightBesideAnObjectLightsTheSideFacingIt) {
    const ScratchDirectory directory("light-beside");
    // The lamp stands 12 units along +x from the object. The camera looks along +y with z up, so
    // +x is the right side of the picture.
    const Vec object{30, 0, 0};
    double left = 0.0, right = 0.0;
    const auto image =
        Render(directory, "beside", Scene(object, kNoTurn, {42, 0, 0}, {30, -22, 0}, object, kUp));
    for (int row = 0; row < 24; ++row)
        for (int column = 0; column < 32; ++column) {
            // Three floats a pixel: row 1, column 16 starts at (32 + 16) * 3 = 144. Row order does
            // not matter, because the halves are split by column.
            const float* p = &image[(size_t(row) * 32 + column) * 3];
            (column < 16 ? left : right) += p[0] + p[1] + p[2];
        }
    EXPECT_GT(right, 1.2 * left);
}

} // namespace
