// Animated scenes: keys at and between frames, the host's step between frames
// (blocks, transforms and lights written, components notified), and the key-path
// errors of bad animation input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "RefTestSupport.h"
#include "refhost/animation/RefAnimation.h"
#include "refhost/components/RefParameterComponent.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/services/RefHost.h"
#include "refhost/services/RefModule.h"

namespace {

// The tests vary only the animation; the rest of the scene is fixed at one object with one
// modifier and two lights. The error tests count on this: objects[0], modifiers[0] and lights[1]
// exist, while modifiers[1] and lights[2] do not. Adding to the scene can turn their bad paths
// into good ones.
class SceneAnimation : public SceneFixture {
protected:
    // The loader's message for the scene below with this animation.
    std::string ErrorOf(const std::string& animation) {
        // The base class must be named here. This method hides the inherited one, so a plain
        // ErrorOf would call itself without end.
        return SceneFixture::ErrorOf(Scene(animation));
    }
    static std::string Scene(const std::string& animation) {
        // The animation text is pasted in unquoted, so it has to be a complete JSON value, and a
        // syntax error in it breaks the whole scene.
        return R"({"lights": [{"type": "distant", "direction": [0, 0, -1]},
                              {"type": "point", "position": [0, 0, 5]}],
                   "objects": [{"name": "c", "class": "Clouds", "position": [1, 2, 3],
                                "params": {"fShadingMode": "Opt2"},
                                "modifiers": [{"class": "Twist"}]}],
                   "animation": )" +
               animation + "}";
    }
    static float FloatAt(const void* block, uint32_t offset) {
        float value;
        // The block is raw bytes and the offset counts bytes. Copying avoids reading through a
        // float pointer that might break the alignment or aliasing rules.
        std::memcpy(&value, static_cast<const uint8_t*>(block) + offset, sizeof value);
        return value;
    }
};

TEST_F(SceneAnimation, KeysHoldOutsideAndInterpolateBetween) {
    std::unique_ptr<RefLoadedScene> scene = Load(Scene(R"({"frames": [1, 20], "keys": {
        "objects[0].params.fNoiseOffsetZ": [[5, 1], [15, 3]],
        "objects[0].params.fDensity": {"interpolation": "smooth", "keys": [[5, 1], [15, 3]]},
        "objects[0].params.fSphereCount": [[0, 1], [10, 4]],
        "lights[0].direction": [[0, [0, 0, -1]], [10, [2, 4, -3]]]}})"));
    // The tracks are read by position below, in the order in which the keys are written above: 0
    // is the linear noise offset, 1 the smooth density, 2 the sphere count, 3 the light direction.
    // Moving a key means renumbering the checks.
    const RefAnimation& animation = *scene->fAnimation;
    ASSERT_EQ(animation.fTracks.size(), 4u);
    struct Case {
        double fFrame;
        double fLinear;
        double fSmooth;
    };
    // Smooth: 1 + 2 (3t² − 2t³).
    const Case cases[] = {{0, 1, 1},           {5, 1, 1},  {7.5, 1.5, 1.3125}, {10, 2, 2},
                          {12.5, 2.5, 2.6875}, {15, 3, 3}, {40, 3, 3}};
    // At frame 7.5 t is 0.25, so linear gives 1 + 2 · 0.25 = 1.5 and smooth 1 + 2 · (0.1875 −
    // 0.03125) = 1.3125. Frames 0 and 40 lie outside the keys at 5 and 15 and hold the nearest
    // key's value; 40 is also past the last frame, 20, which Evaluate does not mind.
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(animation.fTracks[0].Evaluate(c.fFrame)[0], c.fLinear) << c.fFrame;
        EXPECT_DOUBLE_EQ(animation.fTracks[1].Evaluate(c.fFrame)[0], c.fSmooth) << c.fFrame;
    }
    // An integer field rounds to the nearest; a vector interpolates per component.
    EXPECT_EQ(animation.fTracks[2].Evaluate(5)[0], 3.0); // 2.5 rounds away from zero
    EXPECT_EQ(animation.fTracks[2].Evaluate(4)[0], 2.0); // 2.2
    // Halfway from (0, 0, −1) to (2, 4, −3). The track gives the plain mean (1, 2, −2), of length
    // 3: a direction is not normalised at this stage.
    const std::vector<double> half = animation.fTracks[3].Evaluate(5);
    EXPECT_DOUBLE_EQ(half[0], 1.0);
    EXPECT_DOUBLE_EQ(half[1], 2.0);
    EXPECT_DOUBLE_EQ(half[2], -2.0);
}

