/*
 * Turns scene text into a loaded scene and a request into render settings. The text, with its name
 * and mesh directory, goes through OpenScene, which parses it and loads it against the session's
 * host and modules. ResolveRenderSettings then fills the gaps in a request from that scene.
 * FindObject dereferences the open scene, so OpenScene must have succeeded first.
 */
#include "render/CommandSession.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "refhost/loader/RefSceneFile.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/params/RefSpelling.h"
#include "render/DefaultScene.h"

namespace {

// The largest image rendered: 2^26 pixels, 1 GiB of float RGBA.
constexpr int64_t kMaxImagePixels = int64_t(1) << 26;

} // namespace

void CheckImageSize(int32_t width, int32_t height) {
    // The product is taken in 64 bits: 65536 x 65536 would overflow an int32_t. The limit itself
    // passes, so 8192 x 8192 is accepted and 8193 x 8192 is refused.
    if (int64_t(width) * height > kMaxImagePixels)
        throw RefSceneError("image " + std::to_string(width) + "x" + std::to_string(height) +
                            ": more than " + std::to_string(kMaxImagePixels) +
                            " pixels (8192x8192, a 1 GiB float buffer)");
}

SceneText DefaultSceneText() {
    return {kDefaultScene, "default scene", ""};
}

SceneText ReadSceneFile(const std::string& path) {
    const RefSceneFileText file = RefReadSceneFile(path);
    return {file.fText, path, file.fDirectory};
}

SceneText ReadSceneText(const std::string& path) {
    if (path.empty()) return DefaultSceneText();
    // A file that is really named "-" has to be given as "./-".
    if (path == "-") {
        std::ostringstream text;
        text << std::cin.rdbuf();
        return {text.str(), "stdin", ""};
    }
    return ReadSceneFile(path);
}

int32_t ResolveThreads(int32_t asked) {
    // hardware_concurrency may answer 0 when the count is unknown, hence the floor of one thread.
    return asked > 0 ? asked
                     : static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
}

RenderSettings ResolveRenderSettings(const RenderRequest& request, const RefLoadedScene& scene,
                                     int32_t defaultThreads) {
    RenderSettings settings;
    settings.fWidth = request.fWidth > 0 ? request.fWidth : scene.fWidth;
    settings.fHeight = request.fHeight > 0 ? request.fHeight : scene.fHeight;
    // One side given: the other follows the scene's aspect ratio.
    if (request.fWidth > 0 && request.fHeight <= 0 && scene.fWidth > 0)
        settings.fHeight =
            std::max<int32_t>(1, static_cast<int32_t>(std::lround(double(request.fWidth) *
                                                                  scene.fHeight / scene.fWidth)));
    // The mirror case; at most one of the two applies. For a 1920x1080 scene, a height of 540
    // gives 540 * 1920 / 1080 = 960 columns. The floor of 1 keeps a very thin image from rounding
    // to zero.
    if (request.fHeight > 0 && request.fWidth <= 0 && scene.fHeight > 0)
        settings.fWidth =
            std::max<int32_t>(1, static_cast<int32_t>(std::lround(double(request.fHeight) *
                                                                  scene.fWidth / scene.fHeight)));
    settings.fThreads = request.fThreads > 0 ? request.fThreads : defaultThreads;
    settings.fSamples = request.fSamples > 0 ? request.fSamples : scene.fSamples;
    // The image buffer is allocated whole: a size that would not fit is refused
    // as bad input before any preparation or rendering.
    CheckImageSize(settings.fWidth, settings.fHeight);
    return settings;
}

CommandSession::CommandSession(int32_t threads) {
    // The count has to be set before LoadPlugins, since a later change would come after the
    // modules have read it.
    if (threads > 0) fHost.SetProcessorCount(threads);
    LoadPlugins(fHost, fPlugins);
}

CommandSession::~CommandSession() {
    // The scene is released while the host, the modules and the interrupter are all still in
    // place.
    fScene.reset();
    fHost.SetInterrupter(nullptr);
}

void CommandSession::RequireGas(bool withReasons) const {
    if (fPlugins.fGas.IsLoaded()) return;
    if (!withReasons) throw std::runtime_error("cannot load the Gas module");
    std::string problems;
    for (const std::string& problem : fPlugins.fProblems)
        problems += (problems.empty() ? "" : "; ") + problem;
    throw std::runtime_error("cannot load the Gas module (" + problems + ")");
}

RefLoadedScene& CommandSession::OpenScene(const SceneText& text) {
    // The old scene goes before the new text is parsed, so a throw from here on leaves no scene
    // open, unlike ReloadScene. If only the parse fails, the previous document and text remain.
    fScene.reset();
    fDocument = RefParseJson(text.fText, text.fName);
    fDocumentText = text.fText;
    fDirectory = text.fDirectory;
    fScene = RefLoadScene(fDocument, fHost, Modules(), text.fDirectory);
    return *fScene;
}

RefLoadedScene& CommandSession::ReloadScene(const nlohmann::ordered_json& document) {
    std::unique_ptr<RefLoadedScene> made;
    try {
        // Built beside the open scene, which is replaced only once this has succeeded, so both
        // exist for a while. fDocumentText is left alone and still holds the text OpenScene was
        // given, not the edited document.
        made = RefLoadScene(document, fHost, Modules(), fDirectory);
    } catch (...) {
        // The new scene made itself current while it was built.
        if (fScene) fHost.SetCurrentScene(fScene->fScene->GetHolder());
        throw;
    }
    fScene = std::move(made);
    fDocument = document;
    return *fScene;
}

const RefSceneObject& CommandSession::FindObject(const std::string& name,
                                                 const std::string& where) const {
    const RefSceneObject* object = fScene->FindObject(name);
    if (!object) {
        // The names are gathered only on failure, to suggest a close match in the message.
        std::vector<std::string> names;
        for (const RefSceneObject& candidate : fScene->fObjects)
            names.push_back(candidate.fName);
        throw RefSceneError("--object: no object \"" + name + "\" in " + where +
                            RefDidYouMean(name, names));
    }
    return *object;
}
