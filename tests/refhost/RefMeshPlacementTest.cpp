// Gas objects placed by the mesh that shapes them: an object shaped by a mesh and
// given no placement of its own lies exactly over the mesh's box, wherever the
// mesh is and however it is turned or scaled, and follows the mesh from frame to
// frame; any placement the user gives (or keys) wins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "RefTestSupport.h"
#include "refhost/animation/RefAnimation.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/services/RefHost.h"
#include "refhost/services/RefModule.h"

namespace {

using MeshPlacement = SceneFixture;

// A scene of one mesh and one Smog shaped by it; object holds the object's extra keys.
std::string ShapedScene(const std::string& mesh, const std::string& object = "",
                        const std::string& params = "") {
    // The arguments are bare JSON members without braces. The object's keys bring a comma after
    // them and the params one before them, each only when the text is not empty, so the result
    // parses either way. Params of "fSize": 0.25, for example, end up as a third member behind the
    // mesh name.
    return R"({"meshes": [{"name": "m", )" + mesh + R"(}],
               "objects": [{"name": "gas", "class": "Smog", )" +
           object + (object.empty() ? "" : ", ") +
           R"("params": {"fShapeSource": 0, "fMeshName": "m")" +
           (params.empty() ? "" : ", " + params) + "}}]}";
}

// The eight corners of the gas cube in the world must be the eight corners of the
// mesh's box carried into the world by the mesh's transform: the module stretches
// its unit cube onto that box, so the gas then lies where the mesh is.
void ExpectCubeCoversMeshBox(const RefLoadedScene& scene, const RefSceneObject& object) {
    // Takes the scene's first mesh, so this check fits only scenes where that mesh shapes the
    // object.
    RefMeshInstance& mesh = *scene.fScene->GetMeshes()[0].Get();
    TBBox3D box;
    mesh.GetInstanceBoundingBox(box, 2, 1);
    TVector3 centre;
    box.GetCenter(centre);
    const TVector3 half = box.fMax - centre;
    // The cube reaches from minus this size to plus this size on each axis in the object's own
    // space, before its transform.
    const float size = RefObjectSize(object);
    float reach = 0.0f;
    // Rounding in floats grows with the size of the coordinates, so the tolerance grows with the
    // largest coordinate of the box's transformed upper corner. With a reach of 53 it is 1e-5
    // times 54, or 5.4e-4.
    for (int axis = 0; axis < 3; ++axis)
        reach = std::max(reach, std::fabs(mesh.GetTransform().TransformPoint(box.fMax)[axis]));
    for (int corner = 0; corner < 8; ++corner) {
        // The three low bits of the corner number choose the signs: corner 5, binary 101, is (1,
        // -1, 1).
        const TVector3 v((corner & 1) ? 1.0f : -1.0f, (corner & 2) ? 1.0f : -1.0f,
                         (corner & 4) ? 1.0f : -1.0f);
        const TVector3 gas = object.fInstance->GetTransform().TransformPoint(
            TVector3(v.x * size, v.y * size, v.z * size));
        const TVector3 onMesh = mesh.GetTransform().TransformPoint(
            TVector3(centre.x + v.x * half.x, centre.y + v.y * half.y, centre.z + v.z * half.z));
        // Each cube corner is compared with the box corner of the same signs, so a cube that fills
        // the right space but is mirrored or has its axes swapped fails as well.
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(gas[axis], onMesh[axis], 1e-5f * (1.0f + reach))
                << "corner " << corner << ", axis " << axis;
    }
}

TEST_F(MeshPlacement, ObjectWithoutPlacementCoversItsMeshBox) {
    // The rows add one difficulty after another: offset, uneven scale, rotation combined with
    // uneven scale, and a cube size other than the default, which the object's scale has to make
    // up for.
    const struct {
        const char* fWhat;
        std::string fMesh;
        std::string fParams;
    } cases[] = {
        {"a sphere at the origin", R"("shape": "sphere")", ""},
        {"a moved, non-uniformly scaled sphere", R"("shape": "sphere", "position": [50, -3, 2],
                                                    "scale": [3, 1, 0.5])",
         ""},
        {"a turned torus off its centre", R"("shape": "torus", "radii": [2, 0.5],
                                            "position": [1, 2, 3], "rotation": [30, 45, 60],
                                            "scale": [2, 0.5, 1.5])",
         ""},
        {"a turned box and a small cube", R"("shape": "box", "rotation": [0, 90, 10], "scale": 4)",
         R"("fSize": 0.25)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fWhat);
        std::unique_ptr<RefLoadedScene> scene = Load(ShapedScene(c.fMesh, "", c.fParams));
        const RefSceneObject& object = scene->fObjects[0];
        // This is the index of the mesh that places the object; -1 stands for an object that the
        // scene places itself.
        EXPECT_EQ(object.fPlacingMesh, 0);
        EXPECT_EQ(object.fPlacement.fRotation, scene->fMeshPlacements[0].fRotation)
            << "the cube turns with its mesh";
        ExpectCubeCoversMeshBox(*scene, object);
        EXPECT_TRUE(scene->fWarnings.empty());
    }
}

TEST_F(MeshPlacement, OffCentreMeshMovesTheCubeByTheTurnedScaledBoxCentre) {
    // A unit box from (2, 0, 0) to (4, 2, 2): centre (3, 1, 1), half-extent 1. Scaled
    // by 2 on x and turned 90° about z, its centre lands at (0, 6, 1) + (−1, 6, 1).
    std::ostringstream obj;
    // Eight corners and twelve triangles; OBJ counts vertices from 1, so the faces name 1 to 8.
    obj << "v 2 0 0\nv 4 0 0\nv 4 2 0\nv 2 2 0\nv 2 0 2\nv 4 0 2\nv 4 2 2\nv 2 2 2\n"
        << "f 1 3 2\nf 1 4 3\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\n"
        << "f 2 3 7\nf 2 7 6\nf 3 4 8\nf 3 8 7\nf 4 1 5\nf 4 5 8\n";
    const std::string path = testing::TempDir() + "/offcentre-box.obj";
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before the loader opens it.
    std::ofstream(path) << obj.str();
    std::unique_ptr<RefLoadedScene> scene = Load(
        ShapedScene(R"("file": ")" + path +
                    R"(", "position": [0, 6, 1], "rotation": [0, 0, 90], "scale": [2, 1, 1])"));
    const RefPlacement& placement = scene->fObjects[0].fPlacement;
    // The box centre (3, 1, 1) becomes (6, 1, 1) when scaled, and the turn takes it to (-1, 6, 1).
    // Adding the mesh's position gives (-1, 12, 2). Turning before scaling would give another
    // point.
    EXPECT_NEAR(placement.fPosition.x, -1.0f, 1e-5f);
    EXPECT_NEAR(placement.fPosition.y, 12.0f, 1e-5f);
    EXPECT_NEAR(placement.fPosition.z, 2.0f, 1e-5f);
    // Half-extent times the mesh's scale over Smog's half edge of 4.
    EXPECT_FLOAT_EQ(placement.fScale.x, 0.5f);
    // On y and z the mesh's scale is 1, so 1 times 1 over 4 gives 0.25. The larger scale stays on
    // x although the turn points that axis along the world's y, because scale applies before
    // rotation.
    EXPECT_FLOAT_EQ(placement.fScale.y, 0.25f);
    EXPECT_FLOAT_EQ(placement.fScale.z, 0.25f);
    ExpectCubeCoversMeshBox(*scene, scene->fObjects[0]);
}

TEST_F(MeshPlacement, AnyPlacementKeyMeansTheScenePlacesTheObject) {
    // The keys given hold; the others keep their defaults (not the mesh's).
    const struct {
        std::string fKeys;
        // Position, rotation and scale, in that order.
        RefPlacement fExpected;
    } cases[] = {
        {R"("position": [1, 2, 3])", {{1, 2, 3}, {0, 0, 0}, {1, 1, 1}}},
        {R"("rotation": [0, 0, 45])", {{0, 0, 0}, {0, 0, 45}, {1, 1, 1}}},
        {R"("scale": [1, 2, 3])", {{0, 0, 0}, {0, 0, 0}, {1, 2, 3}}},
        {R"("scale": 1)", {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fKeys);
        // The mesh is moved and scaled away from the defaults, so a value taken over from it by
        // mistake shows up in the comparisons below. The row with a scale of 1 matters most: it
        // equals the default, yet the key being there is enough to stop the mesh from placing the
        // object.
        std::unique_ptr<RefLoadedScene> scene =
            Load(ShapedScene(R"("shape": "sphere", "position": [9, 9, 9], "scale": 3)", c.fKeys));
        const RefSceneObject& object = scene->fObjects[0];
        EXPECT_EQ(object.fPlacingMesh, -1);
        EXPECT_EQ(object.fPlacement.fPosition, c.fExpected.fPosition);
        EXPECT_EQ(object.fPlacement.fRotation, c.fExpected.fRotation);
        EXPECT_EQ(object.fPlacement.fScale, c.fExpected.fScale);
        const TTransform3D expected = RefMakeTransform(c.fExpected);
        // Compares bytes, so even a difference in the last bit or in the sign of a zero fails.
        EXPECT_EQ(std::memcmp(&object.fInstance->GetTransform(), &expected, sizeof expected), 0);
    }
}

TEST_F(MeshPlacement, ObjectsNotShapedByAMeshOfTheSceneStayWhereTheSceneSaysAsBefore) {
    // Three ways to have no placing mesh: the shape source is not the mesh although a mesh is
    // named, the name matches no mesh, or the scene has none. The first is no mistake and gives no
    // warning; the others warn that the gas is empty, with a suggestion only where a similar name
    // exists.
    const struct {
        const char* fWhat;
        std::string fScene;
        const char* fWarning; // "" for none
    } cases[] = {
        {"own shape, mesh named", R"({"meshes": [{"name": "m", "shape": "sphere", "scale": 3}],
             "objects": [{"name": "gas", "class": "Smog",
                          "params": {"fShapeSource": 1, "fMeshName": "m"}}]})",
         ""},
        {"no mesh of that name", R"({"meshes": [{"name": "m", "shape": "sphere", "scale": 3}],
             "objects": [{"name": "gas", "class": "Smog",
                          "params": {"fShapeSource": 0, "fMeshName": "n"}}]})",
         "objects[0].params.fMeshName: no mesh \"n\" in the scene (did you mean `m`?); the gas "
         "is empty"},
        {"no meshes at all", R"({"objects": [{"name": "gas", "class": "Smog",
                                  "params": {"fShapeSource": 0, "fMeshName": "m"}}]})",
         "objects[0].params.fMeshName: no mesh \"m\" in the scene; the gas is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fWhat);
        std::unique_ptr<RefLoadedScene> scene = Load(c.fScene);
        const RefSceneObject& object = scene->fObjects[0];
        EXPECT_EQ(object.fPlacingMesh, -1);
        const TTransform3D origin = RefMakeTransform(RefPlacement());
        EXPECT_EQ(std::memcmp(&object.fInstance->GetTransform(), &origin, sizeof origin), 0);
        // An empty expected text means that the scene must load without warnings.
        if (*c.fWarning) {
            ASSERT_EQ(scene->fWarnings.size(), 1u);
            EXPECT_EQ(scene->fWarnings[0], c.fWarning);
        } else {
            EXPECT_TRUE(scene->fWarnings.empty());
        }
    }
}

