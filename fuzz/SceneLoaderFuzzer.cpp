// Fuzz target: scene text through the loader, then a short ray through the middle
// of every object it built, with the modules loaded as gasrender loads them. A
// crash, a sanitizer report, a leak, an exception other than the loader's own
// errors, or a colour that is not finite is a finding.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "refhost/loader/RefSceneLoader.h"

namespace {

fuzzsupport::Loaded* gLoaded = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gLoaded = fuzzsupport::LoadModules();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzzsupport::Budget budget;
    gLoaded->fHost.SetInterrupter(&budget);
    try {
        std::unique_ptr<RefLoadedScene> scene = RefLoadScene(
            RefParseJson(text, "fuzz.json"), gLoaded->fHost, {&gLoaded->fGas, &gLoaded->fRimRatio});
        for (const RefSceneObject& object : scene->fObjects)
            fuzzsupport::TraceThrough(object);
    } catch (const RefSceneError&) {
        // Bad input, reported with its key path.
    } catch (const RefHostError&) {
    } catch (const TQXException&) {
        // A module's cancel (the budget) or its out-of-memory report.
    }
    gLoaded->fHost.SetInterrupter(nullptr);
    return 0;
}