TEST_F(SceneAnimation, FrameWritesBlocksTransformsAndLights) {
    std::unique_ptr<RefLoadedScene> scene = Load(Scene(R"({"frames": [1, 10], "keys": {
        "objects[0].params.fNoiseOffsetZ": [[1, 0], [11, 5]],
        "objects[0].modifiers[0].params.fAngle": [[1, 0], [11, 1]],
        "objects[0].position": [[1, [1, 2, 3]], [11, [11, 2, 3]]],
        "lights[0].color": [[1, [1, 1, 1]], [11, [0, 0.5, 1]]],
        "lights[1].position": [[1, [0, 0, 5]], [11, [10, 0, 5]]]}})"));
    RefSceneObject& cloud = scene->fObjects[0];
    const RefClassInfo& clouds = *cloud.fPrimitive.fClass;
    // Loaded at the first frame.
    EXPECT_EQ(FloatAt(cloud.fPrimitive.GetBlock(), clouds.FindField("fNoiseOffsetZ")->fOffset),
              0.0f);
    // Each track here has its keys at 1 and 11, so frame 6 is exactly halfway and the expected
    // values below are the means of two keys. The second key may lie past the last frame, 10; it
    // still shapes the values before it.
    scene->fAnimation->ApplyFrame(*scene, 6);
    EXPECT_EQ(FloatAt(cloud.fPrimitive.GetBlock(), clouds.FindField("fNoiseOffsetZ")->fOffset),
              2.5f);
    // Offset 0 takes fAngle to be the first field of Twist's block, unlike the cloud's fields,
    // which are looked up by name.
    EXPECT_EQ(FloatAt(cloud.fModifiers[0]->GetParameterBlock(), 0), 0.5f);
    // The expected matrix is built from the interpolated position, x = (1 + 11) / 2 = 6, with no
    // rotation and scale 1, as the scene gives neither. The comparison is byte for byte, so the
    // frame step has to arrive at the very same floats, not just close ones.
    const TTransform3D expected =
        RefMakeTransform(TVector3(6.0f, 2.0f, 3.0f), TVector3(0.0f, 0.0f, 0.0f), 1.0f);
    EXPECT_EQ(std::memcmp(&cloud.fInstance->GetTransform(), &expected, sizeof expected), 0);
    EXPECT_FLOAT_EQ(scene->fScene->GetLightNoRef(0)->GetColor().G, 0.75f);
    EXPECT_FLOAT_EQ(scene->fScene->GetLightNoRef(1)->GetVector().x, 5.0f);
    // The primitive renders the new values without being rebuilt.
    Ray3D ray;
    ray.fOrigin = TVector3(-8.0f, 0.5f, 0.5f);
    ray.fDirection = TVector3(1.0f, 0.0f, 0.0f);
    TQXColorRGBA colour(0.0f, 0.0f, 0.0f, 0.0f);
    const RefObjectFrame frame(cloud.fInstance);
    // Only the return code is checked here. That a changed parameter really alters the colour is
    // shown by ChangedParameterShowsAtTheNextRayAndSameFrameRendersTheSame.
    EXPECT_EQ(cloud.fVolume->TraceRay(ray, ray, 4.0, 12.0, colour, nullptr, nullptr,
                                      cloud.fInstance, 0, 0, 0, 0),
              QX_S_OK);
}

