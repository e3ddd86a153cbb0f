// The renderer of gasrender in process, with the modules loaded as a host loads
// them: coverage alpha, sub-pixel samples, thread counts and the objects each
// pixel's rays can reach.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "refhost/loader/RefSceneLoader.h"
#include "refhost/scene/RefScene.h"
#include "refhost/services/RefHost.h"
#include "render/Plugins.h"
#include "render/Renderer.h"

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

namespace {

// How far BoxPixelBounds is expected to narrow the image down for a case.
enum class Reach {
    kPart,  // a part of the image, not all of it, holding rays that hit
    kNone,  // no pixel at all
    kWhole, // every pixel (no bound can be shown)
    kAny,   // any bound, as long as it holds every hit
};

struct ReachCase {
    const char* fName;
    bool fPerspective;
    float fFovOrHeight; // degrees, or the orthographic view's height
    TVector3 fCamera;
    TVector3 fTarget;
    TVector3 fPosition; // the object's local-to-world transform
    TVector3 fRotation;
    TVector3 fScale;
    TVector3 fBoxMin; // local box
    TVector3 fBoxMax;
    Reach fReach;
};

const TVector3 kNoTurn(0.0f, 0.0f, 0.0f);
const TVector3 kUnit(1.0f, 1.0f, 1.0f);
const TVector3 kCubeMin(-4.0f, -4.0f, -4.0f), kCubeMax(4.0f, 4.0f, 4.0f);
const TVector3 kOrigin(0.0f, 0.0f, 0.0f), kBack(0.0f, -30.0f, 0.0f);

// clang-format off
const ReachCase kReachCases[] = {
    // name; perspective, fov or height; camera, target;
    // object position, rotation, scale; local box; expected bound
    {"in front", true, 35.0f, kBack, kOrigin,
     {0, 0, 0}, kNoTurn, kUnit, kCubeMin, kCubeMax, Reach::kPart},
    {"across the left edge", true, 35.0f, kBack, kOrigin,
     {-14, 0, 2}, kNoTurn, kUnit, kCubeMin, kCubeMax, Reach::kPart},
    {"across the top-right corner", true, 35.0f, kBack, kOrigin,
     {15, 2, 9}, kNoTurn, kUnit, kCubeMin, kCubeMax, Reach::kPart},
    {"off to the right", true, 35.0f, kBack, kOrigin,
     {40, 0, 0}, kNoTurn, kUnit, kCubeMin, kCubeMax, Reach::kNone},
    {"above the view", true, 35.0f, kBack, kOrigin,
     {0, 0, 25}, kNoTurn, kUnit, kCubeMin, kCubeMax, Reach::kNone},
    {"behind the camera", true, 35.0f, kBack, kOrigin,
     {0, -60, 0}, kNoTurn, kUnit, kCubeMin, kCubeMax, Reach::kNone},
    {"across the camera plane beside the camera", true, 35.0f, kBack, kOrigin,
     {6, -30, 0}, kNoTurn, {1, 10, 1}, {-1, -1, -1}, {1, 1, 1}, Reach::kWhole},
    {"across the camera plane and in view", true, 35.0f, kBack, kOrigin,
     {0, -30, -3}, kNoTurn, {1, 10, 1}, {-1, -1, -1}, {1, 1, 1}, Reach::kWhole},
    {"around the camera", true, 35.0f, kBack, kOrigin,
     {0, -28, 0}, kNoTurn, kUnit, kCubeMin, kCubeMax, Reach::kWhole},
    {"just in front of the camera", true, 35.0f, kBack, kOrigin,
     {0, -25.9f, 0}, kNoTurn, kUnit, kCubeMin, kCubeMax, Reach::kAny},
    {"turned and stretched", true, 35.0f, kBack, kOrigin,
     {3, 10, -2}, {30, 45, 60}, {0.5f, 2, 1.5f}, kCubeMin, kCubeMax, Reach::kPart},
    {"seen from an oblique camera", true, 50.0f, {20, -25, 12}, {1, 2, 0},
     {2, 1, -1}, {10, -20, 35}, {1.5f, 0.7f, 1}, {-2, -3, -1}, {3, 1, 2}, Reach::kPart},
    {"far away in a narrow view", true, 2.0f, kBack, {0, 200, 0},
     {0.2f, 200, 0.1f}, kNoTurn, kUnit, {-0.3f, -0.3f, -0.3f}, {0.3f, 0.3f, 0.3f}, Reach::kPart},
    {"far from the origin", true, 10.0f, {5000, -3000, 800}, {5010, 0, 800},
     {5008, 40, 801}, {0, 0, 20}, {20, 20, 20}, {-1, -1, -1}, {1, 1, 1}, Reach::kPart},
    {"orthographic in front", false, 10.0f, kBack, kOrigin,
     {1, 5, 0}, kNoTurn, kUnit, {-2, -2, -2}, {2, 2, 2}, Reach::kPart},
    // Box faces on (or a rounding away from) the borders between pixels.
    {"orthographic with faces on pixel borders", false, 10.0f, kBack, kOrigin,
     {0, 0, 0}, kNoTurn, kUnit, {-6.0f * 10.0f / 27.0f, -1, -2.0f * 10.0f / 27.0f},
     {6.0f * 10.0f / 27.0f, 1, 3.0f * 10.0f / 27.0f}, Reach::kPart},
    {"orthographic off to the side", false, 10.0f, kBack, kOrigin,
     {30, 0, 0}, kNoTurn, kUnit, kCubeMin, kCubeMax, Reach::kNone},
    {"orthographic behind the camera", false, 10.0f, kBack, kOrigin,
     {0, -50, 0}, kNoTurn, kUnit, kCubeMin, kCubeMax, Reach::kNone},
    {"orthographic across the camera plane", false, 10.0f, kBack, kOrigin,
     {0, -30, 0}, {0, 0, 45}, kUnit, {-1, -1, -1}, {1, 1, 1}, Reach::kPart},
};
// clang-format on

constexpr int32_t kReachWidth = 48, kReachHeight = 27;

TQXCountedPtr<RefCamera> CameraOf(const ReachCase& c) {
    TQXCountedPtr<RefCamera> camera;
    camera.Adopt(new RefCamera());
    EXPECT_TRUE(camera->SetView(c.fCamera, c.fTarget, TVector3(0.0f, 0.0f, 1.0f)));
    if (c.fPerspective)
        camera->SetPerspective(c.fFovOrHeight);
    else
        camera->SetOrthographic(c.fFovOrHeight);
    return camera;
}

// Asks hits(ray) about every camera ray of a small image (1, 3 and 4 samples per
// pixel): the number of rays it accepts, and a failure for each pixel outside the
// bounds that has one (counted in outside).
template <typename Hits>
int CountHits(const RefCamera& camera, const PixelBounds& bounds, Hits hits, int& outside) {
    int count = 0;
    outside = 0;
    for (int32_t samples : {1, 3, 4}) {
        for (int32_t y = 0; y < kReachHeight; ++y) {
            for (int32_t x = 0; x < kReachWidth; ++x) {
                for (int32_t s = 0; s < samples; ++s) {
                    double px = 0, py = 0;
                    SubpixelPosition(x, y, s, samples, px, py);
                    if (!hits(camera.GetRay(px, py, kReachWidth, kReachHeight))) continue;
                    ++count;
                    if (!bounds.Contains(x, y) && outside++ == 0)
                        ADD_FAILURE() << "a ray of pixel " << x << ", " << y << " (sample " << s
                                      << " of " << samples << ") reaches the box";
                }
            }
        }
    }
    return count;
}

} // namespace

