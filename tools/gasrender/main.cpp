// gasrender: loads the Gas and RimRatio modules as the host application does and
// renders, traces and describes gas scenes with them. This file builds the
// command line and hands each command to its Run… function (one file per command;
// CommandSession.h opens host, modules and scene, Exit.h maps failures to exit codes).
//
// Exit codes: 0 success; 2 bad input (command line, scene, class, parameter,
// object name, input line); 1 a failure while loading the modules, preparing or
// rendering. stdout carries only results; progress and messages go to stderr.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "BakeCommand.h"
#include "BlenderCommand.h"
#include "Exit.h"
#include "InfoCommand.h"
#include "LooksCommand.h"
#include "PanelCommand.h"
#include "ParamsCommand.h"
#include "ProgressBar.h"
#include "RenderCommand.h"
#include "SchemaCommand.h"
#include "ServeCommand.h"
#include "TraceCommand.h"
#include "refhost/params/RefSpelling.h"

namespace {

#ifdef GASRENDER_HAVE_OPENVDB
// GASRENDER_VERSION must expand to a string literal, since it is joined to its neighbours at
// compile time. The same macro test guards the bake and blender branches in main, so the text
// names OpenVDB exactly when those commands can run.
const char* const kVersion =
    "gasrender " GASRENDER_VERSION " (images: PNG, OpenEXR, PFM; bake: OpenVDB)";
#else
const char* const kVersion = "gasrender " GASRENDER_VERSION " (images: PNG, OpenEXR, PFM)";
#endif

// A whole number within bounds; a word that is not a number is named as such
// rather than as "out of range".
CLI::Validator Whole(long low, long high) {
    // CLI11 calls the lambda on the raw word while parsing: an empty result accepts it, any other
    // text becomes the error. The bounds are captured by value because the lambda outlives this
    // call.
    return CLI::Validator(
        [low, high](std::string& text) -> std::string {
            char* end = nullptr;
            // strtol sets errno on overflow but does not clear it on success, so an ERANGE left by
            // an earlier call would reject a good number.
            errno = 0;
            const long value = std::strtol(text.c_str(), &end, 10);
            // For an empty word strtol returns 0 with end at the terminator, which would pass as a
            // number without the first test. The second catches trailing text: "12abc" stops at
            // the a, and "0x10" at the x because the base is 10.
            if (text.empty() || *end != '\0' || errno == ERANGE)
                return "not a number: " + text + " (expected a whole number)";
            // Both bounds are allowed: Whole(1, 65535) takes 1 and 65535, and answers 0 with "0 is
            // out of range (1 to 65535)".
            if (value < low || value > high)
                return text + " is out of range (" + std::to_string(low) + " to " +
                       std::to_string(high) + ")";
            return "";
        },
        "INT in [" + std::to_string(low) + " - " + std::to_string(high) + "]");
}

CLI::Validator Real(double low, double high) {
    // The counterpart of Whole for fractions, with the same contract: both bounds are allowed, and
    // an empty result means accepted.
    return CLI::Validator(
        [low, high](std::string& text) -> std::string {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            // The finite test also covers overflow, as strtod turns "1e999" into infinity, so
            // errno is not needed. It must come before the range test: a NaN compares false with
            // both bounds and would be let through there.
            if (text.empty() || *end != '\0' || !std::isfinite(value))
                return "not a number: " + text;
            // CLI11's to_string gives the short form, "-20 to 20", where std::to_string would pad
            // each bound with six decimals.
            if (value < low || value > high)
                return text + " is out of range (" + CLI::detail::to_string(low) + " to " +
                       CLI::detail::to_string(high) + ")";
            return "";
        },
        "FLOAT in [" + CLI::detail::to_string(low) + " - " + CLI::detail::to_string(high) + "]");
}

// A finite number above 0 (a length: 0 is no size at all).
CLI::Validator Positive() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !std::isfinite(value))
                return "not a number: " + text;
            // There is no upper bound. A word too small for a double, such as "1e-400", is read as
            // 0 and refused here like a plain 0.
            return value > 0.0 ? "" : text + " is out of range (must be greater than 0)";
        },
        "FLOAT > 0");
}