TEST_F(MeshPlacement, FlatMeshGivesAThinSlabAndAWarning) {
    // A plane has no extent along z: the cube keeps a slab of a thousandth of the
    // plane's half-width there, so that its scale stays greater than 0.
    std::unique_ptr<RefLoadedScene> scene =
        Load(ShapedScene(R"("shape": "plane", "position": [0, 0, 2], "scale": [4, 2, 3])"));
    const RefSceneObject& object = scene->fObjects[0];
    EXPECT_EQ(object.fPlacingMesh, 0);
    // The mesh's scale over the half edge of 4: 4 / 4 is 1 on x and 2 / 4 is 0.5 on y.
    EXPECT_FLOAT_EQ(object.fPlacement.fScale.x, 1.0f);
    EXPECT_FLOAT_EQ(object.fPlacement.fScale.y, 0.5f);
    // The slab's thousandth is scaled by the mesh like any other extent: 0.001 times 3 over 4 is
    // 0.00075.
    EXPECT_FLOAT_EQ(object.fPlacement.fScale.z, float(1.0e-3 * 3.0 / 4.0));
    EXPECT_EQ(object.fPlacement.fPosition, TVector3(0.0f, 0.0f, 2.0f));
    ASSERT_EQ(scene->fWarnings.size(), 1u);
    EXPECT_EQ(scene->fWarnings[0], "objects[0]: placed by mesh \"m\", flat along z: a flat mesh "
                                   "has no inside and shapes no gas");
}

