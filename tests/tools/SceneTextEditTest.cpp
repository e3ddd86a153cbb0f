/*
 * Checks that EditSceneText carries the difference between two parsed documents into the original
 * text while the rest stays as it was written. Each case edits a copy of the parsed scene; the
 * parameterised test then parses the edited text back and compares it with the original text after
 * literal replacements. Two separate tests cover text that does not fit the document, and escaped
 * keys and strings.
 */
#include "render/SceneTextEdit.h"
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// A hand-written scene: numbers as people write them, keys in their own order,
// one-line arrays, an object per line.
const char* const kScene = R"({
  "image": { "width": 320, "height": 180, "samples": 2 },
  "camera": { "position": [0, -10.0, 2.50], "target": [0, 0, 0] },
  "lights": [ { "name": "key", "type": "distant", "direction": [-0.6, 0.5, -0.8] } ],
  "objects": [
    { "name": "puff", "class": "Clouds", "position": [1.0, 0, 0],
      "params": { "fDensity": 1.50, "fDetail": 3,
                  "fColorGradient": [[0, 0.5, 0.5, 0.5, 0], [1, 1.0, 1.0, 1.0, 0]] } },
    { "name": "smoke", "class": "Smog", "params": { "fDensity": 2e0 } }
  ]
}
)";

struct EditCase {
    const char* fName;
    std::function<void(Json&)> fEdit;
    // The text expected, as the original with these (from, to) replacements.
    std::vector<std::pair<std::string, std::string>> fReplacements;
};

// Applies the pairs in order, each to the first match in the text left by the pairs before it, so
// a from string must be long enough to hit the intended place. One that is not found fails the
// test but does not stop the remaining pairs.
std::string Replaced(std::string text,
                     const std::vector<std::pair<std::string, std::string>>& pairs) {
    for (const auto& [from, to] : pairs) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    return text;
}

const std::vector<EditCase>& Cases() {
    static const std::vector<EditCase> cases = {
        {"Nothing", [](Json&) {}, {}},
        {"NumberInAnArray",
         [](Json& s) { s["camera"]["position"][1] = -12.5; },
         {{"[0, -10.0, 2.50]", "[0, -12.5, 2.50]"}}},
        {"ParamDeepInAnObject",
         [](Json& s) { s["objects"][0]["params"]["fDetail"] = 5; },
         {{"\"fDetail\": 3", "\"fDetail\": 5"}}},
        {"NewKeyAfterTheLast",
         [](Json& s) { s["image"]["exposure"] = 0.5; },
         {{"\"samples\": 2 }", "\"samples\": 2, \"exposure\": 0.5 }"}}},
        {"NewKeyInAMultiLineObject",
         [](Json& s) {
             // The root spans several lines, so the new key is expected on a line of its own at
             // the two-space indent, while its array of numbers stays on one line.
             s["fog"] = Json::array({1, 2});
         },
         {{"  ]\n}", "  ],\n  \"fog\": [1, 2]\n}"}}},
        {"RemovedFirstKey",
         [](Json& s) { s["camera"].erase("position"); },
         {{"{ \"position\": [0, -10.0, 2.50], \"target\"", "{ \"target\""}}},
        {"RemovedMiddleKey",
         [](Json& s) { s["lights"][0].erase("type"); },
         {{"\"key\", \"type\": \"distant\", \"direction\"", "\"key\", \"direction\""}}},
        {"GradientKeyInsertedBetweenTwo",
         [](Json& s) {
             // Inserted at index 1, the new entry moves the old second one to index 2. That one
             // must be recognised as unchanged, or its 1.0 values would lose their spelling.
             Json& g = s["objects"][0]["params"]["fColorGradient"];
             g.insert(g.begin() + 1, Json::array({0.5, 0.2, 0.3, 0.4, 0}));
         },
         {{"[0, 0.5, 0.5, 0.5, 0], [1,", "[0, 0.5, 0.5, 0.5, 0], [0.5, 0.2, 0.3, 0.4, 0], [1,"}}},
        {"GradientKeyColour",
         [](Json& s) { s["objects"][0]["params"]["fColorGradient"][1][2] = 0.25; },
         {{"[1, 1.0, 1.0, 1.0, 0]", "[1, 1.0, 0.25, 1.0, 0]"}}},
        {"ObjectAddedByName",
         [](Json& s) {
             s["objects"].push_back({{"name", "fire"}, {"look", "campfire"}});
         },
         {{"\"fDensity\": 2e0 } }\n", "\"fDensity\": 2e0 } },\n    {\n      \"name\": \"fire\",\n  "
                                      "    \"look\": \"campfire\"\n"
                                      "    }\n"}}},
        {"ObjectRemovedByName",
         [](Json& s) { s["objects"].erase(0); },
         {{"    { \"name\": \"puff\", \"class\": \"Clouds\", \"position\": [1.0, 0, 0],\n"
           "      \"params\": { \"fDensity\": 1.50, \"fDetail\": 3,\n"
           "                  \"fColorGradient\": [[0, 0.5, 0.5, 0.5, 0], [1, 1.0, 1.0, 1.0, "
           "0]] } },\n",
           ""}}},
        {"ObjectsReorderedAreWrittenAnew",
         [](Json& s) {
             // Both elements are copied into a separate array before the assignment replaces the
             // one they come from.
             Json objects = Json::array({s["objects"][1], s["objects"][0]});
             s["objects"] = objects;
         },
         {}},
        {"TypeChange",
         [](Json& s) { s["image"]["samples"] = "many"; },
         {{"\"samples\": 2", "\"samples\": \"many\""}}},
    };
    return cases;
}

class SceneTextEdit : public ::testing::TestWithParam<EditCase> {};

TEST_P(SceneTextEdit, KeepsTheTextOutsideTheEditAndReadsBackAsTheEdit) {
    const Json before = Json::parse(kScene);
    Json after = before;
    GetParam().fEdit(after);
    const std::string text = EditSceneText(kScene, before, after);
    EXPECT_EQ(Json::parse(text), after);
    // An empty list has two meanings. For "Nothing" the documents are equal and the text must come
    // back byte for byte; where they differ, the case makes no claim about the layout.
    if (GetParam().fReplacements.empty() && before != after)
        return; // written anew: only the reading back holds
    EXPECT_EQ(text, Replaced(kScene, GetParam().fReplacements));
}

// The name function puts fName into the test's name, so each must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Edits, SceneTextEdit, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.fName); });

TEST(SceneTextEditErrors, RefusesTextThatIsNotTheDocument) {
    // The three texts fail in different ways: JSON that is cut off, an object without the key to
    // be edited, and a root that is an array instead of an object.
    const Json before = Json::parse(kScene);
    Json after = before;
    after["image"]["width"] = 640;
    EXPECT_THROW(EditSceneText("{ \"image\": ", before, after), std::invalid_argument);
    EXPECT_THROW(EditSceneText("{ \"other\": {} }", before, after), std::invalid_argument);
    EXPECT_THROW(EditSceneText("[1, 2]", before, after), std::invalid_argument);
}

TEST(SceneTextEditErrors, EscapedKeysAndStringsAreMatchedAsDecoded) {
    // The key is spelled with an escape and decodes to "ab", and the string value holds a comma
    // and closing brackets that must not be taken for structure. Only the number may change; the
    // escape stays as spelled.
    const std::string text = "{\"a\\u0062\": \"x,]}\", \"n\": 1}";
    const Json before = Json::parse(text);
    Json after = before;
    after["n"] = 2;
    EXPECT_EQ(EditSceneText(text, before, after), "{\"a\\u0062\": \"x,]}\", \"n\": 2}");
}

} // namespace
