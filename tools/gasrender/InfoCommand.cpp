#include "InfoCommand.h"

#include <cstdio>
#include <string>

#include "Exit.h"
#include "refhost/animation/RefAnimation.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/params/ParamTables.h"
#include "render/CommandSession.h"
#include "render/JsonText.h"

namespace {

// One loaded module and its classes (name, kind, class ID, block size); printed
// as text unless json is set. A class that cannot be made is reported and left out.
nlohmann::ordered_json DescribeModule(const char* name, RefModule& module,
                                      const RefModules& modules, bool json) {
    nlohmann::ordered_json entry = {
        {"module", name}, {"path", module.GetPath()}, {"classes", nlohmann::ordered_json::array()}};
    if (!json) std::printf("%s %s\n", name, module.GetPath().c_str());
    for (const RefClassInfo& info : RefParamTables()) {
        if (std::string(info.fModule) != name) continue;
        try {
            const RefComponent component = RefCreateComponent(info, modules);
            const int size = component.fExchanger->GetParamsBufferSize();
            entry["classes"].push_back({{"name", info.fName},
                                        {"kind", RefClassKindName(info.fKind)},
                                        {"classID", RefGUIDText(info.fClassID)},
                                        {"blockSize", size}});
            if (!json)
                std::printf("  %-12s %s %4d\n", info.fName, RefGUIDText(info.fClassID).c_str(),
                            size);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "gasrender: %s\n", error.what());
        }
    }
    return entry;
}

// A number for people (seven significant digits: a float's, without its noise).
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", value);
    return text;
}

// A vector as "(x, y, z)" for the text, and as numbers for the JSON.
std::string VectorText(const double (&v)[3]) {
    return "(" + Number(v[0]) + ", " + Number(v[1]) + ", " + Number(v[2]) + ")";
}

nlohmann::ordered_json VectorJson(const double (&v)[3]) {
    nlohmann::ordered_json numbers = nlohmann::ordered_json::array();
    for (double value : v)
        numbers.push_back(std::stod(Number(value)));
    return numbers;
}

// Where a gas object's cube lies in the scene: its centre, its rotation (degrees
// about x, then y, then z) and its half-extent per axis (fSize times the scale),
// and whether its mesh or the scene placed it.
nlohmann::ordered_json DescribeObject(const RefLoadedScene& scene, const RefSceneObject& object,
                                      bool json) {
    const RefPlacement& placement = object.fPlacement;
    const float size = RefObjectSize(object);
    double centre[3], rotation[3], half[3];
    for (int axis = 0; axis < 3; ++axis) {
        centre[axis] = placement.fPosition[axis];
        rotation[axis] = placement.fRotation[axis];
        half[axis] = double(size) * double(placement.fScale[axis]);
    }
    const std::string mesh =
        object.fPlacingMesh >= 0
            ? scene.fScene->GetMeshes()[size_t(object.fPlacingMesh)]->GetNameText()
            : std::string();
    if (!json) {
        const std::string origin =
            mesh.empty() ? "placed in the scene" : "placed by mesh " + RefJson::Quote(mesh);
        std::printf("  %s %s: centre %s, rotation %s, half-extents %s; %s\n",
                    RefJson::Quote(object.fName).c_str(), object.fPrimitive.fClass->fName,
                    VectorText(centre).c_str(), VectorText(rotation).c_str(),
                    VectorText(half).c_str(), origin.c_str());
    }
    nlohmann::ordered_json entry = {{"name", object.fName},
                                    {"class", object.fPrimitive.fClass->fName},
                                    {"center", VectorJson(centre)},
                                    {"rotation", VectorJson(rotation)},
                                    {"halfExtents", VectorJson(half)},
                                    {"placedBy", mesh.empty() ? "scene" : "mesh"}};
    if (!mesh.empty()) entry["mesh"] = mesh;
    return entry;
}

// The scene's gas objects, after the modules: a heading naming the scene (and the
// frame it is shown at when animated), then one line per object.
nlohmann::ordered_json DescribeScene(const std::string& path, const RefLoadedScene& scene,
                                     bool json) {
    if (!json) {
        std::string heading = "scene " + (path == "-" ? std::string("(stdin)") : path);
        if (scene.fAnimation)
            heading += " at frame " + std::to_string(scene.fAnimation->fFirstFrame);
        std::printf("%s\n", heading.c_str());
    }
    nlohmann::ordered_json objects = nlohmann::ordered_json::array();
    for (const RefSceneObject& object : scene.fObjects)
        objects.push_back(DescribeObject(scene, object, json));
    return objects;
}

// Prints the modules and, given a scene, its objects; answers the exit code.
int PrintInfo(CommandSession& session, const InfoOptions& options, const RefLoadedScene* scene) {
    LoadedPlugins& plugins = session.Plugins();
    for (const std::string& problem : plugins.fProblems)
        std::fprintf(stderr, "gasrender: %s\n", problem.c_str());
    bool any = false;
    nlohmann::ordered_json modules = nlohmann::ordered_json::array();
    for (RefModule* module : {&plugins.fGas, &plugins.fRimRatio}) {
        if (!module->IsLoaded()) continue;
        any = true;
        const char* name = module == &plugins.fGas ? "Gas" : "RimRatio";
        modules.push_back(DescribeModule(name, *module, session.Modules(), options.fJson));
    }
    nlohmann::ordered_json objects;
    if (scene) objects = DescribeScene(options.fScene, *scene, options.fJson);
    if (options.fJson) {
        nlohmann::ordered_json document{{"version", GASRENDER_VERSION}, {"modules", modules}};
        if (scene) document["objects"] = objects;
        std::string text;
        PrintJson(document, 0, text);
        std::printf("%s\n", text.c_str());
    }
    std::fflush(stdout);
    return any ? kExitOK : Report(kExitFailure, "no module found");
}

} // namespace

int RunInfo(const InfoOptions& options) {
    if (options.fScene.empty()) {
        CommandSession session;
        return PrintInfo(session, options, nullptr);
    }
    // The scene is read before anything is printed, so that a bad scene leaves
    // stdout empty.
    return RunReporting([&] {
        CommandSession session;
        session.RequireGas(true);
        const RefLoadedScene& scene = session.OpenScene(ReadSceneText(options.fScene));
        ReportWarnings(scene.fWarnings, false);
        return PrintInfo(session, options, &scene);
    });
}