TEST_F(MeshPlacement, PlacementBeyondAFloatIsASceneErrorNamingTheObject) {
    // The mesh's scale of 3e38 still fits in a float, whose largest value is about 3.4e38.
    // Dividing by the cube size of 0.01 is what goes beyond it: a half-extent of 1 would need a
    // scale of 3e40.
    EXPECT_EQ(ErrorOf(ShapedScene(R"("shape": "sphere", "scale": 3e38)", "", R"("fSize": 0.01)")),
              "objects[0]: placed by mesh \"m\": its box and placement give a scale beyond the "
              "range of a float; give the object a \"scale\" of its own");
}

// The bottle example's hand arithmetic (the cube's half-extent per axis is fSize
// times the scale) is what the mesh placement computes: without its placement the
// smoke lies exactly where the hand-placed one does, to the bit.
TEST_F(MeshPlacement, BottleSmokeWithoutPlacementLiesWhereTheHandPlacedOneDoes) {
    std::ifstream file(testsupport::SourcePath("examples/bottle-smoke.json"));
    std::ostringstream text;
    text << file.rdbuf();
    nlohmann::ordered_json byHand = RefParseJson(text.str(), "bottle-smoke.json");
    nlohmann::ordered_json byMesh = byHand;
    // Both keys must go, since either one left behind would keep the object placed by the scene.
    // All else in the two scenes is the same.
    byMesh["objects"][0].erase("position");
    byMesh["objects"][0].erase("scale");
    const std::string examples = testsupport::SourcePath("examples");
    std::unique_ptr<RefLoadedScene> hand = Load(byHand.dump(), examples);
    std::unique_ptr<RefLoadedScene> mesh = Load(byMesh.dump(), examples);
    EXPECT_EQ(hand->fObjects[0].fPlacingMesh, -1);
    EXPECT_EQ(mesh->fObjects[0].fPlacingMesh, 0);
    const TTransform3D& a = hand->fObjects[0].fInstance->GetTransform();
    const TTransform3D& b = mesh->fObjects[0].fInstance->GetTransform();
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    // These are exact comparisons on purpose: they pin the values themselves, while the byte
    // comparison above shows only that the two ways agree.
    EXPECT_EQ(mesh->fObjects[0].fPlacement.fPosition, TVector3(0.0f, 0.0f, 2.275f));
    EXPECT_EQ(mesh->fObjects[0].fPlacement.fScale, TVector3(0.3f, 0.3f, 0.56875f));
}

