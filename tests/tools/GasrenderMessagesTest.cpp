// What gasrender says when the input is wrong: each bad input gives one message
// that names the problem (and the word or key at fault) with exit code 2, and the
// conveniences around it (stdin scenes, stdout images, aspect-keeping sizes, the
// summary line, info --json).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "GasrenderRunner.h"

namespace {

using Json = nlohmann::ordered_json;

// A small scene: one cloud, tiny image, so a render takes a moment.
const char* const kTinyScene = R"({
  "image": {"width": 8, "height": 4},
  "objects": [{"name": "cloud", "class": "Clouds", "position": [0, 0, 0]}]
})";

TEST(GasrenderMessages, BadInputsNameTheProblemAndExitTwo) {
    const ScratchDirectory directory("messages");
    WriteFile(directory + "/tiny.json", kTinyScene);
    WriteFile(directory + "/misspelt-key.json",
              R"({"objects": [{"name": "a", "class": "Clouds", "positon": [0, 0, 0]}]})");
    WriteFile(directory + "/misspelt-param.json",
              R"({"objects": [{"name": "a", "class": "Clouds", "params": {"fDensty": 1}}]})");
    WriteFile(directory + "/huge-number.json",
              R"({"objects": [{"name": "a", "class": "Clouds", "params": {"fSize": 1e400}}]})");
    std::system(("mkdir -p " + ShellQuote(directory + "/a-directory")).c_str());
    const struct {
        std::vector<std::string> fArgs;
        const char* fInStderr; // fragments, all expected
        const char* fAlso;
    } cases[] = {
        {{}, "a command is required", "Usage"},
        {{"rendr"}, "unknown command \"rendr\" (did you mean `render`?)", "Usage"},
        {{"--bogus"}, "unknown option --bogus", "Usage"},
        {{"render", "--widht", "4"}, "unknown option --widht (did you mean `--width`?)", "Usage"},
        {{"render", "--width", "abc"}, "not a number: abc", "--width"},
        {{"render", "--width", "0"}, "out of range", "--width"},
        {{"render", "--exposure", "bright"}, "not a number: bright", "--exposure"},
        {{"render", "misspelt-key.json"}, "objects[0].positon: unknown key",
         "did you mean `position`?"},
        {{"render", "misspelt-param.json"}, "did you mean `fDensity`?", "`gasrender params Clouds`"},
        {{"render", "huge-number.json"}, "objects[0].params.fSize", "out of range"},
        {{"render", "tiny.json", "-o", "/nonexistent/dir/x.png"}, "/nonexistent/dir",
         "does not exist"},
        {{"render", "a-directory"}, "a-directory: is a directory", "scene"},
        {{"trace", "a-directory", "--object", "a"}, "a-directory: is a directory", "scene"},
        {{"render", "tiny.json", "-o", "-"}, "--format", "png"},
        {{"render", "tiny.json", "-o", "x.png", "--format", "gif"}, "unknown image format gif",
         "--format"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& arg : c.fArgs)
            line += " " + arg;
        SCOPED_TRACE("gasrender" + line);
        const RunResult result = RunGasrender(directory, c.fArgs);
        EXPECT_EQ(result.fExit, 2);
        EXPECT_NE(result.fErr.find(c.fInStderr), std::string::npos) << result.fErr;
        EXPECT_NE(result.fErr.find(c.fAlso), std::string::npos) << result.fErr;
        EXPECT_EQ(result.fErr.find("A subcommand is required"), std::string::npos);
        EXPECT_TRUE(result.fOut.empty()) << result.fOut;
    }
    // Nothing was written by any of the failed renders.
    const std::vector<std::string> left = directory.List();
    for (const std::string& name : left)
        EXPECT_TRUE(name[0] == '.' || name.find(".json") != std::string::npos ||
                    name == "a-directory")
            << name;
}

TEST(GasrenderMessages, MissingModulesNameTheDirectoriesSearched) {
    const ScratchDirectory directory("no-modules");
    const RunResult result =
        RunGasrender(directory, {"render", "-o", "x.png"}, "", {"GASRENDER_PLUGINS=" + directory.Path()});
    EXPECT_EQ(result.fExit, 1);
    EXPECT_NE(result.fErr.find("searched " + directory.Path()), std::string::npos) << result.fErr;
    EXPECT_NE(result.fErr.find("GASRENDER_PLUGINS"), std::string::npos) << result.fErr;
    EXPECT_FALSE(FileExists(directory + "/x.png"));
}

TEST(GasrenderMessages, StdinSceneToStdoutImageWithSummaryLine) {
    const ScratchDirectory directory("stdio");
    const RunResult result =
        RunGasrender(directory, {"render", "-", "-o", "-", "--format", "pfm"}, kTinyScene);
    ASSERT_EQ(result.fExit, 0) << result.fErr;
    // PFM: "PF\n8 4\n-1.0\n" and 8 x 4 x 3 floats.
    EXPECT_EQ(result.fOut.substr(0, 3), "PF\n");
    EXPECT_NE(result.fOut.find("8 4"), std::string::npos);
    EXPECT_NE(result.fErr.find("wrote the image to stdout (8x4"), std::string::npos)
        << result.fErr;

    // --quiet: no summary.
    const RunResult quiet = RunGasrender(directory, {"render", "-", "-o", "-", "--format", "png",
                                                     "--quiet"},
                                         kTinyScene);
    ASSERT_EQ(quiet.fExit, 0) << quiet.fErr;
    EXPECT_EQ(quiet.fOut.substr(1, 3), "PNG");
    EXPECT_TRUE(quiet.fErr.empty()) << quiet.fErr;
}

TEST(GasrenderMessages, OneSideGivenKeepsTheScenesAspectRatio) {
    const ScratchDirectory directory("aspect");
    WriteFile(directory + "/tiny.json", kTinyScene); // 8 x 4
    const struct {
        std::vector<std::string> fArgs;
        const char* fSize;
    } cases[] = {
        {{"--width", "16"}, "16x8"},
        {{"--height", "2"}, "4x2"},
        {{"--width", "6", "--height", "6"}, "6x6"},
        {{}, "8x4"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"render", "tiny.json", "-o", "out.pfm"};
        args.insert(args.end(), c.fArgs.begin(), c.fArgs.end());
        const RunResult result = RunGasrender(directory, args);
        ASSERT_EQ(result.fExit, 0) << result.fErr;
        EXPECT_NE(result.fErr.find("wrote out.pfm (" + std::string(c.fSize)), std::string::npos)
            << result.fErr;
    }
}

TEST(GasrenderMessages, InfoAsJson) {
    const ScratchDirectory directory("info-json");
    const RunResult result = RunGasrender(directory, {"info", "--json"});
    ASSERT_EQ(result.fExit, 0) << result.fErr;
    const Json info = Json::parse(result.fOut);
    ASSERT_EQ(info["modules"].size(), 2u);
    EXPECT_EQ(info["modules"][0]["module"], "Gas");
    bool clouds = false;
    for (const Json& entry : info["modules"][0]["classes"])
        clouds = clouds || (entry["name"] == "Clouds" && entry["blockSize"].get<int>() > 0);
    EXPECT_TRUE(clouds);
}

} // namespace
