// Gas placed by its mesh, as a user sees it: the bottle example without its hand
// arithmetic renders the same image, a mesh keyed across frames carries its gas
// along, and `gasrender info SCENE` says where each object lies and what placed it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "GasrenderRunner.h"

namespace {

using Json = nlohmann::ordered_json;

// The bottle example with its mesh file named absolutely, so that it loads from a
// scratch directory.
Json BottleScene() {
    Json scene = Json::parse(ReadFile(testsupport::SourcePath("examples/bottle-smoke.json")));
    // The path stored in the example is replaced because each test runs gasrender from its own
    // scratch directory, where a path relative to the examples would not resolve.
    scene["meshes"][0]["file"] = testsupport::SourcePath("examples/meshes/bottle.obj");
    return scene;
}

// Both scenes come from the same parsed example and differ only in the two erased members, so any
// difference between the images comes from how the gas was placed.
TEST(MeshPlacementRender, BottleSmokeWithoutPlacementRendersTheHandPlacedImage) {
    ScratchDirectory directory("mesh-placed-bottle");
    Json byMesh = BottleScene();
    // Any other placement member, such as a rotation, would stay in both scenes; only position and
    // scale are left for the mesh to supply.
    byMesh["objects"][0].erase("position");
    byMesh["objects"][0].erase("scale");
    WriteFile(directory + "/hand.json", BottleScene().dump());
    WriteFile(directory + "/mesh.json", byMesh.dump());
    for (const char* name : {"hand", "mesh"}) {
        const RunResult run = RunGasrender(directory, {"render", std::string(name) + ".json", "-o",
                                                       std::string(name) + ".pfm", "--width", "64",
                                                       "--height", "48", "-q"});
        ASSERT_EQ(run.fExit, 0) << run.fErr;
    }
    const std::string hand = ReadFile(directory + "/hand.pfm");
    // A colour PFM holds three 4-byte floats per pixel, so 64 x 48 pixels take 36864 bytes, and
    // the text header makes the file strictly larger. Without this check two empty or truncated
    // files would compare equal below.
    EXPECT_GT(hand.size(), 64u * 48u * 12u);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two binary images, as EXPECT_EQ
    // would.
    EXPECT_TRUE(ReadFile(directory + "/mesh.pfm") == hand) << "the two images differ";
}

// A hidden sphere that moves right between frames 1 and 2, shaping a Smog that
// gives no placement of its own.
std::string MovingMeshScene(const std::string& meshPlacement, const std::string& animation) {
    // Both arguments are spliced in as raw JSON text. meshPlacement becomes the last member of the
    // mesh, so it must not end in a comma; animation follows the objects array, so it is either
    // empty or starts with a comma.
    return R"({
    "image": {"width": 32, "height": 20, "background": [0, 0, 0, 1]},
    "camera": {"position": [0, -20, 0], "target": [0, 0, 0], "fov": 40},
    "meshes": [{"name": "ball", "shape": "sphere", "segments": 24, "visible": false,
                "scale": [2, 1, 1.5], )" +
           meshPlacement + R"(}],
    "objects": [{"name": "gas", "class": "Smog",
                 "params": {"fShapeSource": 0, "fMeshName": "ball", "fDensity": 3}}])" +
           animation + "}";
}

TEST(MeshPlacementRender, GasFollowsItsKeyedMeshToTheFrameItIsAt) {
    ScratchDirectory directory("mesh-placed-moving");
    WriteFile(directory + "/moving.json",
              MovingMeshScene(R"("position": [-3, 0, 0])",
                              R"(, "animation": {"frames": [1, 2], "keys": {
                                    "meshes[0].position": [[1, [-3, 0, 0]], [2, [3, 0, 1]]]}})"));
    // The mesh stands where the key of frame 2 puts it, (3, 0, 1), and nothing is animated, which
    // gives a reference for that frame that does not depend on keys.
    WriteFile(directory + "/still.json", MovingMeshScene(R"("position": [3, 0, 1])", ""));
    const RunResult frames = RunGasrender(
        directory, {"render", "moving.json", "-o", "frame_#.pfm", "--frames", "1-2", "-q"});
    ASSERT_EQ(frames.fExit, 0) << frames.fErr;
    const RunResult still =
        RunGasrender(directory, {"render", "still.json", "-o", "still.pfm", "-q"});
    ASSERT_EQ(still.fExit, 0) << still.fErr;
    const std::string first = ReadFile(directory + "/frame_1.pfm");
    const std::string second = ReadFile(directory + "/frame_2.pfm");
    // The mesh is invisible, so only the gas can make the frames differ. This also rules out a gas
    // that never shows, for which the comparison with the still would pass on two blank images.
    EXPECT_FALSE(first == second) << "the gas moved with its mesh";
    EXPECT_TRUE(ReadFile(directory + "/still.pfm") == second)
        << "frame 2 is the still scene with the mesh where frame 2 puts it";
}