// ---------------------------------------------------------------------------
// Animation.

TEST_F(MeshPlacement, ObjectFollowsItsMovingMeshFrameByFrame) {
    std::unique_ptr<RefLoadedScene> scene = Load(R"({
        "meshes": [{"name": "m", "shape": "sphere", "scale": [2, 1, 1], "visible": false}],
        "objects": [{"name": "gas", "class": "Smog",
                     "params": {"fShapeSource": 0, "fMeshName": "m"}}],
        "animation": {"frames": [1, 2], "keys": {
            "meshes[0].position": [[1, [0, 0, 0]], [2, [5, 0, 1]]],
            "meshes[0].rotation": [[1, [0, 0, 0]], [2, [0, 0, 90]]]}}})");
    // The reference is kept across the frames, so it relies on ApplyFrame changing the objects in
    // place and not rebuilding their list.
    RefSceneObject& object = scene->fObjects[0];
    ASSERT_EQ(object.fPlacingMesh, 0);
    // Loading has already put the scene at its first frame, so the cube must fit before any frame
    // is applied.
    ExpectCubeCoversMeshBox(*scene, object);
    EXPECT_EQ(object.fPlacement.fPosition, TVector3(0.0f, 0.0f, 0.0f));

    // The object has no keys of its own; its move and turn in this frame come from the mesh alone.
    scene->fAnimation->ApplyFrame(*scene, 2.0);
    const RefMeshInstance& mesh = *scene->fScene->GetMeshes()[0].Get();
    EXPECT_EQ(mesh.GetTransform().fTranslation, TVector3(5.0f, 0.0f, 1.0f)) << "the mesh moved";
    EXPECT_EQ(object.fPlacement.fPosition, TVector3(5.0f, 0.0f, 1.0f));
    EXPECT_EQ(object.fPlacement.fRotation, TVector3(0.0f, 0.0f, 90.0f));
    ExpectCubeCoversMeshBox(*scene, object);
    // The placement record and the instance's transform are checked separately, since updating the
    // one does not by itself update the other.
    EXPECT_EQ(object.fInstance->GetTransform().fTranslation, TVector3(5.0f, 0.0f, 1.0f));

    // Back at the first frame, as a sequence rendered again would be.
    scene->fAnimation->ApplyFrame(*scene, 1.0);
    // Going back works only if the placement is worked out afresh from the mesh at each frame, not
    // added onto the last one.
    EXPECT_EQ(object.fInstance->GetTransform().fTranslation, TVector3(0.0f, 0.0f, 0.0f));
    ExpectCubeCoversMeshBox(*scene, object);
}

