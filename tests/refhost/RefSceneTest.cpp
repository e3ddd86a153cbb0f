// The scene objects as modules see them: lights, cameras, instances, master
// shaders and the scene holder handed out by the 3D utilities.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "frame/QXString.h"
#include "refhost/scene/RefScene.h"
#include "refhost/scene/RefShaders.h"
#include "refhost/services/RefHost.h"

namespace {

// These tests call the scene objects through the interfaces a module uses and compare the answers
// with vectors worked out by hand. Lights are asked first in world space, then inside a
// RefObjectFrame, which for as long as it is in scope makes them answer in one object's
// coordinates. The scene tests go from the host or the scene down to shaders, cameras and
// instances. They also check that a failed lookup leaves no old pointer behind and that references
// are given back.
constexpr float kTolerance = 1e-6f;

// For a distant light fVector need not have unit length. The slanted case travels along (3, 0,
// -4), which has length 5, so the expected direction is its negation divided by 5: (-0.6, 0, 0.8).
struct DirectionCase {
    const char* fName;
    RefLight::Type fType;
    TVector3 fVector; // direction of travel or position
    TVector3 fPoint;
    TVector3 fExpected;
    float fDistance;
};

// A distant light gives the same direction whatever the point, with a fixed constant as distance.
// A point light takes its position minus the point: (0, 0, 10) - (0, 0, 4) = (0, 0, 6), so the
// direction is (0, 0, 1) and the distance 6.
TEST(RefLight, DirectionAtPointsFromThePointTowardsTheLight) {
    const DirectionCase cases[] = {
        {"distant down",
         RefLight::Type::kDistant,
         {0, 0, -2},
         {5, 5, 5},
         {0, 0, 1},
         kRefDistantLightDistance},
        {"distant slanted",
         RefLight::Type::kDistant,
         {3, 0, -4},
         {0, 0, 0},
         {-0.6f, 0, 0.8f},
         kRefDistantLightDistance},
        {"point above", RefLight::Type::kPoint, {0, 0, 10}, {0, 0, 4}, {0, 0, 1}, 6.0f},
        {"point aside", RefLight::Type::kPoint, {3, 4, 0}, {0, 0, 0}, {0.6f, 0.8f, 0}, 5.0f},
    };
    for (const DirectionCase& c : cases) {
        TQXCountedPtr<RefLight> light;
        // Adopt takes over the reference the new object starts with, without adding one, so the
        // pointer's destructor frees the light.
        light.Adopt(new RefLight("l", c.fType, c.fVector, TQXColorRGBA(1, 1, 1, 1)));
        TVector3 direction;
        float distance = 0.0f;
        EXPECT_EQ(light->GetDirectionAt(c.fPoint, direction, distance), QX_S_OK) << c.fName;
        EXPECT_NEAR(direction.x, c.fExpected.x, kTolerance) << c.fName;
        EXPECT_NEAR(direction.y, c.fExpected.y, kTolerance) << c.fName;
        EXPECT_NEAR(direction.z, c.fExpected.z, kTolerance) << c.fName;
        // This comparison scales with the size of the number, so one check suits both the short
        // point-light distances and the distant light's constant.
        EXPECT_FLOAT_EQ(distance, c.fDistance) << c.fName;
    }
}

TEST(RefLight, ReportsKindAndColourAndFollowsSetters) {
    RefHost host;
    TQXCountedPtr<RefScene> scene;
    scene.Adopt(new RefScene());
    // The scene owns the light. The raw pointer is borrowed, is not released here and may be used
    // only while the scene lives.
    RefLight* light = scene->AddDistantLight("sun", {0, 0, -1}, TQXColorRGBA(1, 0.5f, 0.25f, 1));
    LightDescription description;
    ASSERT_EQ(light->GetDescription(description), QX_S_OK);
    EXPECT_EQ(description.fKind, 1);
    TQXColorRGBA color;
    float factor = 0.0f;
    light->GetColorAt({0, 0, 0}, {0, 0, 1}, color, factor, 1.0f);
    EXPECT_FLOAT_EQ(color.R, 1.0f);
    EXPECT_FLOAT_EQ(color.G, 0.5f);
    EXPECT_FLOAT_EQ(color.B, 0.25f);
    // The factor started at 0, so the 1 must come from the call: a distant light does not weaken
    // the colour at this point.
    EXPECT_FLOAT_EQ(factor, 1.0f);

    // SetKind changes the number the light reports, not how it works out directions. With the
    // vector (1, 0, 0) the direction below is still -1 in x, the reverse of travel, where a point
    // light at (1, 0, 0) would give +1.
    light->SetKind(4);
    light->SetColor(TQXColorRGBA(0.1f, 0.2f, 0.3f, 1));
    light->SetVector({1, 0, 0});
    light->GetDescription(description);
    EXPECT_EQ(description.fKind, 4);
    light->GetColorAt({0, 0, 0}, {0, 0, 1}, color, factor, 1.0f);
    EXPECT_FLOAT_EQ(color.R, 0.1f);
    TVector3 direction;
    float distance = 0.0f;
    light->GetDirectionAt({0, 0, 0}, direction, distance);
    EXPECT_FLOAT_EQ(direction.x, -1.0f);

    TQXCountedPtr<I3DShLight> got;
    EXPECT_EQ(scene->GetLight(got.GetOutPtr(), 0), QX_S_OK);
    EXPECT_EQ(static_cast<I3DShLight*>(light), got.Get());
    // Index 1 is past the only light. The pointer still held light 0 before this call, so finding
    // it empty shows that a failed lookup leaves nothing stale.
    EXPECT_NE(scene->GetLight(got.GetOutPtr(), 1), QX_S_OK);
    EXPECT_FALSE(got);
}

// Follows the route a module takes: host root, utilities, scene holder, scene, then master shader
// and camera. The last step counts references to show that nothing on this route kept the scene.
TEST(RefScene, HolderFromTheUtilitiesLeadsToTheSceneAndItsObjects) {
    RefHost host;
    TQXCountedPtr<RefScene> scene;
    scene.Adopt(new RefScene());
    scene->SetUnitScale(2.5f);
    TQXCountedPtr<RefConstantShader> constant;
    constant.Adopt(new RefConstantShader(0.5f, TQXColorRGBA(1, 0, 0, 1)));
    scene->AddMasterShader("Half", constant.Get());
    scene->GetCamera()->SetView({0, -10, 3}, {0, 0, 3}, {0, 0, 1});

    TQXCountedPtr<I3DShUtilities> utilities;
    host.GetRoot()->QueryInterface(IID_I3DShUtilities, utilities.GetOutVoid());
    ASSERT_TRUE(utilities);
    TQXCountedPtr<I3DShSceneHolder> holder;
    // GetSceneHolder hands its caller a reference, so the pointer adopts it; adding another here
    // would leak one.
    holder.Adopt(utilities->GetSceneHolder());
    EXPECT_FALSE(holder); // no current scene yet

    host.SetCurrentScene(scene->GetHolder());
    holder.Adopt(utilities->GetSceneHolder());
    ASSERT_TRUE(holder);
    TQXCountedPtr<I3DShScene> current;
    ASSERT_EQ(holder->GetHolderScene(current.GetOutPtr()), QX_S_OK);
    EXPECT_FLOAT_EQ(current->GetUnitScale(), 2.5f);

    TQXCountedPtr<I3DShMasterShader> master;
    EXPECT_EQ(current->GetMasterShaderByName(master.GetOutPtr(), TQXString31("Half")), QX_S_OK);
    ASSERT_TRUE(master);
    TQXCountedPtr<I3DShShader> shader;
    master->GetShader(shader.GetOutPtr());
    float value = 0.0f;
    bool fullArea = true;
    ShadingIn in;
    shader->GetValue(value, fullArea, in);
    EXPECT_FLOAT_EQ(value, 0.5f);
    // The pointer still holds the shader found as "Half", so this lookup has to empty it as well
    // as fail.
    current->GetMasterShaderByName(master.GetOutPtr(), TQXString31("half"));
    EXPECT_FALSE(master); // names are case-sensitive

    TQXCountedPtr<I3DShCamera> camera;
    ASSERT_EQ(current->GetCurrentCamera(camera.GetOutPtr()), QX_S_OK);
    TQXCountedPtr<I3DShTreeElement> element;
    camera->GetTreeElement(element.GetOutPtr());
    TTransform3D transform;
    // The translation of the camera's transform is the eye position given to SetView, here (0,
    // -10, 3).
    element->GetGlobalTransform3D(transform);
    EXPECT_FLOAT_EQ(transform.fTranslation.y, -10.0f);
    EXPECT_FLOAT_EQ(transform.fTranslation.z, 3.0f);

    // The host's current scene and each local pointer may keep the scene alive, directly or
    // through another object. All are let go before the count is read, which leaves only the
    // test's own reference.
    host.SetCurrentScene(nullptr);
    holder.Clear();
    current.Clear();
    master.Clear();
    shader.Clear();
    camera.Clear();
    element.Clear();
    EXPECT_EQ(scene->GetRefCount(), 1);
}

// Goes from a name to a tree element, from there to the instance interface of the same object, and
// through its document back to the scene that made it.
TEST(RefScene, InstancesAreTreeElementsWithTheirDocumentAndTransform) {
    TQXCountedPtr<RefScene> scene;
    scene.Adopt(new RefScene());
    // The arguments are translation, rotation in degrees and scale, with the translation applied
    // last. So (1, 0, 0) becomes (2, 0, 0), then (0, 2, 0), and ends at (1, 4, 3).
    const TTransform3D transform = RefMakeTransform({1, 2, 3}, {0, 0, 90}, 2.0f);
    scene->AddInstance("cloud", nullptr, transform);
    TQXCountedPtr<I3DShTreeElement> element;
    ASSERT_EQ(scene->GetTreeElementByName(element.GetOutPtr(), TQXString31("cloud")), QX_S_OK);
    TQXCountedPtr<I3DShInstance> instance;
    ASSERT_EQ(element->QueryInterface(IID_I3DShInstance, instance.GetOutVoid()), QX_S_OK);
    // AddInstance was given no kind, so this checks its default; a mesh instance has to be asked
    // for with kRefInstanceKindMesh.
    EXPECT_EQ(instance->GetInstanceKind(), kRefInstanceKindVolume);
    TQXCountedPtr<I3DShDocument> document;
    ASSERT_EQ(instance->GetSceneDocument(document.GetOutPtr()), QX_S_OK);
    TQXCountedPtr<I3DShScene> fromDocument;
    document->GetDocumentScene(fromDocument.GetOutPtr());
    EXPECT_EQ(fromDocument.Get(), static_cast<I3DShScene*>(scene.Get()));
    TTransform3D global;
    element->GetGlobalTransform3D(global);
    // 90 degrees about z after scaling by 2: x goes to 2y.
    const TVector3 moved = global.TransformPoint({1, 0, 0});
    EXPECT_NEAR(moved.x, 1.0f, 1e-5f);
    EXPECT_NEAR(moved.y, 4.0f, 1e-5f);
    EXPECT_NEAR(moved.z, 3.0f, 1e-5f);
    EXPECT_NE(scene->GetTreeElementByName(element.GetOutPtr(), TQXString31("nothing")), QX_S_OK);
    EXPECT_FALSE(element);
}

// The two probe points tell the orders apart. With z turned before x, (0, 1, 0) would end at (-1,
// 0, 0) and (1, 0, 0) at (0, 0, 1), so both checks would fail.
TEST(RefMakeTransform, RotatesAboutXThenYThenZ) {
    // 90 about x takes y to z; then 90 about z leaves z alone: (0,1,0) -> (0,0,1).
    const TTransform3D t = RefMakeTransform({0, 0, 0}, {90, 0, 90}, 1.0f);
    const TVector3 p = t.TransformPoint({0, 1, 0});
    EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p.y, 0.0f, 1e-6f);
    EXPECT_NEAR(p.z, 1.0f, 1e-6f);
    // (1,0,0): unchanged by x, then z turns it to (0,1,0).
    const TVector3 q = t.TransformPoint({1, 0, 0});
    EXPECT_NEAR(q.x, 0.0f, 1e-6f);
    EXPECT_NEAR(q.y, 1.0f, 1e-6f);
    EXPECT_NEAR(q.z, 0.0f, 1e-6f);
}

