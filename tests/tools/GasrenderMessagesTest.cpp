// What gasrender says when the input is wrong: each bad input gives one message
// that names the problem (and the word or key at fault) with exit code 2, and the
// conveniences around it (stdin scenes, stdout images, aspect-keeping sizes, the
// summary line, info --json).
#include <map>
#include <string>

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

// Runs a table of bad command lines in one shared directory. The scene files are written first,
// then each case is checked for its exit code and message, and the directory is searched for stray
// output at the end.
TEST(GasrenderMessages, BadInputsNameTheProblemAndExitTwo) {
    const ScratchDirectory directory("messages");
    WriteFile(directory + "/tiny.json", kTinyScene);
    WriteFile(directory + "/misspelt-key.json",
              R"({"objects": [{"name": "a", "class": "Clouds", "positon": [0, 0, 0]}]})");
    WriteFile(directory + "/misspelt-param.json",
              R"({"objects": [{"name": "a", "class": "Clouds", "params": {"fDensty": 1}}]})");
    // 1e400 is beyond the range of a double (about 1.8e308), so reading the number itself fails.
    // The expected message must still give the path of the field, not just the parser's complaint.
    WriteFile(directory + "/huge-number.json",
              R"({"objects": [{"name": "a", "class": "Clouds", "params": {"fSize": 1e400}}]})");
    // Writes a scene with one Clouds object whose parameters and modifiers are pasted in as raw
    // JSON text. Both strings must therefore be complete JSON values; leaving out the modifiers
    // gives an empty list.
    const auto gas = [&directory](const std::string& file, const std::string& params,
                                  const std::string& modifiers = "[]") {
        WriteFile(directory + "/" + file,
                  R"({"objects": [{"name": "a", "class": "Clouds", "params": )" + params +
                      R"(, "modifiers": )" + modifiers + "}]}");
    };
    gas("unknown-code.json", R"({"fCloudMode": "Opt9"})");
    gas("unknown-axis.json", "{}", R"([{"class": "Twist", "params": {"fAxis": "WAXI"}}])");
    gas("negative-density.json", R"({"fDensity": -1})");
    gas("zero-size.json", R"({"fSize": 0})");
    gas("unknown-name.json", R"({"fShadingMode": "scene-light"})");
    // A directory where a scene file is expected: it can be named like a file but must be refused
    // with its own message, by render and by trace alike.
    std::system(("mkdir -p " + ShellQuote(directory + "/a-directory")).c_str());
    // Both fragments must occur somewhere in stderr, in either order. One usually pins the fault
    // and the other the help given with it, so the wording between them can change without
    // touching the table.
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
        {{"render", "misspelt-key.json"},
         "objects[0].positon: unknown key",
         "did you mean `position`?"},
        {{"render", "misspelt-param.json"},
         "did you mean `fDensity`?",
         "`gasrender params Clouds`"},
        {{"render", "huge-number.json"},
         "huge-number.json: objects[0].params.fSize: ",
         "number overflow parsing '1e400'"},
        {{"render", "tiny.json", "-o", "/nonexistent/dir/x.png"},
         "/nonexistent/dir",
         "does not exist"},
        {{"render", "a-directory"}, "a-directory: is a directory", "scene"},
        {{"trace", "a-directory", "--object", "a"}, "a-directory: is a directory", "scene"},
        {{"render", "tiny.json", "-o", "-"}, "--format", "png"},
        {{"render", "unknown-code.json"},
         "objects[0].params.fCloudMode: unknown code \"Opt9\"",
         "allowed: \"Opt1\" (spheres), \"Opt2\" (linear), \"Opt3\" (quadratic)"},
        {{"render", "unknown-axis.json"},
         "objects[0].modifiers[0].params.fAxis: unknown code",
         "\"ZAXI\" (z)"},
        {{"render", "negative-density.json"},
         "objects[0].params.fDensity: -1 is out of range",
         "allowed: ≥ 0"},
        {{"render", "zero-size.json"}, "objects[0].params.fSize: 0 is out of range", "> 0"},
        {{"render", "unknown-name.json"}, "did you mean `scene-lights`?", "\"Opt2\""},
        {{"params", "Cloud"}, "unknown class \"Cloud\" (did you mean `Clouds`?)", "Twist"},
        {{"render", "tiny.json", "-o", "x.png", "--format", "gif"},
         "unknown image format gif",
         "--format"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& arg : c.fArgs)
            line += " " + arg;
        // Puts the command line into the failure output, since the checks below are shared by the
        // whole table and would not show which case failed.
        SCOPED_TRACE("gasrender" + line);
        const RunResult result = RunGasrender(directory, c.fArgs);
        EXPECT_EQ(result.fExit, 2);
        EXPECT_NE(result.fErr.find(c.fInStderr), std::string::npos) << result.fErr;
        EXPECT_NE(result.fErr.find(c.fAlso), std::string::npos) << result.fErr;
        // This generic sentence must not show up: the case with no arguments expects "a command is
        // required" in its place.
        EXPECT_EQ(result.fErr.find("A subcommand is required"), std::string::npos);
        // Errors belong on stderr alone, because stdout can be the destination of an image.
        EXPECT_TRUE(result.fOut.empty()) << result.fOut;
    }
    // Nothing was written by any of the failed renders.
    const std::vector<std::string> left = directory.List();
    // Names allowed to remain are the dot files of the runner, the scenes and the directory made
    // above. An image such as x.png matches none of these and fails, and so would a default output
    // file from the cases that give no -o.
    for (const std::string& name : left)
        EXPECT_TRUE(name[0] == '.' || name.find(".json") != std::string::npos ||
                    name == "a-directory")
            << name;
}

