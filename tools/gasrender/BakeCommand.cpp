/*
 * Turns the bake options into OpenVDB files, one for each object and frame. RunBake wraps
 * BakeScene, which refuses bad options and loads the writer before BakeFrames opens the scene, so
 * a mistyped option costs no scene load. Within a frame the order matters: the animation is
 * applied, the objects are prepared, and then each object is sampled, written and reported. The
 * list that comes back holds path patterns and frame ranges, not one entry for each file.
 */
#include "BakeCommand.h"

#include "Exit.h"

#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "ProgressBar.h"
#include "refhost/animation/RefAnimation.h"
#include "refhost/loader/RefSceneLoader.h"
#include "render/BakeSampler.h"
#include "render/CommandSession.h"
#include "render/Renderer.h"
#include "render/Sequence.h"
#include "render/VdbFile.h"

namespace {

// The objects the options name, in scene order (--all) or the one by name.
std::vector<const RefSceneObject*> ObjectsToBake(const BakeOptions& options,
                                                 CommandSession& session) {
    // The pointers borrow from the session, so the list must not outlive it.
    std::vector<const RefSceneObject*> objects;
    if (options.fAll) {
        for (const RefSceneObject& object : session.Scene().fObjects)
            objects.push_back(&object);
    } else {
        objects.push_back(&session.FindObject(options.fObject, options.fScene));
    }
    return objects;
}

// The file of one object: with --all each object has a file of its own, its name
// before the frame number's run of '#' (gas_####.vdb → gas_cumulus_####.vdb) or
// before the extension (gas.vdb → gas_cumulus.vdb).
std::string ObjectPath(const BakeOptions& options, const std::string& name) {
    const std::string& output = options.fOutput;
    if (!options.fAll) return output;
    const size_t slash = output.find_last_of('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    // The search starts after the last slash, so a '#' in a directory's name is not taken for the
    // frame number.
    const size_t hash = output.find('#', base);
    if (hash != std::string::npos) return output.substr(0, hash) + name + "_" + output.substr(hash);
    const size_t dot = output.find_last_of('.');
    // A dot before the file name belongs to a directory. In out.d/gas the last dot is at 3 and the
    // name starts at 6, so the object's name goes at the end: out.d/gas_cumulus.
    const size_t at = dot == std::string::npos || dot < base ? output.size() : dot;
    return output.substr(0, at) + "_" + name + output.substr(at);
}

// A file's size for people: "812 KiB", "3.4 MiB".
std::string FileSizeText(uintmax_t bytes) {
    char text[32];
    // Below 1048576 bytes the size is in whole KiB (831488 gives "812 KiB"); from there on it is
    // in MiB with one decimal (1572864 gives "1.5 MiB").
    if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.0f KiB", double(bytes) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / (1024.0 * 1024.0));
    return text;
}

// The closing line of one file, and a warning when its object has no gas.
void ReportFile(const BakeOptions& options, const std::string& path, const RefSceneObject& object,
                const BakedObject& baked, double seconds) {
    // Tested before fQuiet, so the warning about an empty grid is printed even in quiet mode.
    if (baked.fActive == 0)
        std::fprintf(stderr,
                     "gasrender: warning: %s: no gas anywhere on the grid (density zero "
                     "everywhere); the grids of %s are empty\n",
                     object.fName.c_str(), path.c_str());
    if (options.fQuiet) return;
    struct stat status;
    uintmax_t size = 0;
    // The size is only for the message: if stat fails it stays 0 and the line reads "0 KiB" rather
    // than failing a finished bake.
    if (stat(path.c_str(), &status) == 0) size = uintmax_t(status.st_size);
    const Lattice& lattice = baked.fLattice;
    std::fprintf(stderr,
                 "gasrender: wrote %s (%s: %dx%dx%d voxels of %.6g, %zu with gas; density, "
                 "color, albedo; %s) in %.2f s\n",
                 path.c_str(), object.fName.c_str(), lattice.fCount[0], lattice.fCount[1],
                 lattice.fCount[2], lattice.fVoxel, baked.fActive, FileSizeText(size).c_str(),
                 seconds);
}

// Opens the scene and writes one file per object and frame (frames from --frames,
// else the scene's animation's when the output is a pattern, else the scene as loaded).
std::vector<BakedFiles> BakeFrames(const BakeOptions& options, const GasVdbInterface& writer,
                                   FrameRange frames, bool sequence) {
    // Declared before the session, which is given its address below, so that it is destroyed after
    // the session. The bar is off when stderr is not a terminal, which keeps its output out of
    // logs.
    ProgressBar progress(!options.fQuiet && isatty(STDERR_FILENO));
    CommandSession session;
    session.RequireGas(false);
    ProgressBar::InstallInterruptHandler();
    session.SetInterrupter(&progress);
    RefLoadedScene& scene = session.OpenScene(options.fScene);
    const std::vector<const RefSceneObject*> objects = ObjectsToBake(options, session);
    // Only the loaded scene knows its animation's range, so this cannot be settled in BakeScene.
    // An explicit --frames wins over the animation.
    if (sequence && options.fFrames.empty() && scene.fAnimation)
        frames = FrameRange{scene.fAnimation->fFirstFrame, scene.fAnimation->fLastFrame};
    if (frames.fLast > frames.fFirst && !HasFramePattern(options.fOutput))
        throw SequenceInputError("--output: several frames need a run of '#' for the frame "
                                 "number in " +
                                 options.fOutput + " (as in gas_####.vdb)");
    ReportWarnings(scene.fWarnings, false);
    const int32_t threads = ResolveThreads(options.fThreads);
    std::vector<BakedFiles> baked;
    // Filled before the loop, one entry for each object whatever the number of frames. The path
    // keeps its run of '#'; a caller gets a frame's file by passing it through FramePath.
    for (const RefSceneObject* object : objects)
        baked.push_back(BakedFiles{object->fName, object->fPrimitive.fClass->fName,
                                   ObjectPath(options, object->fName), sequence, frames.fFirst,
                                   frames.fLast});
    VdbBakeSettings settings;
    settings.fVoxel = options.fVoxel;
    settings.fResolution = options.fResolution;
    settings.fAlongCamera = options.fAlongCamera;
    settings.fScene = options.fScene;
    for (int32_t frame = frames.fFirst; frame <= frames.fLast; ++frame) {
        settings.fFrame = frame;
        // Moves the scene to this frame before PrepareObjects and the sampling read it. Without an
        // animation, each frame of a sequence bakes the scene as loaded.
        if (sequence && scene.fAnimation) scene.fAnimation->ApplyFrame(scene, frame);
        PrepareObjects(scene);
        for (const RefSceneObject* object : objects) {
            // The time reported covers sampling and writing of this one file, not the loading of
            // the scene or the frame's preparation.
            const auto start = std::chrono::steady_clock::now();
            const std::string pattern = ObjectPath(options, object->fName);
            const std::string path = sequence ? FramePath(pattern, frame) : pattern;
            const std::string title = "Baking " + object->fName;
            progress.Start(title.c_str());
            // A new file object for each object and frame, so no grids carry over from one output
            // to the next.
            VdbFile file(writer);
            file.Describe(options.fScene, frame);
            const BakedObject baked =
                file.AddGrids(*object, scene.fScene->GetRenderBankObjects(), settings, threads,
                              &progress, scene.fScene->GetCamera());
            file.Write(path);
            progress.End();
            ReportFile(
                options, path, *object, baked,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    return baked;
}

// True for a name ending in .vdb (any case).
bool EndsWithVdb(const std::string& path) {
    // Keeps the subtraction below from wrapping round on a short path. The bare name ".vdb" has
    // exactly 4 characters and passes.
    if (path.size() < 4) return false;
    std::string extension = path.substr(path.size() - 4);
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".vdb";
}

} // namespace

std::vector<BakedFiles> BakeScene(const BakeOptions& options) {
    {
        // The two sides are equal when both options are given (true, true) or neither is (false,
        // false), so one test refuses both cases.
        if (options.fAll == !options.fObject.empty())
            throw InputError("bake: give either --object NAME or --all");
        if (options.fVoxel != 0.0 && options.fResolution != 0)
            throw InputError("--voxel and --resolution: give one of them");
        // Zero passes, as it means that the voxel comes from the resolution. NaN is not below 0,
        // so isfinite is what catches it, along with infinity.
        if (options.fVoxel < 0.0 || !std::isfinite(options.fVoxel))
            throw InputError("--voxel: must be greater than 0");
        if (options.fOutput.empty())
            throw InputError("--output: the path is empty; name a .vdb file");
        // The file format goes back to fill in the grids' offsets: it needs a file.
        if (options.fOutput == "-")
            throw InputError("--output -: an OpenVDB file cannot go to stdout; name a .vdb file");
        if (!EndsWithVdb(options.fOutput))
            throw InputError("--output: " + options.fOutput +
                             ": bake writes OpenVDB; name the file .vdb");
        FrameRange frames;
        // Either --frames or a '#' in the output makes a sequence. With gas_####.vdb alone the
        // range is still open here, and BakeFrames takes it from the scene's animation if there is
        // one.
        const bool sequence = !options.fFrames.empty() || HasFramePattern(options.fOutput);
        if (!options.fFrames.empty()) frames = ParseFrameRange(options.fFrames);
        // Checked before the scene loads, so that its warnings never precede the error.
        if (frames.fLast > frames.fFirst && !HasFramePattern(options.fOutput))
            throw InputError("--output: several frames need a run of '#' for the frame number in " +
                             options.fOutput + " (as in gas_####.vdb)");
        // Before any work: without the writer there is nothing to bake into.
        std::string writerError;
        const GasVdbInterface* writer = LoadVdbWriter(writerError);
        if (!writer) throw std::runtime_error("bake: " + writerError);
        return BakeFrames(options, *writer, frames, sequence);
    }
}

// The list of files is dropped here; it serves callers of BakeScene that go on to use the grids.
// Errors leave BakeScene as exceptions, inside RunReporting's call.
int RunBake(const BakeOptions& options) {
    return RunReporting([&] {
        BakeScene(options);
        return kExitOK;
    });
}