TEST_F(SceneAnimation, ScaleKeysTakeOneNumberOrOnePerAxis) {
    std::unique_ptr<RefLoadedScene> scene = Load(Scene(R"({"frames": [1, 11], "keys": {
        "objects[0].scale": [[1, 2], [11, [1, 2, 4]]]}})"));
    RefSceneObject& cloud = scene->fObjects[0];
    struct Case {
        double fFrame;
        TVector3 fScale;
    };
    // The single number 2 in the first key counts as (2, 2, 2), so it can be blended with the
    // three numbers of the second: at frame 6 x is (2 + 1) / 2 = 1.5 and z is (2 + 4) / 2 = 3.
    const Case cases[] = {{1, TVector3(2.0f, 2.0f, 2.0f)},
                          {6, TVector3(1.5f, 2.0f, 3.0f)},
                          {11, TVector3(1.0f, 2.0f, 4.0f)}};
    for (const Case& c : cases) {
        scene->fAnimation->ApplyFrame(*scene, c.fFrame);
        // The position is not keyed, so it must stay at the scene's (1, 2, 3) through each change
        // of scale.
        const TTransform3D expected =
            RefMakeTransform(TVector3(1.0f, 2.0f, 3.0f), TVector3(0.0f, 0.0f, 0.0f), c.fScale);
        EXPECT_EQ(std::memcmp(&cloud.fInstance->GetTransform(), &expected, sizeof expected), 0)
            << "frame " << c.fFrame;
    }
}

TEST_F(SceneAnimation, CameraKeysMoveTheViewAndChangeTheFieldOfView) {
    std::unique_ptr<RefLoadedScene> scene = Load(Scene(R"({"frames": [1, 11], "keys": {
        "camera.position": [[1, [0, -30, 0]], [11, [0, -10, 0]]],
        "camera.target": [[1, [0, 0, 0]], [11, [10, 10, 0]]],
        "camera.fov": [[1, 30], [11, 60]]}})"));
    // The scene text has no camera entry, so the keys act on the camera the loader supplies. The
    // reference is taken once and read after both steps: a frame must change this camera in place,
    // not replace it.
    const RefCamera& camera = *scene->fScene->GetCamera();
    scene->fAnimation->ApplyFrame(*scene, 6);
    EXPECT_FLOAT_EQ(camera.GetPosition().y, -20.0f);
    EXPECT_FLOAT_EQ(camera.GetTarget().x, 5.0f);
    // At frame 6 the camera is at (0, −20, 0) and looks at (5, 5, 0). The difference is (5, 25,
    // 0), whose length is the root of 25 + 625. So the forward direction is worked out again from
    // the interpolated points, not interpolated itself.
    EXPECT_FLOAT_EQ(camera.GetForward().x, 5.0f / std::sqrt(25.0f + 625.0f));
    // The angle is what is interpolated, not its tangent: 30 and 60 degrees give 45, and half of
    // that is 22.5.
    EXPECT_NEAR(camera.GetTanHalfFov(), std::tan(22.5 * 3.14159265358979323846 / 180.0), 1e-6);
    // The up direction not keyed stays as loaded.
    EXPECT_FLOAT_EQ(camera.GetUpHint().z, 1.0f);
    // Stepping backwards must work too: from (0, −30, 0) towards the origin the view is straight
    // along +y again.
    scene->fAnimation->ApplyFrame(*scene, 1);
    EXPECT_FLOAT_EQ(camera.GetForward().y, 1.0f);
}

