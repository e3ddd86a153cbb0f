// gasrender: loads the Gas and RimRatio modules as the host application does and
// renders, traces and describes gas scenes with them.
//
// Exit codes: 0 success; 2 bad input (command line, scene, class, parameter,
// object name, input line); 1 a failure while loading the modules, preparing or
// rendering. stdout carries only results; progress and messages go to stderr.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "Bake.h"
#include "DefaultScene.h"
#include "ImageWriter.h"
#include "PanelCommand.h"
#include "Plugins.h"
#include "ProgressBar.h"
#include "Renderer.h"
#include "Sequence.h"
#include "Trace.h"
#include "frame/QXException.h"
#include "refhost/ParamTables.h"
#include "refhost/RefAnimation.h"
#include "refhost/RefHost.h"
#include "refhost/RefSceneLoader.h"

namespace {

constexpr int kExitOK = 0;
constexpr int kExitFailure = 1;
constexpr int kExitBadInput = 2;

// The largest image rendered: 2^26 pixels, 1 GiB of float RGBA.
constexpr int64_t kMaxImagePixels = int64_t(1) << 26;

#ifdef GASRENDER_HAVE_OPENVDB
const char* const kVersion =
    "gasrender " GASRENDER_VERSION " (images: PNG, OpenEXR, PFM; bake: OpenVDB)";
#else
const char* const kVersion = "gasrender " GASRENDER_VERSION " (images: PNG, OpenEXR, PFM)";
#endif

// One line on stderr.
int Report(int code, const std::string& message) {
    std::fprintf(stderr, "gasrender: %s\n", message.c_str());
    return code;
}

// The modules, or a report of why the Gas module is missing.
bool RequireGas(LoadedPlugins& plugins) {
    if (plugins.fGas.IsLoaded()) return true;
    std::string problems;
    for (const std::string& problem : plugins.fProblems)
        problems += (problems.empty() ? "" : "; ") + problem;
    Report(kExitFailure, "cannot load the Gas module (" + problems + ")");
    return false;
}

// JSON as a scene file would hold it: objects indented, arrays of plain values on
// one line, arrays of arrays one element per line.
void Print(const nlohmann::ordered_json& value, int indent, std::string& out) {
    const std::string pad(size_t(indent), ' ');
    const std::string inner(size_t(indent) + 2, ' ');
    if (value.is_object()) {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        size_t i = 0;
        for (auto it = value.begin(); it != value.end(); ++it, ++i) {
            out += inner + nlohmann::ordered_json(it.key()).dump() + ": ";
            Print(it.value(), indent + 2, out);
            out += i + 1 < value.size() ? ",\n" : "\n";
        }
        out += pad + "}";
    } else if (value.is_array()) {
        bool flat = true;
        for (const auto& element : value)
            flat = flat && !element.is_structured();
        if (flat) {
            out += "[";
            for (size_t i = 0; i < value.size(); ++i)
                out += (i ? ", " : "") + value[i].dump();
            out += "]";
            return;
        }
        out += "[\n";
        for (size_t i = 0; i < value.size(); ++i) {
            out += inner;
            Print(value[i], indent + 2, out);
            out += i + 1 < value.size() ? ",\n" : "\n";
        }
        out += pad + "]";
    } else {
        out += value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
}

struct RenderOptions {
    std::string fScene;
    std::string fOutput = "render.png";
    int32_t fWidth = 0;
    int32_t fHeight = 0;
    int32_t fThreads = 0;
    int32_t fSamples = 0;   // 0: the scene's image.samples
    double fExposure = 0.0; // added to the scene's image.exposure
    bool fQuiet = false;
    std::string fFrames; // "A-B" or "N"; empty: a still, or the scene's frames for a '#' pattern
};

int RunRender(const RenderOptions& options) {
    ImageFormat format;
    if (!ImageFormatFor(options.fOutput, format))
        return Report(kExitBadInput, "--output: unknown image format of " + options.fOutput +
                                         " (.png, .exr, .pfm)");
    const bool sequence = !options.fFrames.empty() || HasFramePattern(options.fOutput);
    FrameRange frames;
    try {
        if (!options.fFrames.empty()) frames = ParseFrameRange(options.fFrames);
    } catch (const SequenceInputError& error) {
        return Report(kExitBadInput, error.what());
    }
    RefHost host;
    LoadedPlugins plugins;
    LoadPlugins(host, plugins);
    if (!RequireGas(plugins)) return kExitFailure;
    ProgressBar::InstallInterruptHandler();
    ProgressBar progress(!options.fQuiet && isatty(STDERR_FILENO));
    host.SetInterrupter(&progress);
    int code = kExitOK;
    try {
        std::unique_ptr<RefLoadedScene> scene =
            options.fScene.empty()
                ? RefLoadScene(RefParseJson(kDefaultScene, "default scene"), host, plugins.Get())
                : RefLoadSceneFile(options.fScene, host, plugins.Get());
        RenderSettings settings;
        settings.fWidth = options.fWidth > 0 ? options.fWidth : scene->fWidth;
        settings.fHeight = options.fHeight > 0 ? options.fHeight : scene->fHeight;
        settings.fThreads =
            options.fThreads > 0
                ? options.fThreads
                : static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
        settings.fSamples = options.fSamples > 0 ? options.fSamples : scene->fSamples;
        ImageEncoding encoding;
        encoding.fExposure = static_cast<float>(scene->fExposure + options.fExposure);
        // The image buffer is allocated whole: a size that would not fit is refused
        // as bad input before any preparation or rendering.
        if (int64_t(settings.fWidth) * settings.fHeight > kMaxImagePixels)
            throw RefSceneError("image " + std::to_string(settings.fWidth) + "x" +
                                std::to_string(settings.fHeight) + ": more than " +
                                std::to_string(kMaxImagePixels) +
                                " pixels (8192x8192, a 1 GiB float buffer)");
        if (sequence) {
            if (options.fFrames.empty() && scene->fAnimation)
                frames = FrameRange{scene->fAnimation->fFirstFrame, scene->fAnimation->fLastFrame};
            if (frames.fLast > frames.fFirst && !HasFramePattern(options.fOutput))
                throw SequenceInputError("--output: several frames need a run of '#' for the "
                                         "frame number in " + options.fOutput +
                                         " (as in frame_####.png)");
            RenderSequence(*scene, settings, frames, options.fOutput, encoding, &progress,
                           &ProgressBar::InterruptRequested);
        } else {
            PrepareObjects(*scene);
            const std::vector<float> pixels = RenderImage(*scene, settings, &progress);
            WriteImage(options.fOutput, settings.fWidth, settings.fHeight, pixels, encoding,
                       &ProgressBar::InterruptRequested);
        }
    } catch (const SequenceInputError& error) {
        code = Report(kExitBadInput, error.what());
    } catch (const RefSceneError& error) {
        code = Report(kExitBadInput, error.what());
    } catch (const RefHostError& error) {
        code = Report(kExitFailure, error.what());
    } catch (const TQXException& error) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(error.fErrorCode));
        code = Report(kExitFailure, std::string("a module failed (") + text + ")");
    } catch (const std::exception& error) {
        code = Report(kExitFailure, error.what());
    }
    host.SetInterrupter(nullptr);
    return code;
}