// The long and short option names of a command, with their dashes.
std::vector<std::string> OptionNames(const CLI::App& command) {
    std::vector<std::string> names;
    // CLI11 stores the names without dashes, so they are put back to match words as typed:
    // "-o,--output" yields "--output" and then "-o". A positional such as the scene has neither
    // kind of name and adds nothing.
    for (const CLI::Option* option : command.get_options()) {
        for (const std::string& name : option->get_lnames())
            names.push_back("--" + name);
        for (const std::string& name : option->get_snames())
            names.push_back("-" + name);
    }
    return names;
}

// A command line that does not parse: the problem, the unknown word with a guess
// where one is close, and the usage of the command concerned.
int ReportUsage(const CLI::App& app, int argc, char** argv, const std::string& problem) {
    std::vector<std::string> commands;
    // The filter that accepts everything makes CLI11 list the registered subcommands. Called
    // without a filter, get_subcommands gives only those already parsed, which after a failed
    // parse may be none.
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        commands.push_back(command->get_name());
    const CLI::App* command = nullptr;
    if (argc > 1) {
        // The command is found by comparing the first word, not by asking the parser how far it
        // got. It stays null when that word is an option or a misspelling, and the program's own
        // options and help are used instead.
        for (const CLI::App* candidate : app.get_subcommands([](const CLI::App*) { return true; }))
            if (candidate->get_name() == argv[1]) command = candidate;
    }
    // The parser's message is the fallback. It survives when no word below can be blamed, as when
    // a required scene is missing.
    std::string message = problem;
    if (argc <= 1) {
        message = "a command is required (" + CLI::detail::join(commands, ", ") + ")";
    } else if (!command && argv[1][0] != '-') {
        // A first word without a dash that names no command is taken for a misspelt one, such as
        // "rendr"; the guess is drawn from the command names.
        message =
            "unknown command \"" + std::string(argv[1]) + "\"" + RefDidYouMean(argv[1], commands);
    } else {
        // Name the first word that is not an option of the command.
        const CLI::App& scope = command ? *command : app;
        const std::vector<std::string> known = OptionNames(scope);
        // Index 0 is the program and, when a command was found, index 1 is its name; neither can
        // be an unknown option.
        for (int i = command ? 2 : 1; i < argc; ++i) {
            std::string word = argv[i];
            // After a bare "--" the remaining words are positional even if they start with a dash,
            // so none of them can be an unknown option.
            if (word == "--") break;
            // Values and scene paths have no dash in front. A lone "-", which stands for stdin or
            // stdout, is one character long and is passed over too.
            if (word.size() < 2 || word[0] != '-') continue;
            // The value is cut off before the lookup, so "--width=640" is compared as "--width".
            const size_t equals = word.find('=');
            if (equals != std::string::npos) word = word.substr(0, equals);
            if (std::find(known.begin(), known.end(), word) != known.end()) continue;
            // With a single dash only a two-character word can be blamed: "-x" is reported, while
            // "-20" after --exposure is left alone.
            if (word[1] != '-' && word.size() > 2) continue; // -q5 style or a negative number
            // For "render --widht=640" this gives "unknown option --widht", the guess if there is
            // one, and " for render". Only the first such word is named.
            message = "unknown option " + word + RefDidYouMean(word, known) +
                      (command ? " for " + command->get_name() : "");
            break;
        }
    }
    // Both go to stderr because stdout is kept for results. The help is a temporary string that
    // lives until the call ends, so its c_str() stays valid while it is printed.
    std::fprintf(stderr, "gasrender: %s\n\n%s", message.c_str(),
                 (command ? command->help() : app.help()).c_str());
    return kExitBadInput;
}