// The value is the position along the axis, rescaled from [-1, 1] to [0, 1] and clamped. For z =
// 0.5 that is (0.5 + 1) / 2 = 0.75, while z = 3 would give 2 and is held at 1. The colour mixes
// the two end colours by the same value, so green at z = 0.5 is 0.5 * 0.75 = 0.375.
TEST(RefRampShader, RunsAlongItsAxisAndClamps) {
    TQXCountedPtr<RefRampShader> ramp;
    ramp.Adopt(new RefRampShader({0, 0, 1}, -1.0f, 1.0f, TQXColorRGBA(0, 0, 0, 1),
                                 TQXColorRGBA(1, 0.5f, 0, 1)));
    const struct {
        float fZ;
        float fValue;
    } cases[] = {{-2.0f, 0.0f}, {-1.0f, 0.0f}, {0.0f, 0.5f}, {0.5f, 0.75f}, {3.0f, 1.0f}};
    for (const auto& c : cases) {
        ShadingIn in;
        // The x and y parts are off the axis and not zero, so a ramp that let them in would miss
        // the expected values.
        in.fPoint = TVector3(7.0f, -3.0f, c.fZ);
        float value = -1.0f;
        bool fullArea = true;
        ramp->GetValue(value, fullArea, in);
        EXPECT_NEAR(value, c.fValue, 1e-6f) << c.fZ;
        TQXColorRGBA color;
        ramp->GetColor(color, fullArea, in);
        EXPECT_NEAR(color.R, c.fValue, 1e-6f);
        EXPECT_NEAR(color.G, 0.5f * c.fValue, 1e-6f);
    }
}

