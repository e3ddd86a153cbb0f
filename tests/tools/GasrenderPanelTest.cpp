// `gasrender panel` as a user (or a browser panel) drives it: commands on stdin,
// one state line per command, the edited scene saved and rendered.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "GasrenderRunner.h"

namespace {

using Json = nlohmann::ordered_json;

const char* const kScene = R"({
  "image": {"width": 24, "height": 16, "background": [0.1, 0.2, 0.3, 1]},
  "camera": {"position": [0, -20, 0], "target": [0, 0, 0], "fov": 30},
  "lights": [{"name": "sun", "type": "distant", "direction": [-0.3, 0.5, -1]}],
  "shaders": [{"name": "Half", "type": "constant", "value": 0.5},
              {"name": "Full", "type": "constant", "value": 1.0}],
  "objects": [
    {"name": "smog", "class": "Smog", "params": {"fSize": 4, "fDensity": 1}},
    {"name": "puff", "class": "Clouds", "position": [20, 0, 0],
     "modifiers": [{"class": "Noise", "params": {"fSize": 50}}]}
  ]
})";

// Every output line must be a complete JSON value: a blank line or stray message makes the parse
// throw, which fails the calling test.
std::vector<Json> StateLines(const std::string& out) {
    std::vector<Json> lines;
    std::istringstream input(out);
    std::string line;
    while (std::getline(input, line))
        lines.push_back(Json::parse(line));
    return lines;
}

// The result points into state, so state must outlive it; nullptr means that no part has the id.
const Json* FindPart(const Json& state, const std::string& id) {
    for (const Json& part : state["parts"])
        if (part["id"] == id) return &part;
    return nullptr;
}

} // namespace

TEST(GasrenderPanel, AScriptedSessionChangesTheFollowingRenderAndSaveRoundTrips) {
    // The directory is emptied on construction and deleted at scope end, even when a failed ASSERT
    // returns early. Its path joins the process id and this name, so tests sharing a process need
    // different names.
    const ScratchDirectory directory("panel-session");
    WriteFile(directory + "/scene.json", kScene);
    // Seven lines but five commands: the comment line and the blank line yield no state. So
    // states[0] answers fDensity, [1] the preset, [2] the press, [3] the choice and [4] the
    // modifier list.
    const std::string script = "# denser, with a density preset and two modifiers\n"
                               "{\"set\": \"fDensity\", \"value\": 6}\n"
                               "{\"set\": \"DePr\", \"value\": \"Opt3\"}\n"
                               "\n"
                               "{\"press\": \"ShPo\"}\n"
                               "{\"choose\": \"ShPo\", \"index\": 4}\n"
                               "{\"modifiers\": [\"Twist\", \"Noise\"]}\n";
    const RunResult session = RunGasrender(
        directory, {"panel", "scene.json", "--object", "smog", "--save", "edited.json"}, script);
    ASSERT_EQ(session.fExit, 0) << session.fErr;
    const std::vector<Json> states = StateLines(session.fOut);
    // Fatal on purpose, because the checks below index up to states[4].
    ASSERT_EQ(states.size(), 5u);
    // After the preset: the six boxes of bits 10-15 are checked, the popup shows no preset.
    EXPECT_EQ((*FindPart(states[1], "DXPo"))["value"], true);
    EXPECT_EQ((*FindPart(states[1], "DPHU"))["value"], false);
    // The switches carry the flag names a scene writes.
    EXPECT_EQ((*FindPart(states[1], "DXPo"))["label"], "fade-x+");
    EXPECT_EQ((*FindPart(states[1], "DPHU"))["label"], "sphere-top");
    EXPECT_EQ((*FindPart(states[1], "DePr"))["value"], "NoPt");
    // The pressed popup offers both master shaders, a separator and four noises.
    EXPECT_EQ((*FindPart(states[2], "ShPo"))["items"].size(), 7u);
    // Item indexes count from zero and include the separator: 0 and 1 are the shaders, 2 the
    // separator, 3 the first noise, so index 4 is the second noise.
    EXPECT_EQ((*FindPart(states[3], "ShaN"))["value"], "Turbulence");
    EXPECT_EQ((*FindPart(states[3], "CusI"))["value"], 2);
    EXPECT_EQ((*FindPart(states[4], "MCho"))["items"], Json::array({"Twist", "Noise"}));

    const Json edited = Json::parse(ReadFile(directory + "/edited.json"));
    const Json& smog = edited["objects"][0];
    // Only what changed is written, beside what the scene wrote: the box preset
    // is the smog's own ramp-off (flags and widths), so it adds nothing.
    EXPECT_EQ(smog["params"],
              Json::parse(R"({"fSize": 4, "fDensity": 6.0, "fDensityShaderName": "Turbulence",
                              "fDensitySource": 2})"));
    ASSERT_EQ(smog["modifiers"].size(), 2u);
    EXPECT_EQ(smog["modifiers"][0]["class"], "Twist");
    // The other object is left as it was.
    EXPECT_EQ(edited["objects"][1], Json::parse(kScene)["objects"][1]);
    // And the text around the smog's entry is the text as written.
    const std::string text = ReadFile(directory + "/edited.json");
    const std::string written = kScene;
    // The prefix ends at the start of the smog's line; the suffix starts at the comma that follows
    // its closing brace.
    const size_t smogAt = written.find("    {\"name\": \"smog\"");
    const size_t puffAt = written.find(",\n    {\"name\": \"puff\"");
    EXPECT_EQ(text.substr(0, smogAt), written.substr(0, smogAt));
    // Keeps the unsigned subtraction below from wrapping around when the saved text is too short.
    ASSERT_GE(text.size(), written.size() - puffAt);
    // The edited entry has a new length, so the tail is located from the end. With 100 characters
    // written and puffAt 60, the tail is 40 long, and a saved text of 130 is compared from 90.
    EXPECT_EQ(text.substr(text.size() - (written.size() - puffAt)), written.substr(puffAt));

    const RunResult before = RunGasrender(directory, {"render", "scene.json", "-q", "-o", "a.pfm"});
    const RunResult after = RunGasrender(directory, {"render", "edited.json", "-q", "-o", "b.pfm"});
    ASSERT_EQ(before.fExit, 0) << before.fErr;
    ASSERT_EQ(after.fExit, 0) << after.fErr;
    EXPECT_NE(ReadFile(directory + "/a.pfm"), ReadFile(directory + "/b.pfm"));

    // Saved again without edits, the scene is the same text, and renders the same.
    const RunResult again = RunGasrender(
        directory, {"panel", "edited.json", "--object", "smog", "--save", "again.json"}, "");
    ASSERT_EQ(again.fExit, 0) << again.fErr;
    EXPECT_EQ(ReadFile(directory + "/again.json"), ReadFile(directory + "/edited.json"));
    const RunResult rerender =
        RunGasrender(directory, {"render", "again.json", "-q", "-o", "c.pfm"});
    ASSERT_EQ(rerender.fExit, 0) << rerender.fErr;
    // Byte equality requires rendering to be repeatable from run to run, not merely similar.
    EXPECT_EQ(ReadFile(directory + "/c.pfm"), ReadFile(directory + "/b.pfm"));
}