TEST_F(SceneAnimation, ChangedParameterShowsAtTheNextRayAndSameFrameRendersTheSame) {
    std::unique_ptr<RefLoadedScene> scene = Load(Scene(R"({"frames": [1, 3], "keys": {
        "objects[0].params.fNoiseOffsetX": [[1, 0], [3, 0.7]]}})"));
    RefSceneObject& cloud = scene->fObjects[0];
    // Ray and colour are made afresh on each call, so two results can differ only through the
    // state of the scene. The check inside is an EXPECT because gtest's ASSERT macros cannot be
    // used in a function that returns a value.
    auto trace = [&] {
        Ray3D ray;
        ray.fOrigin = TVector3(-8.0f, 0.2f, 0.1f);
        ray.fDirection = TVector3(1.0f, 0.0f, 0.0f);
        TQXColorRGBA colour(0.0f, 0.0f, 0.0f, 0.0f);
        const RefObjectFrame frame(cloud.fInstance);
        EXPECT_EQ(cloud.fVolume->TraceRay(ray, ray, 4.0, 12.0, colour, nullptr, nullptr,
                                          cloud.fInstance, 0, 0, 0, 0),
                  QX_S_OK);
        return colour;
    };
    // Traced before any ApplyFrame in this test. It is compared with frame 1 at the end, so the
    // test also relies on a loaded scene already standing at its first frame.
    const TQXColorRGBA first = trace();
    scene->fAnimation->ApplyFrame(*scene, 3);
    const TQXColorRGBA last = trace();
    EXPECT_NE(std::memcmp(&first, &last, sizeof first), 0);
    scene->fAnimation->ApplyFrame(*scene, 1);
    const TQXColorRGBA back = trace();
    // Compared bit for bit: nothing of frame 3 may linger in the picture after going back.
    EXPECT_EQ(std::memcmp(&first, &back, sizeof first), 0);
}

