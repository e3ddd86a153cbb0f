// gasrender blender through Blender itself (headless, Cycles): the `match` look
// reproduces gasrender's image of the examples and of a moved, turned and unevenly
// scaled cloud; the `physical` look lets a coloured sun tint the gas and one gas
// shadow another. Without Blender the command stops with one line saying how to
// install it. The image tests are skipped, saying so, where Blender is missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "GasrenderRunner.h"

namespace {

using Json = nlohmann::ordered_json;

// Renders small gas scenes through the `gasrender blender` command and judges the resulting images
// by numbers. Each image test takes a scene from GasOnly or writes its own JSON into a scratch
// directory, hands it to BuildInBlender, and gives the image to Compare, which starts Blender once
// more to measure it. The match test holds Blender's image against one that gasrender renders of
// the same scene; the physical tests hold two Blender images against each other that differ in one
// setting. The steps pass files on by name, so they share one scratch directory and run in that
// order.
const std::string kExamples = std::string(GAS_SOURCE_DIR) + "/examples";
const std::string kCompareScript =
    std::string(GAS_SOURCE_DIR) + "/tests/tools/blender/compare_images.py";

// The shell exits with 0 when it finds the command on PATH, so the answer follows the environment
// the tests run in.
bool HaveBlender() {
    return std::system("command -v blender > /dev/null 2>&1") == 0;
}

// This is a macro because GTEST_SKIP returns from the function it stands in: inside a helper
// function it would leave only the helper, and the test body would run on. It belongs before any
// other work of a test.
#define SKIP_WITHOUT_BLENDER()                                                                     \
    if (!HaveBlender())                                                                            \
    GTEST_SKIP() << "blender is not installed (Debian: sudo apt-get install blender); "            \
                    "the Blender image tests did not run"

// A scene of the examples with what only the gas shows: a transparent background and
// its meshes hidden (mesh-shaped gas keeps its mesh), mesh files found from anywhere.
std::string GasOnly(const std::string& directory, const std::string& example) {
    Json scene = Json::parse(ReadFile(kExamples + "/" + example));
    if (!scene.contains("image")) scene["image"] = Json::object();
    scene["image"]["background"] = Json::array({0, 0, 0, 0});
    if (scene.contains("meshes"))
        for (Json& mesh : scene["meshes"]) {
            mesh["visible"] = false;
            // The changed scene lies in another directory than the example, so a mesh path
            // relative to the examples gets that directory in front. A mesh without a file has no
            // path to rewrite.
            if (mesh.contains("file"))
                mesh["file"] = kExamples + "/" + mesh["file"].get<std::string>();
        }
    const std::string path = directory + "/" + example;
    WriteFile(path, scene.dump(1));
    return path;
}

// The zeros are also what a failed measurement returns. An IoU or alpha ratio of 0 lies below the
// lower bounds of the match test, so a missing result cannot pass there.
struct Measures {
    double fIoU = 0.0, fAlphaRatio = 0.0, fMeanAbsRgb = 0.0, fRedBlue = 0.0, fBrightness = 0.0;
};

// Compares two images in Blender (compare_images.py); side: a side-by-side PNG or "".
Measures Compare(const std::string& directory, const std::string& first, const std::string& second,
                 const std::string& side = "") {
    // Blender leaves what follows `--` to the script. The factory startup keeps the user's own
    // preferences and add-ons out of the measurement, and ShellQuote keeps a path with spaces in
    // one piece.
    const RunResult run = RunInDirectory(
        directory, "cd " + ShellQuote(directory) + " && blender -b --factory-startup --python " +
                       ShellQuote(kCompareScript) + " -- " + ShellQuote(first) + " " +
                       ShellQuote(second) + (side.empty() ? "" : " " + ShellQuote(side)) +
                       " > .stdout 2> .stderr");
    Measures measures;
    const size_t at = run.fOut.find("MEASURES ");
    // EXPECT rather than ASSERT, because ASSERT can only stand in a function that returns void.
    // The early return below takes over the stopping.
    EXPECT_NE(at, std::string::npos) << run.fOut << run.fErr;
    if (at == std::string::npos) return measures;
    // Blender prints lines of its own, so only the marked line is parsed. The marker is 9
    // characters long: found at 100 with the line ending at 160, the JSON starts at 109 and has
    // 160 - 100 - 9 = 51 characters.
    const std::string line = run.fOut.substr(at + 9, run.fOut.find('\n', at) - at - 9);
    const Json json = Json::parse(line);
    measures.fIoU = json["iou"];
    measures.fAlphaRatio = json["alpha_ratio"];
    measures.fMeanAbsRgb = json["mean_abs_rgb"];
    measures.fRedBlue = json["red_blue"];
    measures.fBrightness = json["brightness"];
    return measures;
}

// `gasrender blender` with the test's small image: 320×180, 16 samples, 2 threads.
RunResult BuildInBlender(const std::string& directory, const std::string& scene,
                         const std::string& name, const std::string& look,
                         const std::vector<std::string>& more = {}) {
    // The output names are relative and land in the scratch directory, where the tests then look
    // for the .exr.
    std::vector<std::string> args = {"blender",       scene,         "-o",        name + ".blend",
                                     "--render",      name + ".exr", "--look",    look,
                                     "--width",       "320",         "--height",  "180",
                                     "--samples",     "16",          "--threads", "2",
                                     "--transparent", "-q"};
    args.insert(args.end(), more.begin(), more.end());
    return RunGasrender(directory, args);
}

// The match look against gasrender's own image of the same scene.
TEST(GasrenderBlender, MatchLookReproducesTheRender) {
    SKIP_WITHOUT_BLENDER();
    struct Case {
        const char* fName;
        const char* fExample; // or null: the stretched cloud
        // Options that pick one frame of an animation. Both commands get the same ones, or they
        // would draw different moments of the smoke.
        std::vector<std::string> fFrame;
    };
    const Case cases[] = {
        {"clouds", "clouds.json", {}},
        {"campfire", "campfire.json", {}},
        {"smog-bank", "smog-bank.json", {}},
        {"stretched", nullptr, {}},
        {"rising-smoke", "anim-rising-smoke.json", {"--frames", "20"}},
        {"bottle-smoke", "bottle-smoke.json", {}},
    };
    ScratchDirectory directory("blender-match");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fName);
        std::string scene;
        if (c.fExample) {
            scene = GasOnly(directory, c.fExample);
        } else {
            scene = directory + "/stretched.json";
            // Uneven scales together with a rotation reveal the two being applied in the wrong
            // order, which an evenly scaled cloud would hide. The camera aims at the cloud's own
            // position to keep it in the picture.
            WriteFile(scene, R"({"image": {"background": [0, 0, 0, 0]},
                "camera": {"position": [3, -26, 7], "target": [3, -2, 5], "fov": 34},
                "lights": [{"name": "sun", "type": "distant", "direction": [-0.4, 0.6, -0.7]}],
                "objects": [{"name": "cloud", "class": "Clouds", "position": [3, -2, 5],
                  "rotation": [20, -35, 60], "scale": [1.4, 0.6, 0.9]}]})");
        }
        const std::string name = c.fName;
        std::vector<std::string> render = {"render",  scene, "-o",       name + "-gasrender.exr",
                                           "--width", "320", "--height", "180",
                                           "-q"};
        std::vector<std::string> blender = c.fFrame;
        if (!c.fFrame.empty()) {
            render.insert(render.end(), c.fFrame.begin(), c.fFrame.end());
            // Element 3 is the name after "-o"; the frame options were added at the end and did
            // not move it. The #### becomes the frame number in four digits, so frame 20 is read
            // back below as 0020.
            render[3] = name + "-gasrender-####.exr";
        }
        const RunResult ours = RunGasrender(directory, render);
        ASSERT_EQ(ours.fExit, 0) << ours.fErr;
        const RunResult theirs = BuildInBlender(directory, scene, name, "match", blender);
        ASSERT_EQ(theirs.fExit, 0) << theirs.fErr;
        const std::string gasrenderImage =
            c.fFrame.empty() ? name + "-gasrender.exr" : name + "-gasrender-0020.exr";
        const Measures m =
            Compare(directory, directory + "/" + name + ".exr", directory + "/" + gasrenderImage,
                    directory + "/" + name + "-side.png");
        std::printf("[ match    ] %s: IoU %.3f, alpha sum ratio %.3f, mean |dRGB| %.2f/255\n",
                    c.fName, m.fIoU, m.fAlphaRatio, m.fMeanAbsRgb);
        // IoU judges where the gas is, the alpha ratio how much of it there is. The ratio is
        // bounded on both sides so that gas too thick fails as well as gas too thin. The colour
        // difference is printed but has no bound.
        EXPECT_GE(m.fIoU, 0.93);
        EXPECT_GE(m.fAlphaRatio, 0.92);
        EXPECT_LE(m.fAlphaRatio, 1.08);
        EXPECT_TRUE(FileExists(directory + "/" + name + ".blend"));
    }
}