// Every camera ray the renderer's clipping accepts, at every sub-pixel position of
// a small image, lies in a pixel of the object's bound; and the bound is narrow
// where the box is in front of the camera, empty where it is out of sight.
TEST(BoxPixelBounds, HoldsEveryPixelWhoseRaysEnterTheBox) {
    constexpr int32_t kWidth = kReachWidth, kHeight = kReachHeight;
    for (const ReachCase& c : kReachCases) {
        SCOPED_TRACE(c.fName);
        const TQXCountedPtr<RefCamera> camera = CameraOf(c);
        TTransform3D worldToLocal;
        RefMakeTransform(c.fPosition, c.fRotation, c.fScale).GetInverse(worldToLocal);
        TBBox3D box;
        box.fMin = c.fBoxMin;
        box.fMax = c.fBoxMax;

        const PixelBounds bounds =
            BoxPixelBounds(*camera.Get(), worldToLocal, box, kWidth, kHeight);
        int outside = 0;
        const int hits = CountHits(
            *camera.Get(), bounds,
            [&](const Ray3D& ray) {
                // As the renderer clips a camera ray to a gas object.
                Ray3D local;
                local.fOrigin = worldToLocal.TransformPoint(ray.fOrigin);
                local.fDirection = worldToLocal.TransformVector(ray.fDirection);
                double tIn = 0, tOut = 0;
                return ClipRayToBox(local, box.fMin, box.fMax, tIn, tOut);
            },
            outside);
        EXPECT_EQ(outside, 0);
        const int64_t area = bounds.IsEmpty()
                                 ? 0
                                 : int64_t(bounds.fLastColumn - bounds.fFirstColumn + 1) *
                                       (bounds.fLastRow - bounds.fFirstRow + 1);
        switch (c.fReach) {
        case Reach::kPart:
            EXPECT_GT(hits, 0);
            EXPECT_LT(area, int64_t(kWidth) * kHeight);
            break;
        case Reach::kNone:
            EXPECT_EQ(hits, 0);
            EXPECT_TRUE(bounds.IsEmpty());
            break;
        case Reach::kWhole:
            EXPECT_EQ(area, int64_t(kWidth) * kHeight);
            break;
        case Reach::kAny:
            break;
        }
    }
}