TEST(GasrenderPanel, TheNoiseModifierHasAPanelOfItsOwn) {
    const ScratchDirectory directory("panel-modifier");
    WriteFile(directory + "/scene.json", kScene);
    // The modifier is addressed by its index in the puff's list, where Noise is entry 0.
    const RunResult result = RunGasrender(
        directory,
        {"panel", "scene.json", "--object", "puff", "--modifier", "0", "--save", "out.json"},
        "{\"press\": \"ShaP\"}\n{\"choose\": \"ShaP\", \"index\": 1}\n{\"set\": \"fSize\", "
        "\"value\": 80}\n");
    ASSERT_EQ(result.fExit, 0) << result.fErr;
    // Copied by value, since the parsed document is a temporary that is gone after this statement.
    const Json noise = Json::parse(ReadFile(directory + "/out.json"))["objects"][1]["modifiers"][0];
    EXPECT_EQ(noise["params"]["fShaderName"], "Full");
    // No command sets this field; choosing a shader from the popup is what turns it to 0.
    EXPECT_EQ(noise["params"]["fUseBuiltInNoise"], 0);
    EXPECT_EQ(noise["params"]["fSize"], 80);
}

TEST(GasrenderPanel, BadCommandsNameTheirLineAndLeaveNoFile) {
    const ScratchDirectory directory("panel-errors");
    WriteFile(directory + "/scene.json", kScene);
    // Each row gives extra arguments, standard input, the exit code and a fragment of the error.
    // The first row puts a valid command before the broken one, so it also shows that an earlier
    // success is not saved. The last two rows send no input, so their errors must come from the
    // arguments.
    const struct {
        std::vector<std::string> fArgs;
        std::string fInput;
        int fExit;
        // Only a fragment is matched: the out-of-range row stops before the limits, so changing
        // those does not break it.
        const char* fInError;
    } cases[] = {
        {{"--object", "smog"}, "{\"set\": \"fDensity\", \"value\": 2}\n{\"set\": \n", 2, "line 2"},
        {{"--object", "smog"}, "{\"press\": \"Nope\"}\n", 2, "line 1: no part \"Nope\""},
        {{"--object", "smog"}, "{\"set\": \"DZPo\", \"value\": 3}\n", 2, "true or false"},
        {{"--object", "smog"},
         "{\"set\": \"fDensity\", \"value\": -5}\n",
         2,
         "\"fDensity\": -5 is out of range (allowed: "},
        {{"--object", "smog"}, "{\"choose\": \"DePr\", \"index\": 9}\n", 2, "has no item 9"},
        {{"--object", "smog"}, "{\"modifiers\": [\"Warp\"]}\n", 2, "unknown modifier class"},
        {{"--object", "smog"}, "[1, 2]\n", 2, "line 1: expected a JSON object"},
        {{"--object", "ghost"}, "", 2, "--object"},
        {{"--object", "puff", "--modifier", "3"}, "", 2, "--modifier"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"panel", "scene.json"};
        args.insert(args.end(), c.fArgs.begin(), c.fArgs.end());
        // Every case asks for a save; otherwise the missing file checked below would prove
        // nothing.
        args.insert(args.end(), {"--save", "out.json"});
        const RunResult result = RunGasrender(directory, args, c.fInput);
        EXPECT_EQ(result.fExit, c.fExit) << c.fInput;
        EXPECT_NE(result.fErr.find(c.fInError), std::string::npos) << result.fErr;
        // One newline means a single terminated error line, with no second message after it.
        EXPECT_EQ(std::count(result.fErr.begin(), result.fErr.end(), '\n'), 1) << result.fErr;
        // The cases share one directory, so a file left by one case also fails those after it.
        EXPECT_FALSE(FileExists(directory + "/out.json")) << c.fInput;
    }
}