// `gasrender render` and its options, read into options.
CLI::App* AddRenderCommand(CLI::App& app, RenderOptions& render) {
    // Each option is bound by reference to a field of render, and the parse writes straight into
    // it; a field whose option is absent keeps its initial value. The returned pointer belongs to
    // app and serves main to ask whether this command was chosen.
    CLI::App* renderCommand = app.add_subcommand(
        "render", "Render a scene (without one: the built-in scene of the four gas primitives).");
    // The flag is set on every command as well as on the program, because a command does not
    // recognise its parent's options: without it "gasrender render --version" would be an unknown
    // word.
    renderCommand->set_version_flag("--version", kVersion);
    renderCommand->add_option("scene", render.fScene, "Scene file (JSON); - reads stdin");
    // capture_default_str copies the field's value into the help at this moment, so the default
    // has to be in the options object before the command is added.
    renderCommand
        ->add_option("-o,--output", render.fOutput,
                     "Output image: .png (8-bit sRGB RGBA, straight), .exr (linear float RGBA, "
                     "premultiplied), .pfm (linear float RGB, premultiplied); - writes to stdout "
                     "(with --format)")
        ->capture_default_str();
    renderCommand->add_option("--format", render.fFormat,
                              "Image format png, exr or pfm (default: from the output's name)");
    // The check sees one side at a time and cannot enforce the limit on the product: 8192 x 8192
    // is exactly 2^26, yet 65535 x 65535 also passes here.
    renderCommand
        ->add_option("--width", render.fWidth,
                     "Image width (default: the scene's; alone, the height keeps the aspect); "
                     "width x height at most 2^26")
        ->check(Whole(1, 65535));
    renderCommand
        ->add_option("--height", render.fHeight,
                     "Image height (default: the scene's; alone, the width keeps the aspect)")
        ->check(Whole(1, 65535));
    renderCommand->add_option("--threads", render.fThreads, "Render threads (default: cores)")
        ->check(Whole(1, 1024));
    renderCommand
        ->add_option("--samples", render.fSamples,
                     "Camera rays per pixel, stratified and averaged (default: the scene's "
                     "image.samples, else 1)")
        ->check(Whole(1, 4096));
    // The range is in stops, not factors: 1 doubles the colour, -1 halves it, and the upper end of
    // 20 multiplies it by 1048576.
    renderCommand
        ->add_option("--exposure", render.fExposure,
                     "Exposure in stops, added to the scene's image.exposure: colour x 2^stops")
        ->check(Real(-20.0, 20.0));
    renderCommand->add_flag("-q,--quiet", render.fQuiet, "No progress bar");
    renderCommand->add_flag("--strict", render.fStrict,
                            "Treat warnings (a mesh not in the scene, a code outside its list, "
                            "frames outside the animation, ...) as errors: exit 2");
    // There is no validator, so the range reaches RunRender as typed; a malformed one is not
    // caught by the parse.
    renderCommand->add_option("--frames", render.fFrames,
                              "Frames to render, A-B or N (the scene's animation applied to "
                              "each); the output's run of '#' becomes the frame number");
    renderCommand->add_flag("--mpi", render.fMpi,
                            "One render over the processes of an MPI job (mpirun -n N gasrender "
                            "render ... --mpi): frames, or bands of rows of a still, dealt to "
                            "the ranks; rank 0 reports and writes the still");
    return renderCommand;
}

// `gasrender trace` and its options, read into options.
CLI::App* AddTraceCommand(CLI::App& app, TraceOptions& trace) {
    CLI::App* traceCommand = app.add_subcommand(
        "trace", "Trace rays from stdin through one object: lines 'ox oy oz dx dy dz tin tout r "
                 "g b a' (local space), or with --shadow 'fx fy fz tx ty tz r g b a'. The "
                 "scene's lights answer in the object's local frame, as while rendering. "
                 "Segments are marched as given, not clipped to the object's cube; a segment "
                 "longer than 16 times the diagonal of the object's box is refused (exit 2), as "
                 "is a number that is not finite.");
    traceCommand->set_version_flag("--version", kVersion);
    // Leaving out the scene or --object fails in the parse with a RequiredError, so RunTrace is
    // not entered without both.
    traceCommand->add_option("scene", trace.fScene, "Scene file (JSON)")->required();
    traceCommand->add_option("--object", trace.fObject, "Name of the object to trace")->required();
    traceCommand->add_flag("--shadow", trace.fShadow, "Shadow rays (GetVolumeAttenuation)");
    traceCommand->add_flag("--strict", trace.fStrict,
                           "Treat warnings about the scene as errors: exit 2");
    return traceCommand;
}

