/*
 * Bakes a scene's gas objects, describes the rest of the scene as JSON and runs Blender on both.
 * RunBlender finds the program first, then makes a directory beside the .blend file that takes the
 * grids, the script, the description and Blender's log. Describe needs the list that BakeScene
 * answers, since the frame range and the grid paths come from it, so baking comes before
 * describing. Blender runs last, as a child process that gets everything through those files, and
 * its exit status decides success.
 */
#include "BlenderCommand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "BakeCommand.h"
#include "Exit.h"
#include "refhost/animation/RefAnimation.h"
#include "refhost/loader/RefSceneLoader.h"
#include "refhost/memory/RefReferenceBank.h"
#include "render/CommandSession.h"
#include "render/SceneView.h"
#include "render/Sequence.h"
#include "render/Shading.h"

namespace {

using Json = nlohmann::ordered_json;

// The description's format, read by build_scene.py; raised with every change of
// either side.
constexpr const char* kDescriptionFormat = "gasrender-blender 1";
// gasrender's ambient light on surfaces (render/Shading.cpp).
constexpr double kAmbient = 0.15;
// Used when the options leave the value at 0. The resolution's default also gives way to an
// explicit voxel size.
constexpr int32_t kDefaultSamples = 64;
constexpr int32_t kDefaultResolution = 128;
constexpr double kPi = 3.14159265358979323846;

// Compares without regard to case, but lowers only the text: "SKY.BLEND" matches ".blend", while a
// suffix with capitals would match nothing. Pass suffixes in lower case.
bool EndsWith(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + i])) !=
            suffix[i])
            return false;
    return true;
}

// The program by name on PATH (or as given when it names a path), or "".
std::string FindProgram(const std::string& name) {
    // A name with a slash is not searched for on PATH, as in a shell. The answer must be a usable
    // path in either case, because RunLogged starts it with execv, which does no search of its
    // own.
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::istringstream directories(path ? path : "");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        // An empty entry in PATH means the working directory: ":/usr/bin" tries ./blender first,
        // then /usr/bin/blender.
        const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
        struct stat status;
        // Directories usually pass the X_OK test too, so the check for a regular file keeps a
        // directory called blender from being chosen.
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// Makes a path that holds whatever the working directory of the process that reads it. It only
// joins: from /work, "../sky.blend" gives "/work/../sky.blend", with nothing resolved and no need
// for the file to exist.
std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char here[4096];
    if (!getcwd(here, sizeof here)) throw std::runtime_error("cannot read the working directory");
    return std::string(here) + "/" + path;
}

Json Vector(const TVector3& v) {
    return Json::array({v.x, v.y, v.z});
}

TVector3 Unit(const TVector3& v) {
    // Squared in double, so that large float components do not overflow. (0, 3, 4) has length 5
    // and gives (0, 0.6, 0.8); a zero vector comes back unchanged instead of being divided by 0.
    const double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    return length > 0.0 ? TVector3(float(v.x / length), float(v.y / length), float(v.z / length))
                        : v;
}

void CheckOptions(const BlenderOptions& options) {
    // RunBlender cuts the last 6 characters off this path to name the grids' directory, so it
    // relies on this check having passed.
    if (!EndsWith(options.fOutput, ".blend"))
        throw InputError("--output: " + options.fOutput + ": name the Blender file .blend");
    if (!options.fRender.empty() && !EndsWith(options.fRender, ".png") &&
        !EndsWith(options.fRender, ".exr"))
        throw InputError("--render: " + options.fRender + ": Blender writes .png or .exr here");
}

Json CameraJson(RefLoadedScene& scene) {
    const RefCamera& camera = *scene.fScene->GetCamera();
    Json json;
    const bool orthographic = camera.GetProjection() == RefCamera::Projection::kOrthographic;
    json["type"] = orthographic ? "orthographic" : "perspective";
    json["position"] = Vector(camera.GetPosition());
    json["right"] = Vector(camera.GetRight());
    json["up"] = Vector(camera.GetUp());
    json["forward"] = Vector(camera.GetForward());
    // The camera holds the tangent of half the angle, and the description wants the full angle in
    // degrees: a tangent of 1 is 45 degrees each side, so 90. Both fov and height are written for
    // either projection, and "type" tells which one applies.
    json["fov"] = 2.0 * std::atan(camera.GetTanHalfFov()) * 180.0 / kPi;
    json["height"] = camera.GetViewHeight();
    return json;
}