TEST_F(MeshPlacement, ObjectFollowsItsMeshScaleAndItsOwnAnimatedSize) {
    // The two tracks overlap in part. The size has no key before frame 2 and takes its first
    // value, 4, at frame 1; the mesh's scale has none after frame 2 and keeps its last value at
    // frame 3. A scale key may be one number or three.
    std::unique_ptr<RefLoadedScene> scene = Load(R"({
        "meshes": [{"name": "m", "shape": "box"}],
        "objects": [{"name": "gas", "class": "Smog",
                     "params": {"fShapeSource": 0, "fMeshName": "m"}}],
        "animation": {"frames": [1, 3], "keys": {
            "meshes[0].scale": [[1, 1], [2, [2, 1, 1]]],
            "objects[0].params.fSize": [[2, 4], [3, 2]]}}})");
    RefSceneObject& object = scene->fObjects[0];
    // The box's half-extent of 1 over the size of 4.
    EXPECT_FLOAT_EQ(object.fPlacement.fScale.x, 0.25f);
    scene->fAnimation->ApplyFrame(*scene, 2.0);
    // The mesh is now twice as wide: 2 / 4.
    EXPECT_FLOAT_EQ(object.fPlacement.fScale.x, 0.5f);
    ExpectCubeCoversMeshBox(*scene, object);
    scene->fAnimation->ApplyFrame(*scene, 3.0);
    // The mesh still has its scale of 2 while the size has dropped to 2, so 2 / 2 gives 1. A
    // placement renewed only when the mesh changes would stay at 0.5 here.
    EXPECT_FLOAT_EQ(object.fPlacement.fScale.x, 1.0f) << "half the cube, twice the scale";
    ExpectCubeCoversMeshBox(*scene, object);
}