TEST(GasrenderMessages, MissingModulesNameTheDirectoriesSearched) {
    const ScratchDirectory directory("no-modules");
    // The last argument sets the child's environment. It points the module search at the empty
    // scratch directory, so no gas module can be found there.
    const RunResult result = RunGasrender(directory, {"render", "-o", "x.png"}, "",
                                          {"GASRENDER_PLUGINS=" + directory.Path()});
    // Exit code 1, not 2: the command line is acceptable and the installation is what fails, and
    // scripts can tell the two apart.
    EXPECT_EQ(result.fExit, 1);
    EXPECT_NE(result.fErr.find("searched " + directory.Path()), std::string::npos) << result.fErr;
    EXPECT_NE(result.fErr.find("GASRENDER_PLUGINS"), std::string::npos) << result.fErr;
    EXPECT_FALSE(FileExists(directory + "/x.png"));
}

TEST(GasrenderMessages, StdinSceneToStdoutImageWithSummaryLine) {
    const ScratchDirectory directory("stdio");
    // The first `-` reads the scene from stdin and the second writes the image to stdout. With no
    // file name there is no extension to choose a format by, so --format is required; the table of
    // bad inputs covers leaving it out.
    const RunResult result =
        RunGasrender(directory, {"render", "-", "-o", "-", "--format", "pfm"}, kTinyScene);
    ASSERT_EQ(result.fExit, 0) << result.fErr;
    // PFM: "PF\n8 4\n-1.0\n" and 8 x 4 x 3 floats.
    EXPECT_EQ(result.fOut.substr(0, 3), "PF\n");
    EXPECT_NE(result.fOut.find("8 4"), std::string::npos);
    // The summary goes to stderr because text on stdout would end up inside the image data.
    EXPECT_NE(result.fErr.find("wrote the image to stdout (8x4"), std::string::npos) << result.fErr;

    // --quiet: no summary.
    const RunResult quiet = RunGasrender(
        directory, {"render", "-", "-o", "-", "--format", "png", "--quiet"}, kTinyScene);
    ASSERT_EQ(quiet.fExit, 0) << quiet.fErr;
    // A PNG file starts with a byte that is not text, followed by the letters PNG, hence the
    // offset of 1.
    EXPECT_EQ(quiet.fOut.substr(1, 3), "PNG");
    EXPECT_TRUE(quiet.fErr.empty()) << quiet.fErr;
}

TEST(GasrenderMessages, OneSideGivenKeepsTheScenesAspectRatio) {
    const ScratchDirectory directory("aspect");
    WriteFile(directory + "/tiny.json", kTinyScene); // 8 x 4
    // The scene is 8x4, a ratio of 2 to 1. Width 16 gives height 16 x 4 / 8 = 8, and height 2
    // gives width 2 x 8 / 4 = 4. When both sides are given they are used as they are, so 6x6 drops
    // the ratio, and with neither the scene's own size stands.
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
        // The size is read from the summary line, so these runs must not be given --quiet.
        EXPECT_NE(result.fErr.find("wrote out.pfm (" + std::string(c.fSize)), std::string::npos)
            << result.fErr;
    }
}