// GetRay takes image positions in pixels, with y counted downwards from the top edge, so whole
// numbers fall on pixel borders. A field of 90 degrees puts the top edge 45 degrees from the axis,
// where the upward and forward parts are both sqrt(0.5).
TEST(RefCamera, PixelCentreRaysSpanTheFieldOfView) {
    TQXCountedPtr<RefCamera> camera;
    camera.Adopt(new RefCamera());
    ASSERT_TRUE(camera->SetView({0, -10, 0}, {0, 0, 0}, {0, 0, 1}));
    camera->SetPerspective(90.0f);
    // The centre of a 2 x 2 image lies between the four pixel centres.
    const Ray3D centre = camera->GetRay(1.0, 1.0, 2, 2);
    EXPECT_NEAR(centre.fDirection.y, 1.0f, 1e-6f);
    // The top edge of the image is 45 degrees up.
    const Ray3D top = camera->GetRay(1.0, 0.0, 2, 2);
    EXPECT_NEAR(top.fDirection.z, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(top.fDirection.y, std::sqrt(0.5f), 1e-6f);
    // In an orthographic view the rays are parallel: moving across the image shifts the origin and
    // leaves the direction at +y. The argument is the full height of the view.
    camera->SetOrthographic(4.0f);
    const Ray3D corner = camera->GetRay(0.0, 0.0, 4, 2);
    EXPECT_NEAR(corner.fOrigin.x, -4.0f, 1e-6f); // aspect 2, half height 2
    EXPECT_NEAR(corner.fOrigin.z, 2.0f, 1e-6f);
    EXPECT_NEAR(corner.fDirection.y, 1.0f, 1e-6f);
    // Looking straight along the up vector leaves no sideways axis to build the view from, so
    // SetView refuses it.
    EXPECT_FALSE(camera->SetView({0, 0, 0}, {0, 0, 5}, {0, 0, 1}));
}

} // namespace

