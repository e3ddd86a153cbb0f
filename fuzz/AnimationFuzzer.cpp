// Fuzz target: a scene's "animation" through the loader, then the scene brought
// to a few frames (the first, one between keys, the last and one past it) with a
// short ray through each object after each. A crash, a sanitizer report, a leak,
// an exception other than the loader's own errors, or a colour that is not finite
// from a frame that loaded is a finding.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "refhost/animation/RefAnimation.h"
#include "refhost/loader/RefSceneLoader.h"

namespace {

fuzzsupport::Loaded* gLoaded = nullptr;

// Every kind of thing a key path can name: lights, a shader, a mesh, the camera,
// primitives and modifiers.
const char* const kSceneHead = R"({
  "camera": {"position": [0, -20, 0], "target": [0, 0, 0], "fov": 30},
  "lights": [{"name": "sun", "type": "distant", "direction": [-0.3, 0.5, -1]},
             {"name": "lamp", "type": "point", "position": [0, 0, 5]}],
  "shaders": [{"name": "Half", "type": "constant", "value": 0.5}],
  "meshes": [{"name": "ball", "shape": "sphere", "segments": 8, "visible": false}],
  "objects": [
    {"name": "puff", "class": "Clouds", "params": {"fShadingMode": "Opt2"},
     "modifiers": [{"class": "Twist"}, {"class": "Noise"}]},
    {"name": "smog", "class": "Smog", "position": [3, 0, 0]},
    {"name": "fire", "class": "Fire", "position": [-3, 0, 0]}
  ],
  "animation": )";

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gLoaded = fuzzsupport::LoadModules();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text =
        kSceneHead + std::string(reinterpret_cast<const char*>(data), size) + "}";
    fuzzsupport::Budget budget;
    gLoaded->fHost.SetInterrupter(&budget);
    try {
        std::unique_ptr<RefLoadedScene> scene = RefLoadScene(
            RefParseJson(text, "fuzz.json"), gLoaded->fHost, {&gLoaded->fGas, &gLoaded->fRimRatio});
        if (const RefAnimation* animation = scene->fAnimation.get()) {
            const double first = animation->fFirstFrame, last = animation->fLastFrame;
            for (const double frame : {first, (first + last) * 0.5 + 0.25, last, last + 1.0}) {
                animation->ApplyFrame(*scene, frame);
                for (const RefSceneObject& object : scene->fObjects)
                    fuzzsupport::TraceThrough(object);
            }
        }
    } catch (const RefSceneError&) {
        // Bad input, reported with its key path.
    } catch (const RefHostError&) {
    } catch (const TQXException&) {
        // A module's cancel (the budget) or its out-of-memory report.
    }
    gLoaded->fHost.SetInterrupter(nullptr);
    return 0;
}