// `gasrender info` and its options, read into options.
CLI::App* AddInfoCommand(CLI::App& app, InfoOptions& info) {
    CLI::App* infoCommand = app.add_subcommand(
        "info", "List the modules found and their classes; with a scene, where each of its "
                "gas objects lies.");
    infoCommand->set_version_flag("--version", kVersion);
    // The scene is optional here, and its absence is meaningful: the command then lists only
    // modules and classes.
    infoCommand->add_option("scene", info.fScene,
                            "Scene file (JSON); - reads stdin. Prints each object's box: centre, "
                            "rotation, half-extents, and whether its mesh or the scene placed it");
    infoCommand->add_flag("--json", info.fJson, "Print the list as JSON");
    return infoCommand;
}

// `gasrender params` and its options, read into options.
CLI::App* AddParamsCommand(CLI::App& app, ParamsOptions& params) {
    CLI::App* paramsCommand = app.add_subcommand(
        "params", "Print a class's default parameters as a scene's \"params\" object.");
    paramsCommand->set_version_flag("--version", kVersion);
    // Neither the class nor a flag is required, and none excludes another, so RunParams has to
    // cope with every mixture, including none at all.
    paramsCommand->add_option("class", params.fClass, "Class name (Clouds, Twist, RimRatio, ...)");
    paramsCommand->add_flag("--doc", params.fDoc,
                            "Describe each parameter: meaning, unit, allowed values, cost");
    paramsCommand->add_flag("--markdown", params.fMarkdown,
                            "Print the description of every class as Markdown "
                            "(docs/parameters.md)");
    paramsCommand->add_flag("--flags", params.fFlags,
                            "List the ramp-off flag names with their bits and factor pairs");
    return paramsCommand;
}

// `gasrender schema`.
CLI::App* AddSchemaCommand(CLI::App& app) {
    // There is no options struct because the command takes no input; main needs only the pointer,
    // to see that it was chosen.
    CLI::App* schemaCommand = app.add_subcommand(
        "schema", "Print the JSON Schema of a scene (docs/scene.schema.json) for editors.");
    schemaCommand->set_version_flag("--version", kVersion);
    return schemaCommand;
}

// `gasrender panel` and its options, read into options.
CLI::App* AddPanelCommand(CLI::App& app, PanelOptions& panel) {
    CLI::App* panelCommand = app.add_subcommand(
        "panel", "Open an object's property panel and apply commands from stdin, one JSON "
                 "object per line; print the panel's state after each.");
    panelCommand->set_version_flag("--version", kVersion);
    panelCommand->add_option("scene", panel.fScene, "Scene file (JSON)")->required();
    panelCommand->add_option("--object", panel.fObject, "Name of the object")->required();
    // This bounds the number alone. The scene has not been read at parse time, so whether the
    // object has a modifier at that index cannot be known yet.
    panelCommand
        ->add_option("--modifier", panel.fModifier,
                     "The panel of the object's modifier at this index (from 0)")
        ->check(Whole(0, 1000000));
    panelCommand->add_option("--save", panel.fSave, "Write the edited scene (JSON) here");
    return panelCommand;
}

