#include "BakeCommand.h"

#include "Exit.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "CommandLibrary.h"
#include "CommandSession.h"
#include "ProgressBar.h"
#include "VdbWriter.h"
#include "refhost/RefAnimation.h"
#include "refhost/RefAtomicFile.h"
#include "refhost/RefSceneLoader.h"
#include "render/BakeSampler.h"
#include "render/Renderer.h"
#include "render/Sequence.h"

namespace {

// The sampler's voxels are handed to the writer as they are.
static_assert(sizeof(BakeVoxel) == sizeof(GasVdbVoxel) &&
                  offsetof(BakeVoxel, fDensity) == offsetof(GasVdbVoxel, fDensity) &&
                  offsetof(BakeVoxel, fColor) == offsetof(GasVdbVoxel, fColor),
              "BakeVoxel and GasVdbVoxel share one layout");

// The OpenVDB writer (gasrender-vdb.so), loaded on first use.
const GasVdbInterface* LoadVdbWriter(std::string& error) {
    return OpenCommandInterface<GasVdbInterface>(GAS_VDB_LIBRARY_FILE, GAS_VDB_ENTRY_POINT,
                                                 GAS_VDB_INTERFACE_VERSION, error);
}

// The grids of one frame, held by the writer until written.
class VdbFile {
public:
    explicit VdbFile(const GasVdbInterface& writer) : fWriter(writer) {
        char error[512] = "";
        fFile = fWriter.fCreate(error, sizeof error);
        if (!fFile) throw std::runtime_error(error);
    }
    ~VdbFile() { fWriter.fDestroy(fFile); }
    VdbFile(const VdbFile&) = delete;
    VdbFile& operator=(const VdbFile&) = delete;

    // The density and colour grids of one object, active only where there is gas.
    void AddGrids(const RefSceneObject& object, const std::vector<RefBankEntry>& bank,
                  const BakeOptions& options, const std::string& prefix, int32_t threads,
                  RefInterrupter* interrupter) {
        const Lattice lattice = LatticeFor(object, options.fVoxel, options.fResolution);
        const std::vector<BakeVoxel> voxels =
            SampleObject(object, lattice, bank, threads, interrupter);
        GasVdbObject grids;
        grids.fName = object.fName.c_str();
        grids.fGridPrefix = prefix.c_str();
        for (int a = 0; a < 3; ++a)
            grids.fCount[a] = lattice.fCount[a];
        GridTransform(object, lattice, grids.fIndexToWorld);
        grids.fVoxels = reinterpret_cast<const GasVdbVoxel*>(voxels.data());
        char error[512] = "";
        if (fWriter.fAddObject(fFile, &grids, error, sizeof error) != 0)
            throw std::runtime_error(error);
    }

    // Writes through a RefAtomicFile: a failed write keeps the old file.
    void Write(const std::string& path) {
        RefAtomicFile output(path);
        char error[512] = "";
        if (fWriter.fWrite(fFile, output.Descriptor(), error, sizeof error) != 0)
            throw std::runtime_error(path + ": " + error);
        output.Commit();
    }

private:
    const GasVdbInterface& fWriter;
    GasVdbFile* fFile = nullptr;
};

// The objects the options name, in scene order (--all) or the one by name.
std::vector<const RefSceneObject*> ObjectsToBake(const BakeOptions& options,
                                                 CommandSession& session) {
    std::vector<const RefSceneObject*> objects;
    if (options.fAll) {
        for (const RefSceneObject& object : session.Scene().fObjects)
            objects.push_back(&object);
    } else {
        objects.push_back(&session.FindObject(options.fObject, options.fScene));
    }
    return objects;
}

// Opens the scene and writes one file per frame (frames from --frames, else the
// scene's animation's when the output is a pattern, else the scene as loaded).
void BakeFrames(const BakeOptions& options, const GasVdbInterface& writer, FrameRange frames,
                bool sequence) {
    ProgressBar progress(!options.fQuiet && isatty(STDERR_FILENO));
    CommandSession session;
    session.RequireGas(false);
    ProgressBar::InstallInterruptHandler();
    session.SetInterrupter(&progress);
    RefLoadedScene& scene = session.OpenScene(options.fScene);
    const std::vector<const RefSceneObject*> objects = ObjectsToBake(options, session);
    if (sequence && options.fFrames.empty() && scene.fAnimation)
        frames = FrameRange{scene.fAnimation->fFirstFrame, scene.fAnimation->fLastFrame};
    if (frames.fLast > frames.fFirst && !HasFramePattern(options.fOutput))
        throw SequenceInputError("--output: several frames need a run of '#' for the frame "
                                 "number in " +
                                 options.fOutput + " (as in gas_####.vdb)");
    ReportWarnings(scene.fWarnings, false);
    const int32_t threads = ResolveThreads(options.fThreads);
    progress.Start("Baking");
    for (int32_t frame = frames.fFirst; frame <= frames.fLast; ++frame) {
        if (sequence && scene.fAnimation) scene.fAnimation->ApplyFrame(scene, frame);
        PrepareObjects(scene);
        VdbFile file(writer);
        for (const RefSceneObject* object : objects)
            file.AddGrids(*object, scene.fScene->GetRenderBankObjects(), options,
                          options.fAll ? object->fName + "." : "", threads, &progress);
        file.Write(sequence ? FramePath(options.fOutput, frame) : options.fOutput);
    }
    progress.End();
}

} // namespace

int RunBake(const BakeOptions& options) {
    return RunReporting([&] {
        if (options.fAll == !options.fObject.empty())
            throw InputError("bake: give either --object NAME or --all");
        if (options.fVoxel != 0.0 && options.fResolution != 0)
            throw InputError("--voxel and --resolution: give one of them");
        if (options.fVoxel < 0.0 || !std::isfinite(options.fVoxel))
            throw InputError("--voxel: must be greater than 0");
        if (options.fOutput.empty())
            throw InputError("--output: the path is empty; name a .vdb file");
        // The file format goes back to fill in the grids' offsets: it needs a file.
        if (options.fOutput == "-")
            throw InputError("--output -: an OpenVDB file cannot go to stdout; name a .vdb file");
        FrameRange frames;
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
        BakeFrames(options, *writer, frames, sequence);
        return kExitOK;
    });
}