// The same for the surfaces: a mesh (a sphere filling the case's box, then a torus
// in it) is hit only by rays of the pixels its vertices' box bounds.
TEST(BoxPixelBounds, HoldsEveryPixelWhoseRaysHitAMeshInTheBox) {
    int partial = 0, total = 0;
    for (const ReachCase& c : kReachCases) {
        SCOPED_TRACE(c.fName);
        const TQXCountedPtr<RefCamera> camera = CameraOf(c);
        // The unit shapes stretched to the case's box, then placed as its object.
        TVector3 centre, half;
        for (int axis = 0; axis < 3; ++axis) {
            centre[axis] = 0.5f * (c.fBoxMin[axis] + c.fBoxMax[axis]);
            half[axis] = 0.5f * (c.fBoxMax[axis] - c.fBoxMin[axis]);
        }
        TTransform3D fit = RefMakeTransform(centre, kNoTurn, half);
        const TTransform3D place = RefMakeTransform(c.fPosition, c.fRotation, c.fScale);
        fit.fRotationAndScale = place.fRotationAndScale * fit.fRotationAndScale;
        fit.fTranslation = place.TransformPoint(fit.fTranslation);
        for (int shape = 0; shape < 2; ++shape) {
            TQXCountedPtr<RefMeshInstance> mesh;
            mesh.Adopt(new RefMeshInstance(
                nullptr, "shape", shape == 0 ? RefMakeSphere(24) : RefMakeTorus(1.0f, 0.35f, 24),
                fit));
            TBBox3D box;
            ASSERT_EQ(mesh->GetInstanceBoundingBox(box, 0, 0), QX_S_OK);
            const TTransform3D& worldToMesh = mesh->GetInverseTransform();
            const PixelBounds bounds =
                BoxPixelBounds(*camera.Get(), worldToMesh, box, kReachWidth, kReachHeight);
            int outside = 0;
            total += CountHits(
                *camera.Get(), bounds,
                [&](const Ray3D& ray) {
                    // As the renderer asks for the nearest surface.
                    Ray3D local;
                    local.fOrigin = worldToMesh.TransformPoint(ray.fOrigin);
                    local.fDirection = worldToMesh.TransformVector(ray.fDirection);
                    RayHit3D hit(-3);
                    RayHitQuery query;
                    query.fTMin = 0.0f;
                    query.fTMax = 1e30f;
                    query.fRay = &local;
                    query.fHit = &hit;
                    return mesh->IntersectRay(query);
                },
                outside);
            EXPECT_EQ(outside, 0) << "shape " << shape;
            partial +=
                !bounds.IsEmpty() && (bounds.fLastColumn - bounds.fFirstColumn + 1 < kReachWidth ||
                                      bounds.fLastRow - bounds.fFirstRow + 1 < kReachHeight);
        }
    }
    EXPECT_GT(total, 0);
    EXPECT_GT(partial, 0);
}