// `gasrender serve` and its options, read into options.
CLI::App* AddServeCommand(CLI::App& app, ServeOptions& serve) {
    CLI::App* serveCommand = app.add_subcommand(
        "serve", "Edit a scene's gas objects in a browser: their property panels beside a "
                 "preview that re-renders after each change (a quarter-size preview first). "
                 "Open the address printed on stdout; Ctrl-C stops. Example: gasrender serve "
                 "examples/clouds.json, then open http://127.0.0.1:8080/");
    serveCommand->set_version_flag("--version", kVersion);
    serveCommand->add_option("scene", serve.fScene,
                             "Scene file (JSON); without one, the built-in scene");
    // 0 has to stay inside the range, since it asks for any free port; 65535 is the highest port
    // TCP has.
    serveCommand->add_option("--port", serve.fPort, "Port (0: any free port)")
        ->capture_default_str()
        ->check(Whole(0, 65535));
    // The address is taken as text without a check, so one that cannot be used shows up only when
    // RunServe runs.
    serveCommand
        ->add_option("--bind", serve.fBind,
                     "Address to listen on; only the loopback address keeps other "
                     "machines out")
        ->capture_default_str();
    serveCommand->add_option("--save", serve.fSave,
                             "Where Save writes the edited scene (default: the scene file)");
    serveCommand->add_option("--threads", serve.fThreads, "Render threads (default: cores)")
        ->check(Whole(1, 1024));
    return serveCommand;
}

// `gasrender bake` and its options, read into options.
CLI::App* AddBakeCommand(CLI::App& app, BakeOptions& bake) {
    // The command is registered whether or not OpenVDB was built in, so its help and option checks
    // work in both builds; main refuses to run it in the second.
    CLI::App* bakeCommand = app.add_subcommand(
        "bake", "Sample gas objects on a voxel grid and write an OpenVDB file: a fog-volume "
                "grid \"density\" (extinction per scene unit), \"color\" (the lit colour "
                "gasrender shows) and \"albedo\" (the unlit colour).");
    bakeCommand->set_version_flag("--version", kVersion);
    bakeCommand->add_option("scene", bake.fScene, "Scene file (JSON)")->required();
    // --object and --all are both optional and not tied to each other here, so RunBake can receive
    // either, both or neither. The same goes for --voxel and --resolution below.
    bakeCommand->add_option("--object", bake.fObject, "Name of the object to bake");
    bakeCommand->add_flag("--all", bake.fAll,
                          "Bake every gas object, a file each (gas.vdb: gas_NAME.vdb)");
    // Positive rather than Real: an edge of 0 must be refused, and scene units give no natural
    // upper bound.
    bakeCommand->add_option("--voxel", bake.fVoxel, "Voxel edge in scene units")->check(Positive());
    bakeCommand
        ->add_option("--resolution", bake.fResolution,
                     "Voxels along the longest edge of the object's box (default 64)")
        ->check(Whole(1, 4096));
    bakeCommand->add_option("-o,--output", bake.fOutput, "Output file (.vdb)")
        ->capture_default_str();
    bakeCommand->add_option("--frames", bake.fFrames,
                            "Frames to bake, A-B or N; the output's run of '#' is the frame");
    bakeCommand->add_option("--threads", bake.fThreads, "Threads (default: cores)")
        ->check(Whole(1, 1024));
    bakeCommand->add_flag("-q,--quiet", bake.fQuiet, "No progress bar");
    bakeCommand->add_flag("--along-camera", bake.fAlongCamera,
                          "Unevenly scaled gas: density exact along the camera's view of it "
                          "(else along the geometric mean of its scales)");
    return bakeCommand;
}