TEST(GasrenderMessages, CodesByNameAndAWarningForSlowQuality) {
    const ScratchDirectory directory("names");
    const char* const scene = R"({
      "image": {"width": 4, "height": 2},
      "objects": [{"name": "a", "class": "Clouds",
                   "params": {"fCloudMode": "quadratic", "fDensitySource": "turbulence",
                              "fShadingMode": "none", "fQuality": 2},
                   "modifiers": [{"class": "Twist", "params": {"fAxis": "x"}}]}]})";
    WriteFile(directory + "/named.json", scene);
    const RunResult result = RunGasrender(directory, {"render", "named.json", "-o", "x.pfm", "-q"});
    ASSERT_EQ(result.fExit, 0) << result.fErr;
    // The run has -q, which silences the summary but not warnings. The render still succeeds: a
    // costly quality is allowed, just announced.
    EXPECT_NE(result.fErr.find("warning: objects[0].params.fQuality: 2 means about 10 times the "
                               "marching steps"),
              std::string::npos)
        << result.fErr;

    // The names are stored as their codes: the panel shows the block as it was written.
    const RunResult panel =
        RunGasrender(directory, {"panel", "named.json", "--object", "a", "--save", "saved.json"},
                     "{\"set\": \"fQuality\", \"value\": 3}\n");
    ASSERT_EQ(panel.fExit, 0) << panel.fErr;
    // Stdout can hold more than one line of output, so just the first is parsed, as a complete
    // JSON document.
    const Json state = Json::parse(panel.fOut.substr(0, panel.fOut.find('\n')));
    // Indexes the parts by id, so the checks below do not depend on the order in which the panel
    // lists them.
    std::map<std::string, Json> values;
    for (const Json& part : state["parts"])
        values[part["id"].get<std::string>()] = part["value"];
    // The scene wrote `quadratic` and `none`; the panel has to show the codes Opt3 and Opt0 that
    // these names stand for.
    EXPECT_EQ(values["ClMo"], "Opt3");
    EXPECT_EQ(values["CusI"], 2);
    EXPECT_EQ(values["ShMo"], "Opt0");
    // Save writes what changed and keeps the names the scene wrote for the rest.
    const Json saved = Json::parse(ReadFile(directory + "/saved.json"));
    EXPECT_EQ(saved["objects"][0]["params"]["fCloudMode"], "quadratic");
    EXPECT_EQ(saved["objects"][0]["params"]["fDensitySource"], "turbulence");
    // The one value set through the panel, from 2 to 3. Numbers in this JSON library compare by
    // value, so a saved 3 and a saved 3.0 both pass.
    EXPECT_EQ(saved["objects"][0]["params"]["fQuality"], 3.0);
    // Names inside modifiers must survive saving too, not just those in the object's own
    // parameters.
    EXPECT_EQ(saved["objects"][0]["modifiers"][0]["params"]["fAxis"], "x");
}

TEST(GasrenderMessages, ParamsDocDescribesEachField) {
    const ScratchDirectory directory("params-doc");
    const RunResult result = RunGasrender(directory, {"params", "Clouds", "--doc"});
    ASSERT_EQ(result.fExit, 0) << result.fErr;
    // The fragments cover a description, a unit, a range, a cost note and both kinds of code:
    // strings such as "Opt1" and plain numbers such as 2. They are looked up separately, so the
    // layout around them is free to change.
    for (const char* fragment :
         {"fSize: half edge of the gas cube", "unit: scene units", "allowed: > 0",
          "codes: \"Opt1\" (spheres)", "costly: above 1", "fDensitySource:", "2 (turbulence)"})
        EXPECT_NE(result.fOut.find(fragment), std::string::npos) << fragment;
}

TEST(GasrenderMessages, GeneratedParameterDocsAreCurrent) {
    const ScratchDirectory directory("params-markdown");
    const RunResult result = RunGasrender(directory, {"params", "--markdown"});
    ASSERT_EQ(result.fExit, 0) << result.fErr;
    // The comparison is byte for byte, so a change to a parameter's name, range or description has
    // to come with a regenerated file. GAS_SOURCE_DIR has to lead to the source tree, as the
    // checked-in copy is read from there.
    EXPECT_EQ(result.fOut, ReadFile(std::string(GAS_SOURCE_DIR) + "/docs/parameters.md"))
        << "docs/parameters.md is out of date: run `gasrender params --markdown > "
           "docs/parameters.md`";
}

TEST(GasrenderMessages, GeneratedSchemaIsCurrent) {
    const ScratchDirectory directory("schema");
    const RunResult result = RunGasrender(directory, {"schema"});
    ASSERT_EQ(result.fExit, 0) << result.fErr;
    // As with the parameter docs, the schema is compared as exact text, so even a change in key
    // order or spacing means generating it again.
    EXPECT_EQ(result.fOut, ReadFile(std::string(GAS_SOURCE_DIR) + "/docs/scene.schema.json"))
        << "docs/scene.schema.json is out of date: run `gasrender schema > "
           "docs/scene.schema.json`";
}

