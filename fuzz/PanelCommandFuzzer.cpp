// Fuzz target: the panel's command reader, as `gasrender panel` and `serve` feed
// it. The first byte chooses the panel (a primitive of each class, or a modifier);
// each further line is one command. Every line is applied or refused with a
// message that begins with its place, the state after it is UTF-8 JSON, and the
// edited scene can be stored; anything else (a crash, a sanitizer report, a leak,
// another exception) is a finding.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "Exit.h"
#include "FuzzSupport.h"
#include "PanelCommand.h"
#include "refhost/loader/RefSceneLoader.h"

namespace {

fuzzsupport::Loaded* gLoaded = nullptr;

// One small scene per panel (loading fewer objects keeps each input short): a
// primitive of each class, then a Clouds object's Noise modifier (the modifier
// with a panel).
const char* const kObjects[] = {
    R"({"name": "puff", "class": "Clouds"})",
    R"({"name": "fire", "class": "Fire"})",
    R"({"name": "smog", "class": "Smog", "params": {"fShadingMode": "Opt2"}})",
    R"({"name": "smoke", "class": "RisingSmoke"})",
    R"({"name": "puff", "class": "Clouds", "modifiers": [{"class": "Noise"}]})",
};
constexpr int kPanels = sizeof kObjects / sizeof kObjects[0];

std::string SceneText(int choice) {
    return std::string(R"({
  "lights": [{"name": "sun", "type": "distant", "direction": [-0.3, 0.5, -1]}],
  "shaders": [{"name": "Half", "type": "constant", "value": 0.5}],
  "meshes": [{"name": "ball", "shape": "sphere", "segments": 8, "visible": false}],
  "objects": [)") +
           kObjects[choice] + "]}";
}

void ApplyLines(RefPanel& panel, const std::string& text) {
    size_t start = 0;
    for (int number = 1; start < text.size() && number <= 64; ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::string where = "line " + std::to_string(number);
        const PanelCommandOutcome outcome = ApplyPanelCommand(panel, line, where);
        if (outcome.fCode != kExitOK && outcome.fMessage.rfind(where, 0) != 0) std::abort();
        // Throws (a finding) when the state holds text that is not UTF-8.
        (void)panel.State().dump();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gLoaded = fuzzsupport::LoadModules();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int choice = data[0] % kPanels;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    fuzzsupport::Budget budget;
    gLoaded->fHost.SetInterrupter(&budget);
    const RefModules modules{&gLoaded->fGas, &gLoaded->fRimRatio};
    try {
        nlohmann::ordered_json sceneJson = RefParseJson(SceneText(choice), "fuzz.json");
        std::unique_ptr<RefLoadedScene> scene = RefLoadScene(sceneJson, gLoaded->fHost, modules);
        const RefSceneObject& object = scene->fObjects[0];
        {
            RefPanel panel(PanelTargetOf(object, choice < 4 ? -1 : choice - 4), modules);
            panel.Show();
            ApplyLines(panel, text);
        }
        StorePanelEdits(sceneJson, object);
        (void)sceneJson.dump();
    } catch (const RefPanelFailure&) {
        // An editor part reported a failure (the budget's cancel, say).
    } catch (const TQXException&) {
        // A module's cancel (the budget) or its out-of-memory report.
    }
    gLoaded->fHost.SetInterrupter(nullptr);
    return 0;
}