// `gasrender blender` and its options, read into options.
CLI::App* AddBlenderCommand(CLI::App& app, BlenderOptions& blender) {
    CLI::App* command = app.add_subcommand(
        "blender", "Bake every gas object and build the scene in Blender (blender -b with "
                   "gasrender's script): camera, lights, meshes and each gas as a volume; "
                   "saves a .blend and renders it with Cycles when asked.");
    command->set_version_flag("--version", kVersion);
    command->add_option("scene", blender.fScene, "Scene file (JSON)")->required();
    // Unlike bake, this command has no default output, so the parse fails when -o is missing.
    command
        ->add_option("-o,--output", blender.fOutput,
                     "The .blend file; the grids go to a directory beside it (NAME_vdb/)")
        ->required();
    command->add_option("--render", blender.fRender,
                        "Render the scene with Cycles into this image (.png or .exr)");
    // IsMember compares exactly, so "Match" is refused. The list must agree with the values
    // RunBlender handles, and the initial value of fLook is what the help shows as the default.
    command
        ->add_option("--look", blender.fLook,
                     "match: the gas emits the colour gasrender shows (gasrender's image); "
                     "physical: it scatters its albedo, lit by the scene's lights")
        ->check(CLI::IsMember({"match", "physical"}))
        ->capture_default_str();
    command->add_option("--voxel", blender.fVoxel, "Voxel edge in scene units (as bake)")
        ->check(Positive());
    command
        ->add_option("--resolution", blender.fResolution,
                     "Voxels along the longest edge of each object's box (default 128)")
        ->check(Whole(1, 4096));
    command->add_option("--frames", blender.fFrames,
                        "Frames to bake, A-B or N (default: the scene's animation)");
    // The check knows nothing of --frames, so a frame outside the baked range passes the parse.
    command->add_option("--frame", blender.fFrame, "The frame shown (default: the first baked)")
        ->check(Whole(0, 999999));
    command->add_option("--width", blender.fWidth, "Image width (default: the scene's)")
        ->check(Whole(1, 65535));
    command->add_option("--height", blender.fHeight, "Image height (default: the scene's)")
        ->check(Whole(1, 65535));
    // The ceiling is separate from that of the render command, 65536 against 4096, because these
    // samples are taken by Cycles and not by gasrender's own renderer.
    command->add_option("--samples", blender.fSamples, "Cycles samples per pixel (default 64)")
        ->check(Whole(1, 65536));
    command->add_flag("--transparent", blender.fTransparent,
                      "No background colour behind the render (alpha where there is nothing)");
    command->add_option("--blender", blender.fBlender,
                        "The Blender program (default: blender on PATH)");
    command->add_option("--threads", blender.fThreads, "Threads (default: cores)")
        ->check(Whole(1, 1024));
    command->add_flag("-q,--quiet", blender.fQuiet, "No progress bar or closing lines");
    return command;
}

} // namespace

// A run stopped by a signal ends as a shell expects of one: 128 + the signal
// (130 for SIGINT, 143 for SIGTERM); the message of the stop has been printed.
static int Interrupted(int code) {
    // A signal of 0 means that none arrived. With code 1 and signal 2 the result is 130; a run
    // that returned kExitOK keeps it even if a signal came in, and a failure without a signal
    // keeps its own code.
    const int signal = ProgressBar::InterruptSignal();
    return code != kExitOK && signal != 0 ? 128 + signal : code;
}

// `gasrender help [COMMAND]`: the same text as --help.
static int RunHelp(const CLI::App& app, const std::string& topic) {
    if (topic.empty()) {
        // app.help() would show the parsed command's help: this one's.
        const std::string text =
            app.get_formatter()->make_help(&app, "gasrender", CLI::AppFormatMode::Normal);
        // The text goes through "%s" because help may contain a percent sign, which printf would
        // otherwise read as a format.
        std::printf("%s", text.c_str());
        return kExitOK;
    }
    // The lambda holds topic and is used only within this call, so capturing by reference is
    // enough. Command names are unique in an App, so the loop below meets one match at most.
    const auto named = [&](const CLI::App* command) { return command->get_name() == topic; };
    for (const CLI::App* command : app.get_subcommands(named))
        if (topic != "help") {
            // The full name is passed so that the usage line reads "gasrender render" and not just
            // "render".
            const std::string text = command->get_formatter()->make_help(
                command, "gasrender " + topic, CLI::AppFormatMode::Normal);
            std::printf("%s", text.c_str());
            return kExitOK;
        }
    return Report(kExitBadInput, "help: unknown command \"" + topic + "\"");
}

