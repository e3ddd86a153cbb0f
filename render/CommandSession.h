// The one place where a command opens what it works on: a reference host, the
// modules loaded into it, and a scene (from a file, stdin, the built-in scene,
// or text another process of an MPI job read and shared). Every command that
// needs the modules makes one session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "refhost/services/RefHost.h"
#include "render/Plugins.h"
#include "render/Renderer.h"

class RefInterrupter;
class RefLoadedScene;
struct RefSceneObject;

// A scene's text as read, before parsing: the text, the name messages give it,
// and the directory its mesh paths are relative to (empty: the working directory).
struct SceneText {
    std::string fText;
    std::string fName;
    std::string fDirectory;
};

// The built-in scene (see render/DefaultScene.h).
SceneText DefaultSceneText();
// A scene file; throws RefSceneError naming the file when it is a directory or
// cannot be read.
SceneText ReadSceneFile(const std::string& path);
// What `render` takes: "" the built-in scene, "-" stdin, else a file.
SceneText ReadSceneText(const std::string& path);

// What a command asks of a render; 0 leaves a value to the scene (size,
// samples) or to the machine (threads).
struct RenderRequest {
    int32_t fWidth = 0;
    int32_t fHeight = 0;
    int32_t fThreads = 0;
    int32_t fSamples = 0;
};

// Threads for a command's work: those asked for (> 0), else one per core.
int32_t ResolveThreads(int32_t asked);

// Refuses (RefSceneError) an image of more than 2^26 pixels: the buffer is
// allocated whole. Sizes of 0 or less (not given) pass.
void CheckImageSize(int32_t width, int32_t height);

// The settings of a render of the scene: the size, samples and threads asked
// for, else the scene's (one side alone keeps the scene's aspect ratio) and
// defaultThreads. Throws RefSceneError for an image of more than 2^26 pixels.
RenderSettings ResolveRenderSettings(const RenderRequest& request, const RefLoadedScene& scene,
                                     int32_t defaultThreads);

class CommandSession {
public:
    // A host with the modules loaded. threads > 0 bounds the processors the
    // modules may use, which they read when they are loaded.
    explicit CommandSession(int32_t threads = 0);
    // Closes the scene, then clears the host's interrupter.
    ~CommandSession();
    CommandSession(const CommandSession&) = delete;
    CommandSession& operator=(const CommandSession&) = delete;

    RefHost& Host() { return fHost; }
    LoadedPlugins& Plugins() { return fPlugins; }
    RefModules Modules() { return fPlugins.Get(); }

    // Throws std::runtime_error "cannot load the Gas module" (with why, when
    // withReasons is set) unless the Gas module is loaded.
    void RequireGas(bool withReasons) const;

    // The interrupter the host's long work (light grids) reports to.
    void SetInterrupter(RefInterrupter* interrupter) { fHost.SetInterrupter(interrupter); }

    // Parses and loads a scene; the parsed document is kept for saving edits.
    // Throws RefSceneError for bad input, RefHostError for a failure.
    RefLoadedScene& OpenScene(const SceneText& text);
    // The same for a scene file.
    RefLoadedScene& OpenScene(const std::string& path) { return OpenScene(ReadSceneFile(path)); }
    // Loads the open scene again from an edited document (mesh paths relative to
    // the directory the scene was opened from). All or nothing: on a throw the
    // scene and document open before stay open and current.
    RefLoadedScene& ReloadScene(const nlohmann::ordered_json& document);

    // The open scene and its document (OpenScene first).
    RefLoadedScene& Scene() { return *fScene; }
    nlohmann::ordered_json& Document() { return fDocument; }
    // The text the document was parsed from, as read.
    const std::string& DocumentText() const { return fDocumentText; }

    // The named object of the open scene; throws RefSceneError naming --object and
    // where (the scene's path) when there is none.
    const RefSceneObject& FindObject(const std::string& name, const std::string& where) const;

private:
    RefHost fHost;
    LoadedPlugins fPlugins;
    nlohmann::ordered_json fDocument;
    std::string fDocumentText;
    std::string fDirectory; // the open scene's mesh paths are relative to it
    std::unique_ptr<RefLoadedScene> fScene;
};