TEST_F(SceneAnimation, BadKeysAndPathsNameTheKeyPath) {
    struct Case {
        const char* fAnimation;
        const char* fError;
    };
    // The expected texts are only parts of the messages. After the quoted key path the first index
    // is the key, the second is 0 for its frame or 1 for its value, and a third is the component.
    // So camera.position with [0][1][1] points at the first key's value, y, which is 2e15. The
    // quotes keep the path's own brackets apart from these indices.
    const Case cases[] = {
        {R"([1, 2])", "animation: expected an object"},
        {R"({"frame": [1, 2]})", "animation.frame: unknown key"},
        {R"({"frames": [5, 2]})", "animation.frames: expected 0 <= first <= last"},
        {R"({"frames": [1.5, 2]})", "animation.frames: expected [first, last]"},
        {R"({"rate": 0})", "animation.rate: must be greater than 0"},
        {R"({"interpolation": "cubic"})", "animation.interpolation: expected \"linear\""},
        {R"({"keys": []})", "animation.keys: expected an object of key paths"},
        {R"({"keys": {"objects[0].params.fDensty": [[1, 1]]}})",
         "animation.keys[\"objects[0].params.fDensty\"]: unknown parameter fDensty of Clouds"},
        {R"({"keys": {"objects[3].params.fDensity": [[1, 1]]}})",
         "animation.keys[\"objects[3].params.fDensity\"]: no objects[3] in the scene (1 objects)"},
        {R"({"keys": {"objects[0].modifiers[1].params.fAngle": [[1, 1]]}})",
         "animation.keys[\"objects[0].modifiers[1].params.fAngle\"]: no modifiers[1]"},
        {R"({"keys": {"objects[0].modifiers[0].params.fDensity": [[1, 1]]}})",
         "unknown parameter fDensity of Twist"},
        {R"({"keys": {"lights[2].color": [[1, [1, 1, 1]]]}})",
         "animation.keys[\"lights[2].color\"]: no lights[2] in the scene (2 lights)"},
        {R"({"keys": {"lights[0].position": [[1, [1, 1, 1]]]}})",
         "a distant light has no position"},
        {R"({"keys": {"camera.zoom": [[1, 30]]}})",
         "animation.keys[\"camera.zoom\"]: not an animatable key path"},
        {R"({"keys": {"camera.height": [[1, 30]]}})",
         "animation.keys[\"camera.height\"]: a perspective camera has no height"},
        {R"({"keys": {"camera.fov": [[1, 30], [2, 180]]}})",
         "animation.keys[\"camera.fov\"][1][1]: expected degrees between 0 and 180"},
        {R"({"keys": {"camera.up": [[1, [0, 0, 0]]]}})",
         "animation.keys[\"camera.up\"][0][1]: must not be the zero vector"},
        {R"({"keys": {"camera.position": [[1, [0, 2e15, 0]]]}})",
         "animation.keys[\"camera.position\"][0][1][1]: beyond the ray tracer's reach"},
        {R"({"keys": {"objects[0].scale": [[1, [1, 0, 1]]]}})",
         "animation.keys[\"objects[0].scale\"][0][1]: must be greater than 0"},
        {R"({"keys": {"objects[0].scale": [[1, [1, 1]]]}})",
         "animation.keys[\"objects[0].scale\"][0][1]: expected an array of 3 numbers"},
        {R"({"keys": {"objects[0].params.fShadingMode": [[1, 1]]}})",
         "fShadingMode of Clouds cannot be animated"},
        {R"({"keys": {"objects[0].params.fDensity": []}})",
         "animation.keys[\"objects[0].params.fDensity\"]: expected a non-empty array"},
        {R"({"keys": {"objects[0].params.fDensity": [[1, 1], [1, 2]]}})",
         "animation.keys[\"objects[0].params.fDensity\"][1][0]: frames of keys must increase"},
        {R"({"keys": {"objects[0].params.fDensity": [[1, "a"]]}})",
         "animation.keys[\"objects[0].params.fDensity\"][0][1]: expected a number"},
        {R"({"keys": {"objects[0].position": [[1, [1, 2]]]}})",
         "animation.keys[\"objects[0].position\"][0][1]: expected an array of 3 numbers"},
        {R"({"keys": {"objects[0].scale": [[1, 0]]}})",
         "animation.keys[\"objects[0].scale\"][0][1]: must be greater than 0"},
        {R"({"keys": {"lights[0].direction": [[1, [0, 0, 0]]]}})",
         "animation.keys[\"lights[0].direction\"][0][1]: must not be the zero vector"},
        {R"({"keys": {"objects[0].params.fDensity": {"interpolation": "smooth"}}})",
         "animation.keys[\"objects[0].params.fDensity\"].keys: missing"},
        {R"({"keys": {"objects[0].params.fDensity": {"ease": 1, "keys": [[1, 1]]}}})",
         "animation.keys[\"objects[0].params.fDensity\"].ease: unknown key"},
    };
    // Each case loads its own scene, so one bad animation cannot affect the next, and a failure
    // prints both the input and the message it gave.
    for (const Case& c : cases) {
        const std::string error = ErrorOf(c.fAnimation);
        EXPECT_NE(error.find(c.fError), std::string::npos) << c.fAnimation << "\n  gave: " << error;
    }
}

