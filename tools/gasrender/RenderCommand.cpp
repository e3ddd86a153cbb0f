/*
 * Renders a scene to a still image or a numbered run of frames, from checked options to a one-line
 * summary on stderr. RunRender picks who does the work, this process or the ranks of an MPI job,
 * and hands that dealer to RenderWith. There the output is planned before the scene is opened, the
 * settings are resolved from options and scene together, and warnings are reported before any
 * pixel is rendered. RunStill or RunSequence then gets everything through one RenderRun of
 * references. Problems travel as exceptions up to RunReporting.
 */
#include "RenderCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Exit.h"
#include "Mpi.h"
#include "ProgressBar.h"
#include "WorkDealer.h"
#include "refhost/animation/RefAnimation.h"
#include "refhost/loader/RefSceneLoader.h"
#include "render/Camera.h"
#include "render/CommandSession.h"
#include "render/ImageWriter.h"
#include "render/Renderer.h"
#include "render/Sequence.h"

namespace {

// False also for a path that does not exist or cannot be examined.
bool IsDirectory(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The directory an output file goes into: it must exist and be writable before
// minutes of rendering are spent on an image that cannot be saved.
bool CheckOutputDirectory(const std::string& output, std::string& problem) {
    const size_t slash = output.find_last_of('/');
    // "out/a.png" gives "out", "a.png" gives "." and "/a.png" gives "/", which a plain substr
    // would turn into an empty path.
    const std::string directory =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : output.substr(0, slash));
    // Tested first, because the parent of an existing directory could pass the checks below.
    if (IsDirectory(output)) {
        problem = output + " is a directory; give a file name";
        return false;
    }
    if (!IsDirectory(directory)) {
        problem = "the directory " + directory + " does not exist";
        return false;
    }
    if (access(directory.c_str(), W_OK) != 0) {
        problem = "the directory " + directory + " is not writable";
        return false;
    }
    return true;
}

std::string SizeText(uintmax_t bytes) {
    char text[32];
    // Units are binary: 1023 prints as "1023 B" and 1536 as "1.5 KiB".
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%ju B", bytes);
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", double(bytes) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / (1024.0 * 1024.0));
    return text;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Where and how the image goes, checked before anything is loaded.
struct OutputPlan {
    ImageFormat fFormat = ImageFormat::kPNG;
    bool fToStdout = false;
    bool fSequence = false;
    FrameRange fFrames; // from --frames; otherwise the scene's or a single frame
};

// The output's format, directory and frames; throws InputError (or
// SequenceInputError) for what does not fit.
OutputPlan PlanOutput(const RenderOptions& options) {
    OutputPlan plan;
    plan.fToStdout = options.fOutput == "-";
    const std::string& output = options.fOutput;
    if (output.empty()) throw InputError("--output: the path is empty; name an image");
    if (!options.fFormat.empty()) {
        // The lookup works on file names, so a bare format is given a made-up one: "exr" is looked
        // up as "image.exr".
        if (!ImageFormatFor("image." + options.fFormat, plan.fFormat))
            throw InputError("--format: unknown image format " + options.fFormat +
                             " (png, exr, pfm)");
        ImageFormat named;
        // A file's extension must name the same format as --format; stdout has no extension to
        // compare.
        if (!plan.fToStdout && (!ImageFormatFor(output, named) || named != plan.fFormat))
            throw InputError("--format " + options.fFormat + " does not match the output " +
                             output);
    } else if (plan.fToStdout) {
        throw InputError("--output -: give the image format with --format (png, exr, pfm)");
    } else if (!ImageFormatFor(output, plan.fFormat)) {
        throw InputError("--output: unknown image format of " + output + " (.png, .exr, .pfm)");
    }
    std::string problem;
    if (!plan.fToStdout && !CheckOutputDirectory(output, problem))
        throw InputError("--output: " + problem);
    // An empty name and "-" stand for the built-in scene and stdin, so neither is looked up as a
    // path.
    if (options.fScene != "" && options.fScene != "-" && IsDirectory(options.fScene))
        throw InputError(options.fScene + ": is a directory, not a scene file");
    // Either sign is enough: a '#' pattern without --frames is also a sequence, and RunSequence
    // then takes its range from the scene's animation.
    plan.fSequence = !options.fFrames.empty() || HasFramePattern(output);
    if (plan.fSequence && plan.fToStdout)
        throw InputError("--output -: a sequence of frames cannot go to stdout");
    if (!options.fFrames.empty()) plan.fFrames = ParseFrameRange(options.fFrames);
    // Checked before the scene loads, so that its warnings never precede the error.
    if (plan.fFrames.fLast > plan.fFrames.fFirst && !HasFramePattern(output))
        throw InputError("--output: several frames need a run of '#' for the frame number in " +
                         output + " (as in frame_####.png)");
    CheckImageSize(options.fWidth, options.fHeight);
    return plan;
}

// Writes the image's bytes to stdout, encoded in memory.
uintmax_t WriteImageToStdout(ImageFormat format, int32_t width, int32_t height,
                             const std::vector<float>& pixels, const ImageEncoding& encoding) {
    const std::string data = EncodeImage(format, width, height, pixels, encoding);
    // Buffered bytes may fail only when they are flushed, so the flush is part of the check;
    // otherwise a full disk could pass for success.
    if (std::fwrite(data.data(), 1, data.size(), stdout) != data.size() || std::fflush(stdout))
        throw std::runtime_error("cannot write the image to stdout");
    return data.size();
}

// What the still and the sequence runners share.
struct RenderRun {
    const RenderOptions& fOptions;
    const OutputPlan& fPlan;
    RefLoadedScene& fScene;
    const RenderSettings& fSettings;
    const ImageEncoding& fEncoding;
    WorkDealer& fDealer;
    ProgressBar& fProgress;
    std::chrono::steady_clock::time_point fStart;
};

// One image, written by the process that holds it: to the output file or stdout.
void RunStill(const RenderRun& run) {
    const RenderSettings& settings = run.fSettings;
    // Runs a zero-length segment through each gas object, so that a module's preparation fails
    // here under the object's name and not in the middle of the render.
    PrepareObjects(run.fScene);
    const std::vector<float> pixels = run.fDealer.RenderStill(run.fScene, settings, &run.fProgress);
    // Elsewhere the other processes' bands are in the writer's image.
    if (!run.fDealer.WritesStill()) return;
    uintmax_t size = 0;
    if (run.fPlan.fToStdout) {
        size = WriteImageToStdout(run.fPlan.fFormat, settings.fWidth, settings.fHeight, pixels,
                                  run.fEncoding);
    } else {
        // The interrupt check goes along so that a cancel can still be noticed while the file is
        // being written.
        WriteImage(run.fOptions.fOutput, settings.fWidth, settings.fHeight, pixels, run.fEncoding,
                   &ProgressBar::InterruptRequested);
        struct stat status;
        // The size serves only the message below; if stat fails, it stays 0 and the image still
        // counts as written.
        if (stat(run.fOptions.fOutput.c_str(), &status) == 0) size = uintmax_t(status.st_size);
    }
    // Messages go to stderr because stdout may be carrying the image itself.
    if (!run.fOptions.fQuiet)
        std::fprintf(stderr, "gasrender: wrote %s (%dx%d, %s) in %.2f s\n",
                     run.fPlan.fToStdout ? "the image to stdout" : run.fOptions.fOutput.c_str(),
                     settings.fWidth, settings.fHeight, SizeText(size).c_str(),
                     SecondsSince(run.fStart));
}

// Frames of the scene's animation, each written to the file its number names.
void RunSequence(const RenderRun& run) {
    const RenderOptions& options = run.fOptions;
    FrameRange frames = run.fPlan.fFrames;
    // An explicit --frames wins over the animation's own range; with neither, the plan's default
    // range stands.
    if (options.fFrames.empty() && run.fScene.fAnimation)
        frames = FrameRange{run.fScene.fAnimation->fFirstFrame, run.fScene.fAnimation->fLastFrame};
    if (frames.fLast > frames.fFirst && !HasFramePattern(options.fOutput))
        throw SequenceInputError("--output: several frames need a run of '#' for the "
                                 "frame number in " +
                                 options.fOutput + " (as in frame_####.png)");
    run.fDealer.RenderFrames(run.fScene, run.fSettings, frames, options.fOutput, run.fEncoding,
                             &run.fProgress, &ProgressBar::InterruptRequested);
    if (!options.fQuiet)
        std::fprintf(stderr, "gasrender: wrote frames %d-%d as %s (%dx%d) in %.2f s\n",
                     frames.fFirst, frames.fLast, options.fOutput.c_str(), run.fSettings.fWidth,
                     run.fSettings.fHeight, SecondsSince(run.fStart));
}

// The scene's warnings and the render's own: frames asked for outside the
// animation repeat its first or last frame.
std::vector<std::string> RenderWarnings(const RenderOptions& options, const OutputPlan& plan,
                                        const RefLoadedScene& scene,
                                        const RenderSettings& settings) {
    std::vector<std::string> warnings = scene.fWarnings;
    // An object no camera ray of the (first) frame can enter.
    const RefCamera& camera = *scene.fScene->GetCamera();
    for (size_t i = 0; i < scene.fObjects.size(); ++i) {
        const RefSceneObject& object = scene.fObjects[i];
        TBBox3D box;
        // No warning without a box: MakeSceneView looks the box up again for the render and throws
        // if it is still missing.
        if (object.fGeometry->GetBoundingBox(box) != QX_S_OK) continue;
        // The bounds come from a slightly widened box and fall back to the whole image in doubtful
        // cases. An object at the very edge of the view may therefore go without a warning, but
        // one that rays can reach is not reported.
        if (BoxPixelBounds(camera, object.fInstance->GetInverseTransform(), box, settings.fWidth,
                           settings.fHeight)
                .IsEmpty())
            warnings.push_back("objects[" + std::to_string(i) + "] (" + scene.fObjects[i].fName +
                               "): wholly outside the camera's view");
    }
    // The remaining checks compare a requested range with the animation, and without --frames
    // there is no request.
    if (options.fFrames.empty()) return warnings;
    const FrameRange& asked = plan.fFrames;
    const std::string range = std::to_string(asked.fFirst) + "-" + std::to_string(asked.fLast);
    if (!scene.fAnimation) {
        // A single frame of a still scene loses nothing, so only a longer range is worth a
        // warning.
        if (asked.fLast > asked.fFirst)
            warnings.push_back("--frames " + range +
                               ": the scene has no animation; every frame is the same image");
        return warnings;
    }
    const int32_t first = scene.fAnimation->fFirstFrame;
    const int32_t last = scene.fAnimation->fLastFrame;
    // With an animation of frames 1-24, --frames 20-30 warns because 30 is past 24.
    if (asked.fFirst < first || asked.fLast > last)
        warnings.push_back("--frames " + range + ": outside the animation's frames " +
                           std::to_string(first) + "-" + std::to_string(last) +
                           "; frames before it repeat its first frame, frames after it its last");
    return warnings;
}

// The render with the work dealt by dealer (this process, or an MPI job's ranks).
int RenderWith(const RenderOptions& options, WorkDealer& dealer) {
    return RunReporting([&] {
        const OutputPlan plan = PlanOutput(options);
        // Declared before the session, which is given its address below, so it is destroyed after
        // the session.
        ProgressBar progress(!options.fQuiet && isatty(STDERR_FILENO));
        // The modules read the processors they may use when they are loaded:
        // --threads bounds their own threads (the light grid) as well as the render's.
        CommandSession session(options.fThreads);
        session.RequireGas(true);
        // Installed before the scene is opened, so that from here on Ctrl-C sets the flag and does
        // not kill the process outright.
        ProgressBar::InstallInterruptHandler();
        session.SetInterrupter(&progress);
        // The time reported at the end therefore includes opening the scene and preparing its
        // objects.
        const auto start = std::chrono::steady_clock::now();
        RefLoadedScene& scene = dealer.OpenScene(session, options.fScene);
        const RenderSettings settings = ResolveRenderSettings(
            {options.fWidth, options.fHeight, options.fThreads, options.fSamples}, scene,
            dealer.DefaultThreads());
        // Comes before the render so that under --strict a warning ends the command without
        // spending time on an image.
        ReportWarnings(RenderWarnings(options, plan, scene, settings), options.fStrict);
        ImageEncoding encoding;
        // The two exposures add up: 1.0 in the scene and 0.5 on the command line give 1.5. The sum
        // goes to the encoding and not to the render settings.
        encoding.fExposure = static_cast<float>(scene.fExposure + options.fExposure);
        const RenderRun run{options, plan, scene, settings, encoding, dealer, progress, start};
        if (plan.fSequence)
            RunSequence(run);
        else
            RunStill(run);
        return kExitOK;
    });
}

} // namespace

// The options are taken by value because an MPI rank changes its own copy below.
int RunRender(RenderOptions options, int* argc, char*** argv) {
    if (!options.fMpi) {
        LocalDealer local;
        return RenderWith(options, local);
    }
#ifdef GASRENDER_HAVE_MPI
    std::unique_ptr<MpiJob> job = StartMpiJob(argc, argv);
    // Without a job there is nothing to finish, so the failure code is returned directly.
    if (!job) return kExitFailure;
    // Only the root talks; otherwise each rank would draw a bar and print its own summary.
    if (!job->IsRoot()) options.fQuiet = true;
    // Logged progress replaces the bar where stderr is not a terminal, since RenderWith hides the
    // bar there.
    job->SetLogProgress(!options.fQuiet && !isatty(STDERR_FILENO));
    // The rank's own result passes through Finish, whose answer becomes the exit code.
    return job->Finish(RenderWith(options, *job));
#else
    (void)argc;
    (void)argv;
    // Refuses the option instead of quietly rendering in this process alone.
    return Report(kExitFailure, "--mpi: this gasrender was built without MPI");
#endif
}