// In the physical look the scene's lights colour the gas: a red sun makes a cloud
// redder than a white sun does.
TEST(GasrenderBlender, PhysicalLookIsTintedByTheLights) {
    SKIP_WITHOUT_BLENDER();
    ScratchDirectory directory("blender-tint");
    double redBlue[2];
    // The suns have red/blue ratios of 1 and 1 / 0.3 = 3.33. The bound of 1.5 at the end asks for
    // a clear part of that factor, not for all of it.
    const char* const suns[2] = {"[1, 1, 1]", "[1, 0.35, 0.3]"};
    for (int i = 0; i < 2; ++i) {
        const std::string scene = directory + "/sun" + std::to_string(i) + ".json";
        WriteFile(scene, std::string(R"({"image": {"background": [0, 0, 0, 0]},
            "camera": {"position": [0, -30, 0], "target": [0, 0, 0], "fov": 30},
            "lights": [{"name": "sun", "type": "distant", "direction": [0.3, 0.6, -0.7],
                        "color": )") +
                             suns[i] + R"(}],
            "objects": [{"name": "cloud", "class": "Clouds"}]})");
        const std::string name = "sun" + std::to_string(i);
        const RunResult run = BuildInBlender(directory, scene, name, "physical");
        ASSERT_EQ(run.fExit, 0) << run.fErr;
        // The image is compared with itself, as only a measure of this one image is wanted.
        redBlue[i] =
            Compare(directory, directory + "/" + name + ".exr", directory + "/" + name + ".exr")
                .fRedBlue;
    }
    std::printf("[ physical ] mean red/blue: white sun %.3f, red sun %.3f (x%.2f)\n", redBlue[0],
                redBlue[1], redBlue[1] / redBlue[0]);
    EXPECT_GE(redBlue[1], 1.5 * redBlue[0]);
}

// In the physical look one gas shadows another: a cloud between the sun and a
// smoke column (above the picture) darkens the column.
TEST(GasrenderBlender, PhysicalLookLetsOneGasShadowAnother) {
    SKIP_WITHOUT_BLENDER();
    ScratchDirectory directory("blender-shadow");
    double brightness[2];
    for (int withCloud = 0; withCloud < 2; ++withCloud) {
        const std::string scene = directory + "/column" + std::to_string(withCloud) + ".json";
        // The camera sees about 30 * tan(15°) = 8 units above the centre at most, so the cloud at
        // z = 16 stays out of the picture and acts by its shadow alone. On the 17 units down to
        // the column the light drifts only 0.85 sideways, so the shadow lands on it. The first run
        // keeps the cloud but gives it density 0, which leaves the shadow as the one difference.
        WriteFile(scene, std::string(R"({"image": {"background": [0, 0, 0, 0]},
            "camera": {"position": [0, -30, 0], "target": [0, 0, 0], "fov": 30},
            "lights": [{"name": "sun", "type": "distant", "direction": [0.05, 0.05, -1]}],
            "objects": [
              {"name": "column", "class": "RisingSmoke", "position": [0, 0, -1], "scale": [0.6, 0.6, 1.6]},
              {"name": "cloud", "class": "Clouds", "position": [0, 0, 16], "scale": [1.5, 1.5, 0.8],
               "params": {"fDensity": )") +
                             (withCloud ? "3" : "0") + R"(}}]})");
        const std::string name = "column" + std::to_string(withCloud);
        const RunResult run = BuildInBlender(directory, scene, name, "physical");
        ASSERT_EQ(run.fExit, 0) << run.fErr;
        brightness[withCloud] =
            Compare(directory, directory + "/" + name + ".exr", directory + "/" + name + ".exr")
                .fBrightness;
    }
    std::printf("[ physical ] column brightness: in the sun %.4f, under the cloud %.4f\n",
                brightness[0], brightness[1]);
    EXPECT_LT(brightness[1], 0.8 * brightness[0]);
}

// Without Blender the command stops at once, with one line saying how to get it.
TEST(GasrenderBlender, WithoutBlenderSaysHowToInstallIt) {
    ScratchDirectory directory("blender-missing");
    // The only directory on this PATH does not exist, so the test gives the same answer on a
    // machine that has Blender, and needs no skip.
    const RunResult run =
        RunGasrender(directory, {"blender", kExamples + "/clouds.json", "-o", "clouds.blend"}, "",
                     {"PATH=" + std::string(directory) + "/nowhere"});
    EXPECT_EQ(run.fExit, 1);
    EXPECT_NE(run.fErr.find("apt-get install blender"), std::string::npos) << run.fErr;
    EXPECT_EQ(std::count(run.fErr.begin(), run.fErr.end(), '\n'), 1) << run.fErr;
    // The command must look for Blender before it writes any gas data, or this would be left
    // behind.
    EXPECT_FALSE(FileExists(directory + "/clouds_vdb"));
    // A wrong output name is a mistake on the command line and exits with 2; a missing Blender is
    // a fault of the surroundings and exits with 1.
    const RunResult bad =
        RunGasrender(directory, {"blender", kExamples + "/clouds.json", "-o", "clouds.vdb"});
    EXPECT_EQ(bad.fExit, 2);
    EXPECT_NE(bad.fErr.find(".blend"), std::string::npos) << bad.fErr;
}

} // namespace
