/*
 * Turns a scene argument into text with a display name and a base directory, then parses and loads
 * that text into a host whose plugins were loaded at construction. The parsed document and the
 * loaded scene are kept as members, and each OpenScene replaces both. FindObject reads the loaded
 * scene, so it needs a successful OpenScene first.
 */
#include "CommandSession.h"

#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "Exit.h"
#include "refhost/RefSceneLoader.h"
#include "render/DefaultScene.h"

SceneText DefaultSceneText() {
    return {kDefaultScene, "default scene", ""};
}

SceneText ReadSceneFile(const std::string& path) {
    struct stat status;
    // On Linux an ifstream can open a directory and fail only when reading, so directories are
    // caught here. A failed stat falls through to the open below, which reports it.
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        throw RefSceneError(path + ": is a directory, not a scene file");
    std::ifstream file(path, std::ios::binary);
    if (!file) throw RefSceneError(path + ": cannot read the scene file");
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) throw RefSceneError(path + ": cannot read the scene file");
    // Mesh files are named relative to the scene file.
    const size_t slash = path.find_last_of('/');
    // "scenes/a.json" gives "scenes", "/a.json" gives "/", and a bare "a.json" gives "".
    const std::string directory =
        slash == std::string::npos ? "" : (slash == 0 ? "/" : path.substr(0, slash));
    return {text.str(), path, directory};
}

SceneText ReadSceneText(const std::string& path) {
    if (path.empty()) return DefaultSceneText();
    if (path == "-") {
        std::ostringstream text;
        text << std::cin.rdbuf();
        return {text.str(), "stdin", ""};
    }
    return ReadSceneFile(path);
}

CommandSession::CommandSession(int32_t threads) {
    if (threads > 0) fHost.SetProcessorCount(threads);
    LoadPlugins(fHost, fPlugins);
}

CommandSession::~CommandSession() {
    // Released in the body, while the host and the plugins still exist as members.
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
    // The old scene goes before its document is overwritten; if parsing or loading then throws,
    // fScene stays empty.
    fScene.reset();
    fDocument = RefParseJson(text.fText, text.fName);
    fScene = RefLoadScene(fDocument, fHost, Modules(), text.fDirectory);
    return *fScene;
}

const RefSceneObject& CommandSession::FindObject(const std::string& name,
                                                 const std::string& where) const {
    const RefSceneObject* object = fScene->FindObject(name);
    if (!object) throw InputError("--object: no object \"" + name + "\" in " + where);
    return *object;
}