Json LightsJson(RefLoadedScene& scene) {
    Json lights = Json::array();
    for (int32_t i = 0; i < scene.fScene->GetLightCount(); ++i) {
        const RefLight& light = *scene.fScene->GetLightNoRef(i);
        // Kind 1 marks the lights that illuminate.
        if (light.GetKind() != 1) continue;
        Json json;
        json["name"] = light.GetNameText();
        const bool distant = light.GetType() == RefLight::Type::kDistant;
        json["type"] = distant ? "distant" : "point";
        // One vector serves both types of light, so the key says how to read it: a direction for a
        // distant light, a position for a point light.
        json[distant ? "direction" : "position"] = Vector(light.GetVector());
        const TQXColorRGBA& colour = light.GetColor();
        json["color"] = Json::array({colour.R, colour.G, colour.B});
        lights.push_back(json);
    }
    return lights;
}

// The base colour of a surface at a vertex, as the renderer shades it before lighting.
TQXColorRGBA BaseColour(const rendering::Surface& surface, const TVector3& point,
                        const TVector3& normal) {
    // The surface colour is asked for with the point and normal in world space and again in the
    // mesh's own space. The world normal is made unit length again because a transform with scale
    // changes its length.
    return rendering::SurfaceBaseColour(surface, surface.fMeshToWorld.TransformPoint(point),
                                        Unit(surface.fNormalToWorld * normal), point, normal);
}

// The visible meshes in world space, with their colours per vertex.
Json MeshesJson(const rendering::SceneView& view) {
    const RefReferenceBank references(view.fBank);
    Json meshes = Json::array();
    for (const rendering::Surface& surface : view.fSurfaces) {
        const RefMeshGeometry& geometry = surface.fMesh->GetGeometry();
        // Flat lists, three numbers for each vertex or facet: a square of 4 vertices and 2
        // triangles gives 12 positions, 12 colours and 6 indices. Colour i belongs to vertex i, so
        // the two lists must be filled in the same order. Facet indices count vertices, not
        // numbers in the list.
        Json positions = Json::array(), colours = Json::array(), facets = Json::array();
        for (size_t i = 0; i < geometry.fPositions.size(); ++i) {
            // The mesh's transform is applied here, so the description carries no matrix for it.
            const TVector3 world = surface.fMeshToWorld.TransformPoint(geometry.fPositions[i]);
            positions.insert(positions.end(), {world.x, world.y, world.z});
            const TQXColorRGBA base =
                BaseColour(surface, geometry.fPositions[i], geometry.fNormals[i]);
            colours.insert(colours.end(), {base.R, base.G, base.B});
        }
        for (const TFacetIndices& facet : geometry.fFacets)
            facets.insert(facets.end(), {facet.fIndex[0], facet.fIndex[1], facet.fIndex[2]});
        meshes.push_back(Json{{"name", surface.fMesh->GetNameText()},
                              {"positions", positions},
                              {"facets", facets},
                              {"colors", colours}});
    }
    return meshes;
}

// The middle of the gas objects' boxes in world space (a point light's reference
// distance is measured from here).
TVector3 SceneCentre(const rendering::SceneView& view) {
    // The mean of the boxes' centres, each with equal weight whatever its size: centres at x = 0
    // and x = 10 give 5. With no gas the count is taken as 1, which gives the origin instead of
    // dividing by 0.
    double sum[3] = {0.0, 0.0, 0.0};
    for (const rendering::Target& target : view.fGas) {
        TVector3 centre;
        target.fBox.GetCenter(centre);
        const TVector3 world = target.fInstance->GetTransform().TransformPoint(centre);
        for (int a = 0; a < 3; ++a)
            sum[a] += world[a];
    }
    const double count = view.fGas.empty() ? 1.0 : double(view.fGas.size());
    return TVector3(float(sum[0] / count), float(sum[1] / count), float(sum[2] / count));
}

