// Animated scenes rendered as numbered sequences: a frame of a sequence is the
// same image as that frame rendered alone, a keyed light changes the lighting at
// the frame it changes and not before, and a failed frame stops the run with the
// frames before it complete.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "GasrenderRunner.h"

namespace {

// Self-shadowed smog under a sun whose direction is held until frame 3 and then
// turned at frame 4; rising smoke whose noise offset is keyed over the frames.
const char* const kAnimatedScene = R"({
    "image": {"width": 24, "height": 16, "background": [0, 0, 0, 1]},
    "camera": {"position": [0, -20, 2], "target": [0, 0, 0], "fov": 30},
    "lights": [{"name": "sun", "type": "distant", "direction": [0, 0, -1]}],
    "objects": [
      {"name": "smog", "class": "Smog", "position": [-2, 0, 0],
       "params": {"fShadingMode": "Opt2", "fDensity": 2.0}},
      {"name": "smoke", "class": "RisingSmoke", "position": [2, 0, 0],
       "params": {"fShadingMode": "Opt2"}}],
    "animation": {"frames": [1, 4], "keys": {
      "lights[0].direction": [[1, [0, 0, -1]], [3, [0, 0, -1]], [4, [1, 0.5, -0.2]]],
      "objects[1].params.fNoiseOffsetZ": {"interpolation": "smooth", "keys": [[1, 0], [4, -1.5]]}}}})";

// The same scene without animation, at frame 4's values.
const char* const kStillAtFrame4 = R"({
    "image": {"width": 24, "height": 16, "background": [0, 0, 0, 1]},
    "camera": {"position": [0, -20, 2], "target": [0, 0, 0], "fov": 30},
    "lights": [{"name": "sun", "type": "distant", "direction": [1, 0.5, -0.2]}],
    "objects": [
      {"name": "smog", "class": "Smog", "position": [-2, 0, 0],
       "params": {"fShadingMode": "Opt2", "fDensity": 2.0}},
      {"name": "smoke", "class": "RisingSmoke", "position": [2, 0, 0],
       "params": {"fShadingMode": "Opt2", "fNoiseOffsetZ": -1.5}}]})";

// Mesh-shaped gas scaled per axis beside smoke scaled per axis and keyed per axis,
// seen by a camera that moves and zooms.
const char* const kMovingCameraScene = R"({
    "image": {"width": 24, "height": 16, "background": [0, 0, 0, 1]},
    "camera": {"position": [0, -20, 2], "target": [0, 0, 0], "fov": 30},
    "meshes": [{"name": "box", "shape": "box"}],
    "objects": [
      {"name": "boxed", "class": "Clouds", "position": [-2, 0, 0], "scale": [1, 0.5, 1.5],
       "params": {"fShapeSource": 0, "fMeshName": "box"}},
      {"name": "smoke", "class": "RisingSmoke", "position": [2, 0, 0], "scale": [1, 1, 1.5]}],
    "animation": {"frames": [1, 3], "keys": {
      "objects[1].scale": [[1, [1, 1, 1.5]], [3, 2]],
      "camera.position": [[1, [0, -20, 2]], [3, [4, -16, 6]]],
      "camera.up": [[1, [0, 0, 1]], [3, [0.2, 0, 1]]],
      "camera.fov": [[1, 30], [3, 40]]}}})";

// The same scene without animation, at frame 3's values.
const char* const kMovingCameraAtFrame3 = R"({
    "image": {"width": 24, "height": 16, "background": [0, 0, 0, 1]},
    "camera": {"position": [4, -16, 6], "target": [0, 0, 0], "up": [0.2, 0, 1], "fov": 40},
    "meshes": [{"name": "box", "shape": "box"}],
    "objects": [
      {"name": "boxed", "class": "Clouds", "position": [-2, 0, 0], "scale": [1, 0.5, 1.5],
       "params": {"fShapeSource": 0, "fMeshName": "box"}},
      {"name": "smoke", "class": "RisingSmoke", "position": [2, 0, 0], "scale": 2}]})";

// The left third of a PFM image (the smog's side, away from the smoke), as bytes.
std::string LeftPart(const std::string& image) {
    const std::string header = "PF\n24 16\n-1.0\n";
    std::string part;
    for (size_t row = 0; row < 16; ++row)
        part += image.substr(header.size() + row * 24 * 12, 8 * 12);
    return part;
}

TEST(AnimationRender, FrameOfASequenceEqualsTheFrameRenderedAlone) {
    ScratchDirectory directory("anim-alone");
    WriteFile(directory + "/scene.json", kAnimatedScene);
    WriteFile(directory + "/still.json", kStillAtFrame4);
    const RunResult sequence = RunGasrender(
        directory, {"render", "scene.json", "-o", "seq_####.pfm", "--frames", "1-4", "-q"});
    ASSERT_EQ(sequence.fExit, 0) << sequence.fErr;
    EXPECT_EQ(Files(directory),
              (std::vector<std::string>{"scene.json", "seq_0001.pfm", "seq_0002.pfm",
                                        "seq_0003.pfm", "seq_0004.pfm", "still.json"}));
    for (const char* frame : {"2", "4"}) {
        const RunResult alone =
            RunGasrender(directory, {"render", "scene.json", "-o", "alone_#.pfm", "--frames", frame,
                                     "-q", "--threads", "1"});
        ASSERT_EQ(alone.fExit, 0) << alone.fErr;
        const std::string a = ReadFile(directory + "/alone_" + frame + ".pfm");
        EXPECT_TRUE(ReadFile(directory + "/seq_000" + frame + ".pfm") == a) << "frame " << frame;
    }
    // Frame 4 is the still scene at frame 4's values.
    const RunResult still =
        RunGasrender(directory, {"render", "still.json", "-o", "still.pfm", "-q"});
    ASSERT_EQ(still.fExit, 0) << still.fErr;
    EXPECT_TRUE(ReadFile(directory + "/still.pfm") == ReadFile(directory + "/seq_0004.pfm"));
}