TEST_F(MeshPlacement, KeyedObjectPlacementWinsOverItsMovingMesh) {
    std::unique_ptr<RefLoadedScene> scene = Load(R"({
        "meshes": [{"name": "m", "shape": "sphere", "scale": 3}],
        "objects": [{"name": "gas", "class": "Smog",
                     "params": {"fShapeSource": 0, "fMeshName": "m"}}],
        "animation": {"frames": [1, 2], "keys": {
            "meshes[0].position": [[1, [0, 0, 0]], [2, [5, 0, 0]]],
            "objects[0].position": [[1, [0, 0, 7]], [2, [0, 0, 8]]]}}})");
    RefSceneObject& object = scene->fObjects[0];
    // The object itself has no placement key; a track for its position is enough to decide this at
    // load time.
    EXPECT_EQ(object.fPlacingMesh, -1) << "the user places an object whose placement is keyed";
    EXPECT_EQ(object.fInstance->GetTransform().fTranslation, TVector3(0.0f, 0.0f, 7.0f));
    // The scale has no track, and it keeps its default instead of taking one from the mesh, which
    // has a scale of 3.
    EXPECT_EQ(object.fPlacement.fScale, TVector3(1.0f, 1.0f, 1.0f));
    scene->fAnimation->ApplyFrame(*scene, 2.0);
    EXPECT_EQ(object.fInstance->GetTransform().fTranslation, TVector3(0.0f, 0.0f, 8.0f));
    EXPECT_EQ(object.fPlacement.fPosition, TVector3(0.0f, 0.0f, 8.0f));
    // The mesh did move in this frame, so the object's staying on its own track is not due to a
    // mesh that stood still.
    EXPECT_EQ(scene->fScene->GetMeshes()[0]->GetTransform().fTranslation,
              TVector3(5.0f, 0.0f, 0.0f));
}

TEST_F(MeshPlacement, BadMeshKeysNameTheirPath) {
    // The outer brace is left open here and closed when the message is asked for below.
    const std::string meshes = R"({"meshes": [{"name": "m", "shape": "box"}], "animation": )";
    // The indices after the key path count from 0: first the entry in the track, then its part,
    // the frame or the value. So [1][1] is the value of the second entry; the first entry's scale
    // of 1 is valid and passes.
    const struct {
        std::string fAnimation;
        std::string fMessage;
    } cases[] = {
        {R"({"keys": {"meshes[1].position": [[1, [0, 0, 0]]]}})",
         R"(animation.keys["meshes[1].position"]: no meshes[1] in the scene (1 meshes))"},
        {R"({"keys": {"meshes[0].scale": [[1, 1], [2, [1, 0, 1]]]}})",
         R"(animation.keys["meshes[0].scale"][1][1]: must be greater than 0)"},
        {R"({"keys": {"meshes[0].rotation": [[1, 90]]}})",
         R"(animation.keys["meshes[0].rotation"][0][1]: expected an array of 3 numbers)"},
        {R"({"keys": {"meshes[0].shader": [[1, 1]]}})",
         R"(animation.keys["meshes[0].shader"]: not an animatable key path)"},
    };
    for (const auto& c : cases) {
        const std::string message = ErrorOf(meshes + c.fAnimation + "}");
        // Only the beginning is compared, so a message may go on after the listed text, but it
        // must start with the key path.
        EXPECT_EQ(message.substr(0, c.fMessage.size()), c.fMessage) << message;
    }
}

} // namespace