// The description of the scene at the frame shown, for build_scene.py.
Json Describe(const BlenderOptions& options, const std::vector<BakedFiles>& baked,
              const std::string& blend, const std::string& render) {
    // BakeScene's session ended with its call, so the scene is loaded again here and set to the
    // one frame shown.
    CommandSession session;
    session.RequireGas(false);
    RefLoadedScene& scene = session.OpenScene(options.fScene);
    int32_t first = 1, last = 1;
    if (scene.fAnimation) {
        first = scene.fAnimation->fFirstFrame;
        last = scene.fAnimation->fLastFrame;
    }
    // The baked range replaces the animation's, since --frames may have narrowed it. BakeScene
    // gives the same range to each object, so the first entry is enough. The list is empty for a
    // scene with no gas objects, and then the animation's range, or 1 to 1, stands.
    if (!baked.empty()) {
        first = baked.front().fFirst;
        last = baked.front().fLast;
    }
    // A negative fFrame means the first frame. With frames 10 to 20 baked, -1 shows 10, while 5 is
    // refused because it has no grids.
    const int32_t frame = options.fFrame >= 0 ? options.fFrame : first;
    if (frame < first || frame > last)
        throw InputError("--frame: " + std::to_string(frame) + " is not a baked frame (" +
                         std::to_string(first) + "-" + std::to_string(last) + ")");
    // Must come before MakeSceneView, so that the view, and the meshes and centre taken from it,
    // belong to this frame.
    if (scene.fAnimation) scene.fAnimation->ApplyFrame(scene, frame);
    const rendering::SceneView view = rendering::MakeSceneView(scene);
    const int32_t width = options.fWidth > 0 ? options.fWidth : scene.fWidth;
    const int32_t height = options.fHeight > 0 ? options.fHeight : scene.fHeight;

    Json d;
    d["format"] = kDescriptionFormat;
    d["look"] = options.fLook;
    d["blend"] = blend;
    d["frames"] = Json::array({first, last});
    const TQXColorRGBA& background = scene.fBackground;
    d["image"] =
        Json{{"width", width},
             {"height", height},
             {"background", Json::array({background.R, background.G, background.B, background.A})},
             {"exposure", scene.fExposure}};
    // Without an image to render, "output" is JSON null rather than an empty string.
    d["render"] = Json{{"output", render.empty() ? Json() : Json(render)},
                       {"samples", options.fSamples > 0 ? options.fSamples : kDefaultSamples},
                       {"threads", options.fThreads},
                       {"frame", frame},
                       {"transparent", options.fTransparent}};
    d["ambient"] = kAmbient;
    d["centre"] = Vector(SceneCentre(view));
    d["camera"] = CameraJson(scene);
    d["lights"] = LightsJson(scene);
    d["meshes"] = MeshesJson(view);
    Json gas = Json::array();
    for (const BakedFiles& files : baked) {
        // Taken from the range rather than from fSequence, which the '#' in RunBlender's output
        // name sets even for a single frame. Frames 7 to 7 are thus described as one still file.
        const bool sequence = files.fLast > files.fFirst;
        gas.push_back(Json{{"name", files.fObject},
                           {"class", files.fClass},
                           {"file", AbsolutePath(FramePath(files.fPath, files.fFirst))},
                           {"sequence", sequence},
                           {"first", files.fFirst},
                           {"last", files.fLast}});
    }
    d["gas"] = gas;
    return d;
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // A failed open leaves the stream in a failed state, and flush brings out write errors still
    // hidden by the buffer, so this one test covers both.
    if (!out.flush()) throw std::runtime_error(path + ": cannot write");
}