// A standard JSON Schema validator (python3-jsonschema) and the loader agree on
// which scenes are valid.
TEST(GasrenderMessages, SchemaValidatorAgreesWithTheLoader) {
    // Importing the module is the cheapest way to learn whether it is there. Without it the test
    // is skipped, not failed, so the agreement goes unchecked on such a machine.
    if (std::system("python3 -c 'import jsonschema' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-jsonschema is not installed (scripts/install-deps.sh)";
    const ScratchDirectory directory("schema-agree");
    const std::string schema = std::string(GAS_SOURCE_DIR) + "/docs/scene.schema.json";
    // fValid is the verdict expected of both sides. The valid scenes matter as much as the invalid
    // ones: a validator that could not start, or a schema that refused everything, would agree
    // with all the false cases. The second scene mixes a code given by name with one given as a
    // number.
    const struct {
        const char* fScene;
        bool fValid;
    } cases[] = {
        {R"({"objects": [{"name": "a", "class": "Clouds"}]})", true},
        {R"({"objects": [{"name": "a", "class": "Clouds", "params": {"fCloudMode": "quadratic",
             "fSize": 2, "fDensitySource": 7}}]})",
         true},
        {R"({"objects": [{"name": "a", "class": "Smog", "modifiers": [{"class": "Twist",
             "params": {"fAxis": "x", "fAngle": 1}}]}]})",
         true},
        {R"({"objects": [{"name": "a", "class": "Clouds", "params": {"fCloudMode": "Opt9"}}]})",
         false},
        {R"({"objects": [{"name": "a", "class": "Clouds", "params": {"fDensty": 1}}]})", false},
        {R"({"objects": [{"name": "a", "class": "Clouds", "params": {"fSize": 0}}]})", false},
        {R"({"objects": [{"name": "a", "class": "Clouds", "params": {"fDensity": -1}}]})", false},
        {R"({"objects": [{"name": "a", "class": "Smog", "modifiers": [{"class": "Twist",
             "params": {"fAxis": "WAXI"}}]}]})",
         false},
        {R"({"objects": [{"name": "a", "class": "Cloud"}]})", false},
        {R"({"objekts": []})", false},
        {R"({"objects": [{"name": "a", "class": "Clouds", "positon": [0, 0, 0]}]})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fScene);
        WriteFile(directory + "/scene.json", c.fScene);
        // validate raises an exception for an invalid scene, which makes python3 exit with a
        // nonzero status; the traceback is discarded. The command changes into the scratch
        // directory to find scene.json, so the schema path must be absolute.
        const int validator =
            std::system(("cd " + ShellQuote(directory) +
                         " && python3 -c 'import json, jsonschema; "
                         "jsonschema.validate(json.load(open(\"scene.json\")), json.load(open(\"" +
                         schema + "\")), cls=jsonschema.Draft202012Validator)' 2>/dev/null")
                            .c_str());
        // The loader is reached through a full render, so the accepted scenes really are rendered;
        // a width of 2 keeps that short.
        const RunResult loader = RunGasrender(
            directory, {"render", "scene.json", "-o", "out.pfm", "--width", "2", "-q"});
        // Each side is held against the expected verdict instead of against the other, so a
        // failure shows which of them is wrong, and both being wrong together is noticed.
        EXPECT_EQ(validator == 0, c.fValid);
        EXPECT_EQ(loader.fExit == 0, c.fValid) << loader.fErr;
    }
}

TEST(GasrenderMessages, InfoAsJson) {
    const ScratchDirectory directory("info-json");
    const RunResult result = RunGasrender(directory, {"info", "--json"});
    ASSERT_EQ(result.fExit, 0) << result.fErr;
    const Json info = Json::parse(result.fOut);
    // Checked with ASSERT because the lines below index into the list. They also rely on its
    // order, with Gas as the first module.
    ASSERT_EQ(info["modules"].size(), 2u);
    EXPECT_EQ(info["modules"][0]["module"], "Gas");
    bool clouds = false;
    // Looks through the classes in whatever order they are listed. The block size is read just for
    // the entry named Clouds, as && stops at other names, and it must be positive to count.
    for (const Json& entry : info["modules"][0]["classes"])
        clouds = clouds || (entry["name"] == "Clouds" && entry["blockSize"].get<int>() > 0);
    EXPECT_TRUE(clouds);
}

} // namespace