int RunTrace(const std::string& scenePath, const std::string& objectName, bool shadow) {
    RefHost host;
    LoadedPlugins plugins;
    LoadPlugins(host, plugins);
    if (!RequireGas(plugins)) return kExitFailure;
    try {
        std::unique_ptr<RefLoadedScene> scene = RefLoadSceneFile(scenePath, host, plugins.Get());
        const RefSceneObject* object = scene->FindObject(objectName);
        if (!object)
            return Report(kExitBadInput,
                          "--object: no object \"" + objectName + "\" in " + scenePath);
        TraceLines(*object, shadow, std::cin, stdout);
        std::fflush(stdout);
    } catch (const RefSceneError& error) {
        return Report(kExitBadInput, error.what());
    } catch (const TraceInputError& error) {
        std::fflush(stdout);
        return Report(kExitBadInput, error.what());
    } catch (const TQXException& error) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(error.fErrorCode));
        return Report(kExitFailure, std::string("a module failed (") + text + ")");
    } catch (const std::exception& error) {
        std::fflush(stdout);
        return Report(kExitFailure, error.what());
    }
    return kExitOK;
}

int RunInfo() {
    RefHost host;
    LoadedPlugins plugins;
    LoadPlugins(host, plugins);
    for (const std::string& problem : plugins.fProblems)
        std::fprintf(stderr, "gasrender: %s\n", problem.c_str());
    bool any = false;
    for (RefModule* module : {&plugins.fGas, &plugins.fRimRatio}) {
        if (!module->IsLoaded()) continue;
        any = true;
        const bool gas = module == &plugins.fGas;
        std::printf("%s %s\n", gas ? "Gas" : "RimRatio", module->GetPath().c_str());
        for (const RefClassInfo& info : RefParamTables()) {
            if (std::string(info.fModule) != (gas ? "Gas" : "RimRatio")) continue;
            try {
                const RefComponent component = RefCreateComponent(info, plugins.Get());
                std::printf("  %-12s %s %4d\n", info.fName, RefGUIDText(info.fClassID).c_str(),
                            component.fExchanger->GetParamsBufferSize());
            } catch (const std::exception& error) {
                std::fprintf(stderr, "gasrender: %s\n", error.what());
            }
        }
    }
    std::fflush(stdout);
    return any ? kExitOK : Report(kExitFailure, "no module found");
}