TEST(BoxPixelBounds, IsTheWholeImageForABoxOrTransformItCannotBound) {
    TQXCountedPtr<RefCamera> camera;
    camera.Adopt(new RefCamera());
    TTransform3D identity;
    identity.fRotationAndScale = kIdentity;
    TBBox3D unset; // minimum above maximum
    TBBox3D cube;
    cube.fMin = kCubeMin;
    cube.fMax = kCubeMax;
    TTransform3D flat = identity;
    flat.fRotationAndScale.m[1][1] = 0.0f; // squashes the world onto a plane
    TBBox3D huge = cube;
    huge.fMax.x = std::numeric_limits<float>::infinity();
    for (const auto& [transform, box] :
         {std::pair{identity, unset}, std::pair{flat, cube}, std::pair{identity, huge}}) {
        const PixelBounds bounds = BoxPixelBounds(*camera.Get(), transform, box, 20, 10);
        EXPECT_EQ(bounds.fFirstColumn, 0);
        EXPECT_EQ(bounds.fLastColumn, 19);
        EXPECT_EQ(bounds.fFirstRow, 0);
        EXPECT_EQ(bounds.fLastRow, 9);
    }
}

// Gas objects and meshes partly and wholly out of view, behind the camera, around
// it, turned and stretched, over a half-transparent background (two traces per
// object) and a floor: skipping the objects a pixel's rays cannot reach changes no
// bit of the image.
TEST_F(Renderer, SkippingUnreachedObjectsLeavesTheImageUnchanged) {
    std::unique_ptr<RefLoadedScene> scene = Load(R"json({
  "image": { "width": 40, "height": 24, "background": [0.2, 0.3, 0.6, 0.5] },
  "camera": { "position": [0, -30, 4], "target": [0, 0, 0], "up": [0, 0, 1], "fov": 40 },
  "lights": [ { "name": "sun", "type": "distant", "direction": [-0.4, 0.3, -1], "color": [1, 1, 1] } ],
  "meshes": [
    { "name": "floor", "shape": "plane", "position": [0, 0, -6], "scale": 40 },
    { "name": "ball", "shape": "sphere", "position": [4, 2, -2], "scale": 2 },
    { "name": "ring", "shape": "torus", "position": [-12, -2, -3], "rotation": [60, 0, 20],
      "scale": 3 },
    { "name": "hidden", "shape": "box", "position": [0, -40, 4] },
    { "name": "aside", "shape": "box", "position": [-50, 0, 0] }
  ],
  "objects": [
    { "name": "middle", "class": "Clouds", "position": [0, 0, 0],
      "params": { "fSphereCount": 6, "fDensity": 2.0 } },
    { "name": "edge", "class": "Smog", "position": [-13, 4, 3], "rotation": [20, 30, 40],
      "scale": [1.5, 0.5, 1], "params": { "fDensity": 3.0 } },
    { "name": "away", "class": "Smog", "position": [60, 0, 0] },
    { "name": "behind", "class": "Smog", "position": [0, -50, 4] },
    { "name": "around", "class": "Smog", "position": [0, -30, 4], "scale": 0.5,
      "params": { "fDensity": 0.05 } }
  ]
})json");
    RenderSettings settings;
    settings.fWidth = scene->fWidth;
    settings.fHeight = scene->fHeight;
    settings.fThreads = 2;
    for (int32_t samples : {1, 3}) {
        settings.fSamples = samples;
        settings.fSkipUnreachedObjects = false;
        const std::vector<float> every = RenderImage(*scene, settings, nullptr);
        settings.fSkipUnreachedObjects = true;
        const std::vector<float> skipping = RenderImage(*scene, settings, nullptr);
        ASSERT_EQ(every.size(), skipping.size());
        EXPECT_EQ(std::memcmp(every.data(), skipping.data(), every.size() * sizeof(float)), 0)
            << samples << " samples";
        // A band of rows is the same as those rows of the image.
        const std::vector<float> band = RenderRows(*scene, settings, 5, 9, nullptr);
        EXPECT_EQ(std::memcmp(band.data(), &skipping[size_t(5) * settings.fWidth * 4],
                              band.size() * sizeof(float)),
                  0);
    }
}