// A key must hold what the loader would take for the parameter, with the loader's
// message: otherwise a frame could write what no scene could say.
TEST_F(SceneAnimation, KeysOutsideAParametersRangeAreRefusedWithTheLoadersMessage) {
    struct Case {
        const char* fKeys;
        const char* fError;
    };
    // The value is tested as it would be stored. 1e-50 is too small for a float and becomes 0, so
    // the message says 0 and fSize, which must be above 0, refuses it. 1e39 is over the largest
    // float, about 3.4e38. For integers the 32-bit limits come first: 1000000000000 gets that
    // message, while 20000 fits and fails on the field's own range.
    const Case cases[] = {
        {R"("objects[0].params.fDensity": [[1, 1], [10, -5]])",
         "animation.keys[\"objects[0].params.fDensity\"][1][1]: -5 is out of range (allowed: ≥ 0)"},
        {R"("objects[0].params.fSize": [[1, 10], [20, -4]])",
         "animation.keys[\"objects[0].params.fSize\"][1][1]: -4 is out of range (allowed: > 0)"},
        {R"("objects[0].params.fSize": [[1, 1e-50]])",
         "animation.keys[\"objects[0].params.fSize\"][0][1]: 0 is out of range (allowed: > 0)"},
        {R"("objects[0].params.fSphereCount": [[1, 1000000000000]])",
         "animation.keys[\"objects[0].params.fSphereCount\"][0][1]: expected an integer from "
         "-2147483648 to 2147483647"},
        {R"("objects[0].params.fSphereCount": [[1, 20000]])",
         "animation.keys[\"objects[0].params.fSphereCount\"][0][1]: 20000 is out of range "
         "(allowed: 0 … 10000)"},
        {R"("objects[0].params.fSphereCount": [[1, 2.5]])",
         "animation.keys[\"objects[0].params.fSphereCount\"][0][1]: expected an integer"},
        {R"("objects[0].modifiers[0].params.fAngle": [[1, 1e39]])",
         "animation.keys[\"objects[0].modifiers[0].params.fAngle\"][0][1]: number out of the "
         "range of a float"},
        {R"("objects[0].params.fLightDirection": [[1, [0, 1e39, 0]]])",
         "animation.keys[\"objects[0].params.fLightDirection\"][0][1][1]: number out of the "
         "range of a float"},
    };
    // Whole messages are compared here, unlike in the test above, so any change of wording in the
    // loader's range errors shows up. The text added around each case closes both the keys object
    // and the animation.
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(std::string(R"({"keys": {)") + c.fKeys + "}}"), c.fError) << c.fKeys;
}

// a + (b − a)·1 is 0 for a = 1, b = 1e-20: a frame on a key between two others
// must still give that key's value, not one outside the keys.
TEST_F(SceneAnimation, InterpolationStaysBetweenItsKeys) {
    // Each track dips from a large value to a tiny one and back, so the middle key is the end of
    // one segment and the start of the next. In double precision 1e-20 − 1 rounds to −1, which is
    // how the small key would be lost; 1e30 and 1e-30 put the smooth curve to the same test.
    std::unique_ptr<RefLoadedScene> scene = Load(Scene(R"({"frames": [1, 3], "keys": {
        "objects[0].params.fSize": [[1, 1], [2, 1e-20], [3, 1]],
        "objects[0].params.fDensity": {"interpolation": "smooth",
                                       "keys": [[1, 1e30], [2, 1e-30], [3, 1e30]]}}})"));
    const RefAnimation& animation = *scene->fAnimation;
    for (double frame : {1.0, 1.5, 2.0, 2.0000001, 2.5, 3.0}) {
        for (const RefAnimationTrack& track : animation.fTracks) {
            const double value = track.Evaluate(frame)[0];
            // The first two values bound the whole track, because the third key repeats the first.
            // A track with three different values would need the bounds of the segment the frame
            // falls in.
            EXPECT_GE(value, std::min(track.fValues[0][0], track.fValues[1][0])) << frame;
            EXPECT_LE(value, std::max(track.fValues[0][0], track.fValues[1][0])) << frame;
        }
    }
    // Exact on purpose: at a key's own frame its value must come back unrounded, not merely within
    // the bounds.
    EXPECT_EQ(animation.fTracks[0].Evaluate(2.0)[0], 1e-20);
    animation.ApplyFrame(*scene, 2.0);
    const RefClassInfo& clouds = *RefFindClass("Clouds");
    // The block holds floats, so the value is narrowed once more on the way in. 1e-20 is well
    // within a float's range and must still be above 0, the limit the loader sets for fSize.
    EXPECT_GT(FloatAt(scene->fObjects[0].fPrimitive.GetBlock(), clouds.FindField("fSize")->fOffset),
              0.0f);
}

} // namespace