int RunParams(const std::string& className) {
    const RefClassInfo* info = RefFindClass(className);
    if (!info) {
        std::string known;
        for (const RefClassInfo& candidate : RefParamTables())
            known += (known.empty() ? "" : ", ") + std::string(candidate.fName);
        return Report(kExitBadInput, "unknown class \"" + className + "\" (" + known + ")");
    }
    RefHost host;
    LoadedPlugins plugins;
    LoadPlugins(host, plugins);
    try {
        const RefComponent component = RefCreateComponent(*info, plugins.Get());
        std::string text;
        Print(RefReadParams(*info, component.GetBlock()), 0, text);
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    } catch (const std::exception& error) {
        return Report(kExitFailure, error.what());
    }
    return kExitOK;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Renders and traces gas scenes with the Gas and RimRatio modules.", "gasrender"};
    app.set_version_flag("--version", kVersion);
    app.require_subcommand(1);

    RenderOptions render;
    CLI::App* renderCommand = app.add_subcommand(
        "render", "Render a scene (without one: the built-in scene of the four gas primitives).");
    renderCommand->set_version_flag("--version", kVersion);
    renderCommand->add_option("scene", render.fScene, "Scene file (JSON)");
    renderCommand
        ->add_option("-o,--output", render.fOutput,
                     "Output image: .png (8-bit sRGB RGBA, straight), .exr (linear float RGBA, "
                     "premultiplied), .pfm (linear float RGB, premultiplied)")
        ->capture_default_str();
    renderCommand
        ->add_option("--width", render.fWidth,
                     "Image width (default: the scene's); width x height at most 2^26")
        ->check(CLI::Range(1, 65535));
    renderCommand->add_option("--height", render.fHeight, "Image height (default: the scene's)")
        ->check(CLI::Range(1, 65535));
    renderCommand->add_option("--threads", render.fThreads, "Render threads (default: cores)")
        ->check(CLI::Range(1, 1024));
    renderCommand
        ->add_option("--samples", render.fSamples,
                     "Camera rays per pixel, stratified and averaged (default: the scene's "
                     "image.samples, else 1)")
        ->check(CLI::Range(1, 4096));
    renderCommand
        ->add_option("--exposure", render.fExposure,
                     "Exposure in stops, added to the scene's image.exposure: colour x 2^stops")
        ->check(CLI::Range(-20.0, 20.0));
    renderCommand->add_flag("-q,--quiet", render.fQuiet, "No progress bar");
    renderCommand->add_option("--frames", render.fFrames,
                              "Frames to render, A-B or N (the scene's animation applied to "
                              "each); the output's run of '#' becomes the frame number");

    std::string traceScene;
    std::string traceObject;
    bool traceShadow = false;
    CLI::App* traceCommand = app.add_subcommand(
        "trace", "Trace rays from stdin through one object: lines 'ox oy oz dx dy dz tin tout r "
                 "g b a' (local space), or with --shadow 'fx fy fz tx ty tz r g b a'. The "
                 "scene's lights answer in the object's local frame, as while rendering. "
                 "Segments are marched as given, not clipped to the object's cube; a segment "
                 "longer than 16 times the diagonal of the object's box is refused (exit 2), as "
                 "is a number that is not finite.");
    traceCommand->set_version_flag("--version", kVersion);
    traceCommand->add_option("scene", traceScene, "Scene file (JSON)")->required();
    traceCommand->add_option("--object", traceObject, "Name of the object to trace")->required();
    traceCommand->add_flag("--shadow", traceShadow, "Shadow rays (GetVolumeAttenuation)");

    CLI::App* infoCommand = app.add_subcommand("info", "List the modules found and their classes.");
    infoCommand->set_version_flag("--version", kVersion);

    std::string paramsClass;
    CLI::App* paramsCommand = app.add_subcommand(
        "params", "Print a class's default parameters as a scene's \"params\" object.");
    paramsCommand->set_version_flag("--version", kVersion);
    paramsCommand->add_option("class", paramsClass, "Class name (Clouds, Twist, RimRatio, ...)")
        ->required();

    PanelOptions panel;
    CLI::App* panelCommand = app.add_subcommand(
        "panel", "Open an object's property panel and apply commands from stdin, one JSON "
                 "object per line; print the panel's state after each.");
    panelCommand->set_version_flag("--version", kVersion);
    panelCommand->add_option("scene", panel.fScene, "Scene file (JSON)")->required();
    panelCommand->add_option("--object", panel.fObject, "Name of the object")->required();
    panelCommand->add_option("--modifier", panel.fModifier,
                             "The panel of the object's modifier at this index (from 0)")
        ->check(CLI::Range(0, 1000000));
    panelCommand->add_option("--save", panel.fSave, "Write the edited scene (JSON) here");

    BakeOptions bake;
    CLI::App* bakeCommand = app.add_subcommand(
        "bake", "Sample gas objects on a voxel grid and write an OpenVDB file: a fog-volume "
                "grid \"density\" (extinction per scene unit) and a grid \"color\".");
    bakeCommand->set_version_flag("--version", kVersion);
    bakeCommand->add_option("scene", bake.fScene, "Scene file (JSON)")->required();
    bakeCommand->add_option("--object", bake.fObject, "Name of the object to bake");
    bakeCommand->add_flag("--all", bake.fAll, "Bake every gas object, one grid pair each");
    bakeCommand->add_option("--voxel", bake.fVoxel, "Voxel edge in scene units");
    bakeCommand->add_option("--resolution", bake.fResolution,
                            "Voxels along the longest edge of the object's box (default 64)")
        ->check(CLI::Range(1, 4096));
    bakeCommand->add_option("-o,--output", bake.fOutput, "Output file (.vdb)")
        ->capture_default_str();
    bakeCommand->add_option("--frames", bake.fFrames,
                            "Frames to bake, A-B or N; the output's run of '#' is the frame");
    bakeCommand->add_option("--threads", bake.fThreads, "Threads (default: cores)")
        ->check(CLI::Range(1, 1024));
    bakeCommand->add_flag("-q,--quiet", bake.fQuiet, "No progress bar");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return app.exit(error);
        return Report(kExitBadInput, error.what());
    }

    if (renderCommand->parsed()) return RunRender(render);
    if (traceCommand->parsed()) return RunTrace(traceScene, traceObject, traceShadow);
    if (infoCommand->parsed()) return RunInfo();
    if (paramsCommand->parsed()) return RunParams(paramsClass);
    if (panelCommand->parsed()) return RunPanel(panel, std::cin, stdout);
    if (bakeCommand->parsed()) {
#ifdef GASRENDER_HAVE_OPENVDB
        return RunBake(bake);
#else
        return Report(kExitFailure, "bake: this gasrender was built without OpenVDB");
#endif
    }
    return kExitBadInput;
}