// A camera 2e18 away with a mesh in the scene made the mesh library abort the
// process: rays it cannot take now miss the meshes. The camera is set in code, past
// any check of the scene loader.
TEST_F(Renderer, RaysFromBeyondTheMeshLibrarysRangeMissTheMeshes) {
    std::unique_ptr<RefLoadedScene> scene = Load(R"json({
  "image": { "width": 8, "height": 6, "background": [0.2, 0.3, 0.6, 1] },
  "camera": { "position": [0, -30, 4], "target": [0, 0, 0], "up": [0, 0, 1], "fov": 40 },
  "meshes": [ { "name": "floor", "shape": "plane", "scale": 40 } ]
})json");
    const TVector3 up(0.0f, 0.0f, 1.0f);
    const struct {
        TVector3 fPosition;
        TVector3 fTarget;
    } cases[] = {
        {{0.0f, -2e18f, 4.0f}, {0.0f, 0.0f, 0.0f}},
        {{3e18f, 1e19f, 5e18f}, {0.0f, 0.0f, 0.0f}},
        {{0.0f, -1e30f, 1e30f}, {0.0f, 0.0f, 0.0f}},
        {{1e38f, 3e38f, 2e38f}, {-1e38f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(scene->fScene->GetCamera()->SetView(c.fPosition, c.fTarget, up));
        const std::vector<float> image = Render(*scene, 2, 1);
        ASSERT_EQ(image.size(), size_t(8 * 6 * 4));
        for (size_t i = 0; i < image.size(); i += 4)
            ASSERT_EQ(image[i + 2], 0.6f) << "pixel " << i / 4 << " sees the background";
    }
}

// What lets a transparent background take one trace where an object is empty: an
// object whose answer over alpha 0 has alpha 0 answers over alpha 1 with the same
// colour and alpha exactly 1.
TEST_F(Renderer, AnObjectThatAnswersAlphaZeroOverZeroAnswersAlphaOneOverOne) {
    std::unique_ptr<RefLoadedScene> scene = Load(TwoGasScene("[0.2, 0.3, 0.6, 0.0]"));
    int empty = 0, absorbing = 0;
    for (const char* name : {"front", "back"}) {
        const RefSceneObject& object = *scene->FindObject(name);
        for (int i = 0; i < 24; ++i) {
            for (int j = 0; j < 24; ++j) {
                Ray3D local;
                local.fOrigin = TVector3(-3.9f + 0.34f * i, -30.0f, -3.9f + 0.34f * j);
                local.fDirection = TVector3(0.0f, 1.0f, 0.0f);
                TQXColorRGBA one(0.3f, 0.25f, 0.2f, 1.0f), zero(0.3f, 0.25f, 0.2f, 0.0f);
                object.fVolume->TraceRay(local, local, 26.0, 34.0, one, nullptr, nullptr, nullptr,
                                         0, 0, 0, 0);
                object.fVolume->TraceRay(local, local, 26.0, 34.0, zero, nullptr, nullptr, nullptr,
                                         0, 0, 0, 0);
                if (zero.A != 0.0f) {
                    ++absorbing;
                    continue;
                }
                ++empty;
                EXPECT_EQ(one.A, 1.0f) << name << " " << i << " " << j;
                EXPECT_EQ(std::memcmp(&one, &zero, 3 * sizeof(float)), 0)
                    << name << " " << i << " " << j;
            }
        }
    }
    EXPECT_GT(empty, 0) << "rays through empty parts of a box";
    EXPECT_GT(absorbing, 0) << "and through gas";
}