TEST(AnimationRender, PerAxisScalesAndAKeyedCameraRenderAsTheStillSceneAtTheirFrame) {
    ScratchDirectory directory("anim-camera");
    WriteFile(directory + "/scene.json", kMovingCameraScene);
    WriteFile(directory + "/still.json", kMovingCameraAtFrame3);
    const RunResult sequence = RunGasrender(
        directory, {"render", "scene.json", "-o", "seq_#.pfm", "--frames", "1-3", "-q"});
    ASSERT_EQ(sequence.fExit, 0) << sequence.fErr;
    EXPECT_TRUE(sequence.fErr.empty()) << sequence.fErr;
    const RunResult still =
        RunGasrender(directory, {"render", "still.json", "-o", "still.pfm", "-q"});
    ASSERT_EQ(still.fExit, 0) << still.fErr;
    EXPECT_TRUE(ReadFile(directory + "/still.pfm") == ReadFile(directory + "/seq_3.pfm"));
    EXPECT_FALSE(ReadFile(directory + "/seq_1.pfm") == ReadFile(directory + "/seq_2.pfm"));
}

TEST(AnimationRender, KeyedLightChangesLightingAtItsFrameAndNotBefore) {
    ScratchDirectory directory("anim-light");
    WriteFile(directory + "/scene.json", kAnimatedScene);
    const RunResult run = RunGasrender(
        directory, {"render", "scene.json", "-o", "f_##.pfm", "--frames", "1-4", "-q"});
    ASSERT_EQ(run.fExit, 0) << run.fErr;
    const std::string f1 = LeftPart(ReadFile(directory + "/f_01.pfm"));
    EXPECT_TRUE(LeftPart(ReadFile(directory + "/f_02.pfm")) == f1);
    EXPECT_TRUE(LeftPart(ReadFile(directory + "/f_03.pfm")) == f1);
    EXPECT_FALSE(LeftPart(ReadFile(directory + "/f_04.pfm")) == f1);
    // The smoke's keyed offset moves it on every frame.
    EXPECT_FALSE(ReadFile(directory + "/f_01.pfm") == ReadFile(directory + "/f_02.pfm"));
}

TEST(AnimationRender, FailedFrameStopsTheRunAndKeepsTheFramesBefore) {
    ScratchDirectory directory("anim-fail");
    WriteFile(directory + "/scene.json", kAnimatedScene);
    // A directory where frame 2 is to go: writing it fails.
    mkdir((directory + "/seq_0002.png").c_str(), 0755);
    const RunResult run =
        RunGasrender(directory, {"render", "scene.json", "-o", "seq_####.png", "-q"});
    EXPECT_EQ(run.fExit, 1);
    EXPECT_NE(run.fErr.find("seq_0002.png"), std::string::npos) << run.fErr;
    EXPECT_EQ(Files(directory),
              (std::vector<std::string>{"scene.json", "seq_0001.png", "seq_0002.png"}));
}

TEST(AnimationRender, BadFramesAndPatternsAreUsageErrors) {
    ScratchDirectory directory("anim-usage");
    WriteFile(directory + "/scene.json", kAnimatedScene);
    struct Case {
        std::vector<std::string> fArgs;
        const char* fError;
    };
    const Case cases[] = {
        {{"--frames", "4-1", "-o", "a_#.png"}, "--frames: the last frame comes before the first"},
        {{"--frames", "x", "-o", "a_#.png"}, "--frames: expected a frame number"},
        {{"--frames", "1-3", "-o", "a.png"}, "--output: several frames need a run of '#'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", "scene.json", "-q"};
        args.insert(args.end(), c.fArgs.begin(), c.fArgs.end());
        const RunResult run = RunGasrender(directory, args);
        EXPECT_EQ(run.fExit, 2) << c.fError;
        EXPECT_NE(run.fErr.find(c.fError), std::string::npos) << run.fErr;
    }
    WriteFile(directory + "/bad.json",
              R"({"objects": [{"name": "a", "class": "Smog"}],
                  "animation": {"keys": {"objects[0].params.fDensty": [[1, 2]]}}})");
    const RunResult bad = RunGasrender(directory, {"render", "bad.json", "-q"});
    EXPECT_EQ(bad.fExit, 2);
    EXPECT_NE(bad.fErr.find("animation.keys[\"objects[0].params.fDensty\"]"), std::string::npos)
        << bad.fErr;
    EXPECT_EQ(Files(directory), (std::vector<std::string>{"bad.json", "scene.json"}));
}

} // namespace