namespace {

// Instances with no primitive behind them: only their transforms matter here.
struct FramedScene {
    FramedScene() {
        fScene.Adopt(new RefScene());
        fTurned =
            fScene->AddInstance("turned", nullptr, RefMakeTransform({30, 0, 0}, {0, 0, 90}, 2.0f));
        fPlain =
            fScene->AddInstance("plain", nullptr, RefMakeTransform({0, 0, 0}, {0, 0, 0}, 1.0f));
        // The sun's light travels towards -x, so the direction towards it is +x in world space.
        fSun = fScene->AddDistantLight("sun", {-1, 0, 0}, TQXColorRGBA(1, 1, 1, 1));
        fLamp = fScene->AddPointLight("lamp", {30, 0, 10}, TQXColorRGBA(1, 1, 1, 1));
    }
    TQXCountedPtr<RefScene> fScene;
    // These raw pointers belong to the scene and are good only while fScene holds it.
    RefInstance* fTurned;
    RefInstance* fPlain;
    RefLight* fSun;
    RefLight* fLamp;
};

// The distance gets a looser tolerance than the direction because it is a larger number with
// coarser float steps. The ASSERT leaves only this helper; the calling test goes on.
void ExpectDirection(RefLight* light, const TVector3& point, const TVector3& expected,
                     float expectedDistance) {
    TVector3 direction;
    float distance = 0.0f;
    ASSERT_EQ(light->GetDirectionAt(point, direction, distance), QX_S_OK);
    EXPECT_NEAR(direction.x, expected.x, 1e-6f);
    EXPECT_NEAR(direction.y, expected.y, 1e-6f);
    EXPECT_NEAR(direction.z, expected.z, 1e-6f);
    EXPECT_NEAR(distance, expectedDistance, 1e-4f);
}

} // namespace