TEST(MeshPlacementInfo, PrintsEachObjectsBoxAndWhatPlacedIt) {
    ScratchDirectory directory("mesh-placed-info");
    // The turn of 90 degrees about z shows that half-extents are reported along the object's own
    // axes: they stay (2, 1, 0.5), where a box along the world axes would have (1, 2, 0.5). For
    // the fog, fSize 2 times scale (1, 2, 3) gives (2, 4, 6).
    WriteFile(directory + "/scene.json", R"({
        "meshes": [{"name": "bottle", "shape": "box", "position": [1, 2, 3],
                    "rotation": [0, 0, 90], "scale": [2, 1, 0.5]}],
        "objects": [{"name": "in the bottle", "class": "Smog",
                     "params": {"fShapeSource": 0, "fMeshName": "bottle"}},
                    {"name": "fog", "class": "Clouds", "position": [0, 0, 4],
                     "scale": [1, 2, 3], "params": {"fSize": 2}}]})");
    const RunResult text = RunGasrender(directory, {"info", "scene.json"});
    ASSERT_EQ(text.fExit, 0) << text.fErr;
    EXPECT_TRUE(text.fErr.empty()) << text.fErr;
    // The module list comes first, unchanged; then the scene's objects.
    const RunResult modules = RunGasrender(directory, {"info"});
    // rfind with position 0 tests for a prefix. It has to be an ASSERT, since substr below throws
    // when the module list is longer than the output.
    ASSERT_EQ(text.fOut.rfind(modules.fOut, 0), 0u) << text.fOut;
    EXPECT_EQ(text.fOut.substr(modules.fOut.size()),
              "scene scene.json\n"
              "  \"in the bottle\" Smog: centre (1, 2, 3), rotation (0, 0, 90), half-extents "
              "(2, 1, 0.5); placed by mesh \"bottle\"\n"
              "  \"fog\" Clouds: centre (0, 0, 4), rotation (0, 0, 0), half-extents (2, 4, 6); "
              "placed in the scene\n");

    const RunResult json = RunGasrender(directory, {"info", "scene.json", "--json"});
    ASSERT_EQ(json.fExit, 0) << json.fErr;
    const Json document = Json::parse(json.fOut);
    EXPECT_TRUE(document.contains("modules"));
    const Json& objects = document["objects"];
    // Stops the test before objects[0] and objects[1] are read from an array that may be too
    // short.
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["name"], "in the bottle");
    EXPECT_EQ(objects[0]["center"], Json::parse("[1.0, 2.0, 3.0]"));
    EXPECT_EQ(objects[0]["rotation"], Json::parse("[0.0, 0.0, 90.0]"));
    EXPECT_EQ(objects[0]["halfExtents"], Json::parse("[2.0, 1.0, 0.5]"));
    EXPECT_EQ(objects[0]["placedBy"], "mesh");
    EXPECT_EQ(objects[0]["mesh"], "bottle");
    EXPECT_EQ(objects[1]["placedBy"], "scene");
    // The key is left out altogether for an object placed by the scene, not written as null or as
    // an empty name.
    EXPECT_FALSE(objects[1].contains("mesh"));
    EXPECT_EQ(objects[1]["halfExtents"], Json::parse("[2.0, 4.0, 6.0]"));
}

// The key at frame 5 puts the mesh at x = -1 while its static position says -3, so a centre of -1
// proves that the keys were applied before the box was worked out.
TEST(MeshPlacementInfo, AnimatedSceneIsShownAtItsFirstFrame) {
    ScratchDirectory directory("mesh-placed-info-anim");
    WriteFile(directory + "/moving.json",
              MovingMeshScene(R"("position": [-3, 0, 0])",
                              R"(, "animation": {"frames": [5, 6], "keys": {
                                    "meshes[0].position": [[5, [-1, 0, 0]], [6, [3, 0, 1]]]}})"));
    const RunResult run = RunGasrender(directory, {"info", "moving.json"});
    ASSERT_EQ(run.fExit, 0) << run.fErr;
    // Searched for, not compared whole, because the module list precedes the scene's lines.
    EXPECT_NE(run.fOut.find("scene moving.json at frame 5\n"
                            "  \"gas\" Smog: centre (-1, 0, 0), rotation (0, 0, 0), half-extents "
                            "(2, 1, 1.5); placed by mesh \"ball\"\n"),
              std::string::npos)
        << run.fOut;
}

TEST(MeshPlacementInfo, BadSceneIsAnInputErrorWithNothingOnStdout) {
    ScratchDirectory directory("mesh-placed-info-bad");
    // The second scale, 3e38, still fits a float, whose largest value is about 3.4e38. Filling
    // that mesh with a gas box of half-size 0.01 would take a scale near 3e38 / 0.01 = 3e40, which
    // does not fit, so the error arises in the placement and not in reading the number.
    const struct {
        const char* fScene;
        const char* fMessage;
    } cases[] = {
        {R"({"objects": [{"name": "a", "class": "Smug"}]})",
         "objects[0].class: unknown primitive class \"Smug\""},
        {R"({"meshes": [{"name": "m", "shape": "sphere", "scale": 3e38}],
             "objects": [{"name": "a", "class": "Smog",
                          "params": {"fShapeSource": 0, "fMeshName": "m", "fSize": 0.01}}]})",
         "objects[0]: placed by mesh \"m\": its box and placement give a scale beyond"},
    };
    for (const auto& c : cases) {
        WriteFile(directory + "/scene.json", c.fScene);
        const RunResult run = RunGasrender(directory, {"info", "scene.json"});
        EXPECT_EQ(run.fExit, 2) << c.fScene;
        // Not even the module list, which leads the output for a good scene, may appear, so the
        // scene has to be loaded and placed before anything is printed.
        EXPECT_TRUE(run.fOut.empty()) << run.fOut;
        EXPECT_NE(run.fErr.find(c.fMessage), std::string::npos) << run.fErr;
    }
}

} // namespace