int main(int argc, char** argv) {
    // The name is given explicitly so that help and usage show "gasrender" and not the path the
    // program was started with.
    CLI::App app{"Renders and traces gas scenes with the Gas and RimRatio modules.", "gasrender"};
    app.set_version_flag("--version", kVersion);
    // Exactly one command must be given. A bare "gasrender" therefore fails the parse, and after a
    // successful parse one of the parsed() tests below holds.
    app.require_subcommand(1);

    // These objects are declared before the commands are added and live to the end of main,
    // because CLI11 keeps references to their fields and fills them in app.parse.
    RenderOptions render;
    TraceOptions trace;
    InfoOptions info;
    ParamsOptions params;
    PanelOptions panel;
    ServeOptions serve;
    BakeOptions bake;
    BlenderOptions blender;
    CLI::App* renderCommand = AddRenderCommand(app, render);
    CLI::App* traceCommand = AddTraceCommand(app, trace);
    CLI::App* infoCommand = AddInfoCommand(app, info);
    CLI::App* paramsCommand = AddParamsCommand(app, params);
    CLI::App* schemaCommand = AddSchemaCommand(app);
    CLI::App* panelCommand = AddPanelCommand(app, panel);
    CLI::App* serveCommand = AddServeCommand(app, serve);
    CLI::App* bakeCommand = AddBakeCommand(app, bake);
    CLI::App* blenderCommand = AddBlenderCommand(app, blender);
    std::string lookName;
    CLI::App* looksCommand = app.add_subcommand(
        "looks",
        "List the looks a scene object can start from (\"look\": \"cumulus\"), or print one.");
    looksCommand->set_version_flag("--version", kVersion);
    // An absent name leaves lookName empty, which is how RunLooks can tell a request for the list
    // from one for a single look.
    looksCommand->add_option("name", lookName, "A look to print as JSON");
    std::string helpTopic;
    CLI::App* helpCommand =
        app.add_subcommand("help", "Print the help of gasrender or of a command.");
    // The topic is plain text and not checked against the commands by the parser; RunHelp looks it
    // up and reports one it does not find.
    helpCommand->add_option("command", helpTopic, "The command (render, trace, ...)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 also throws for --help and --version, with exit code 0. app.exit prints their text
        // and returns 0, so this test must come before the errors are handled.
        if (error.get_exit_code() == 0) return app.exit(error);
        // Unknown words get the usage; a bad value of a known option only its message.
        const bool unknown = dynamic_cast<const CLI::ExtrasError*>(&error) ||
                             (dynamic_cast<const CLI::RequiredError*>(&error) && argc <= 2);
        if (unknown || argc <= 1) return ReportUsage(app, argc, argv, error.what());
        // Validator failures end here, with a message such as "--width: 0 is out of range (1 to
        // 65535)" and without the long help text.
        return Report(kExitBadInput, error.what());
    }

    if (helpCommand->parsed()) return RunHelp(app, helpTopic);
    // argc and argv go by address, the form in which MPI_Init takes them. The command line is
    // already parsed, so a change made to them there does not affect the options.
    if (renderCommand->parsed()) return Interrupted(RunRender(render, &argc, &argv));
    if (traceCommand->parsed()) return RunTrace(trace);
    if (infoCommand->parsed()) return RunInfo(info);
    if (paramsCommand->parsed()) return RunParams(params);
    if (schemaCommand->parsed()) return RunSchema();
    if (looksCommand->parsed()) return RunLooks(lookName);
    // The streams are arguments, so RunPanel can be driven from other input and output than the
    // console's.
    if (panelCommand->parsed()) return RunPanel(panel, std::cin, stdout);
    if (serveCommand->parsed()) return RunServe(serve);
    // The options were parsed in either build, so a bad option gives exit code 2 even without
    // OpenVDB, while a correct command line then gives kExitFailure.
    if (bakeCommand->parsed()) {
#ifdef GASRENDER_HAVE_OPENVDB
        return Interrupted(RunBake(bake));
#else
        return Report(kExitFailure, "bake: this gasrender was built without OpenVDB");
#endif
    }
    if (blenderCommand->parsed()) {
#ifdef GASRENDER_HAVE_OPENVDB
        // Like render and bake, this goes through Interrupted, so that a stop by Ctrl-C gives 130
        // and not the plain failure code.
        return Interrupted(RunBlender(blender));
#else
        return Report(kExitFailure, "blender: this gasrender was built without OpenVDB");
#endif
    }
    // Since the parse demands a command, this is reached only if one is registered above without a
    // branch here; a new command needs both.
    return kExitBadInput;
}