// A frame takes effect when it is built and ends when it is destroyed, so the braces here decide
// which coordinates the lights use.
TEST(RefObjectFrame, LightsAnswerInTheAskingObjectsFrame) {
    FramedScene s;
    // World space outside any call.
    ExpectDirection(s.fSun, {0, 0, 0}, {1, 0, 0}, kRefDistantLightDistance);
    ExpectDirection(s.fLamp, {0, 0, 0}, {0.948683298f, 0, 0.316227766f}, 31.6227766f);
    {
        // Turned 90° about z: world +x is the object's −y. The lamp sits 10 units
        // above the object's centre, 5 of its own (scale 2) units.
        const RefObjectFrame frame(s.fTurned);
        ExpectDirection(s.fSun, {0, 0, 0}, {0, -1, 0}, kRefDistantLightDistance);
        ExpectDirection(s.fLamp, {0, 0, 0}, {0, 0, 1}, 5.0f);
        // A local query point is a point of the object: 2 local units up is 4 world units.
        ExpectDirection(s.fLamp, {0, 0, 2}, {0, 0, 1}, 3.0f);
        {
            // The inner frame replaces the outer one and does not combine with it. The plain
            // object has an identity transform, so the sun is back at +x; a combined frame would
            // still give -y.
            const RefObjectFrame inner(s.fPlain);
            ExpectDirection(s.fSun, {0, 0, 0}, {1, 0, 0}, kRefDistantLightDistance);
        }
        // Leaving the inner block brings back the turned object's frame, not world space.
        ExpectDirection(s.fSun, {0, 0, 0}, {0, -1, 0}, kRefDistantLightDistance);
    }
    ExpectDirection(s.fSun, {0, 0, 0}, {1, 0, 0}, kRefDistantLightDistance);
}

// Both threads ask the same light at once, so the active frame has to belong to the thread. With
// one shared frame, one thread would at times get the other's direction.
TEST(RefObjectFrame, ConcurrentCallsOnTwoObjectsSeeTheirOwnFrames) {
    FramedScene s;
    auto ask = [&](RefInstance* instance, TVector3 expected, int* mismatches) {
        // The frame is built inside the thread function so that it applies to the thread that
        // asks.
        const RefObjectFrame frame(instance);
        for (int i = 0; i < 2000; ++i) {
            TVector3 direction;
            float distance = 0.0f;
            s.fSun->GetDirectionAt({0, 0, 0}, direction, distance);
            if (std::fabs(direction.x - expected.x) > 1e-6f ||
                std::fabs(direction.y - expected.y) > 1e-6f)
                ++*mismatches;
        }
    };
    int turnedMismatches = 0, plainMismatches = 0;
    // Each thread has its own counter, and the counters are read only after both joins, so they
    // need no lock. The joins also keep the scene alive until neither thread uses it.
    std::thread turned(ask, s.fTurned, TVector3(0, -1, 0), &turnedMismatches);
    std::thread plain(ask, s.fPlain, TVector3(1, 0, 0), &plainMismatches);
    turned.join();
    plain.join();
    EXPECT_EQ(turnedMismatches, 0);
    EXPECT_EQ(plainMismatches, 0);
}