// Runs the program with its output into log; answers its exit status (-1: did not run).
int RunLogged(const std::vector<std::string>& args, const std::string& log) {
    const pid_t child = fork();
    if (child < 0) return -1;
    // From here to execv or _exit this is the child process.
    if (child == 0) {
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Both outputs share one open file and so one position, which keeps them from overwriting
        // each other. If the log cannot be opened, the program still runs, with the outputs it
        // inherited.
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            close(out);
        }
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the parent, which would otherwise run or be written twice; 127 is the shell's
        // status for a command not found.
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait, which is then started again. Giving up would leave the
    // child unreaped.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // A child ended by a signal has no exit status and gives -1 as well.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The last lines of a log, for a failure's message.
std::string LastLines(const std::string& path, size_t count) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::string text;
    // The comparison keeps the unsigned subtraction from wrapping: with a count of 6, 10 lines
    // start at index 4 and 3 lines start at 0. Each line brings its own line break in front, so
    // the text can follow a message directly; a log that cannot be read adds nothing.
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
        text += "\n  " + lines[i];
    return text;
}

} // namespace

int RunBlender(const BlenderOptions& options) {
    return RunReporting([&] {
        CheckOptions(options);
        // Before any work: without Blender there is nothing to build the scene in.
        const std::string blender =
            FindProgram(options.fBlender.empty() ? "blender" : options.fBlender);
        if (blender.empty())
            throw std::runtime_error(
                "blender: " +
                (options.fBlender.empty() ? std::string("`blender`") : options.fBlender) +
                " not found; install Blender (Debian: sudo apt-get install blender)");
        const std::string blend = AbsolutePath(options.fOutput);
        // ".blend" is 6 characters long: /work/sky.blend gives /work/sky_vdb.
        const std::string grids = blend.substr(0, blend.size() - 6) + "_vdb";
        // A directory left by an earlier run is used again. mkdir makes one level only, so the
        // directory of the .blend file must exist already.
        if (mkdir(grids.c_str(), 0755) != 0 && errno != EEXIST)
            throw InputError("--output: cannot make the directory " + grids);

        BakeOptions bake;
        bake.fScene = options.fScene;
        bake.fAll = true;
        bake.fOutput = grids + "/gas_####.vdb";
        // BakeScene refuses a voxel size together with a resolution, so the default resolution is
        // filled in only when no voxel size was given.
        bake.fVoxel = options.fVoxel;
        // Finer than bake's default: a look-alike of the render wants the gas's edges.
        bake.fResolution = options.fResolution > 0 || options.fVoxel > 0.0 ? options.fResolution
                                                                           : kDefaultResolution;
        bake.fFrames = options.fFrames;
        bake.fThreads = options.fThreads;
        bake.fQuiet = options.fQuiet;
        bake.fAlongCamera = true;
        // Errors of the bake pass through here to this command's own RunReporting.
        const std::vector<BakedFiles> baked = BakeScene(bake);

        const std::string render = options.fRender.empty() ? "" : AbsolutePath(options.fRender);
        const Json description = Describe(options, baked, blend, render);
        const std::string script = grids + "/build_scene.py";
        const std::string describedAt = grids + "/scene.json";
        WriteText(script, kBlenderSceneScript);
        WriteText(describedAt, description.dump(1) + "\n");
        const std::string log = grids + "/blender.log";
        if (!options.fQuiet) std::fprintf(stderr, "gasrender: building the scene in Blender\n");
        // --factory-startup keeps the user's own settings and add-ons out of the result.
        // --python-exit-code turns an error in the script into exit status 1, where Blender would
        // otherwise end with 0; it stands before --python because Blender handles its arguments in
        // order. What follows "--" is left for the script.
        const int status = RunLogged({blender, "-b", "--factory-startup", "--python-exit-code", "1",
                                      "--python", script, "--", describedAt},
                                     log);
        if (status != 0)
            throw std::runtime_error("blender: Blender failed (exit " + std::to_string(status) +
                                     "; its output is in " + log + ")" + LastLines(log, 6));
        if (!options.fQuiet) {
            std::fprintf(stderr, "gasrender: wrote %s (%zu gas object%s, look %s; grids in %s)\n",
                         options.fOutput.c_str(), baked.size(), baked.size() == 1 ? "" : "s",
                         options.fLook.c_str(), grids.c_str());
            if (!options.fRender.empty())
                std::fprintf(stderr, "gasrender: wrote %s\n", options.fRender.c_str());
        }
        return kExitOK;
    });
}
