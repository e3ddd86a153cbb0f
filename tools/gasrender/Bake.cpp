/*
 * Bakes gas objects of a scene into OpenVDB files by sampling their opacity and colour on a
 * regular grid. RunBake checks the options, loads the writer, the plugins and the scene, then for
 * each frame prepares the objects and passes the chosen ones to a VdbFile. That class fits a
 * Lattice to the object's box, has worker threads fill one shared voxel array, and hands it to the
 * writer with an index-to-world matrix. Failures while loading or baking travel as exceptions to
 * RunBake, which turns them into exit codes.
 */
#include "Bake.h"
#include "Exit.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "CommandLibrary.h"
#include "Plugins.h"
#include "ProgressBar.h"
#include "Renderer.h"
#include "Sequence.h"
#include "VdbWriter.h"
#include "frame/QXException.h"
#include "refhost/RefAnimation.h"
#include "refhost/RefAtomicFile.h"
#include "refhost/RefHost.h"
#include "refhost/RefReferenceBank.h"
#include "refhost/RefSceneLoader.h"

namespace {

// Voxels along the longest edge of the box when neither a voxel size nor a resolution is given.
constexpr int32_t kDefaultResolution = 64;
// An opacity this close to 1 is an opaque voxel; the extinction is capped there.
constexpr double kMaxOpacity = 0.999999;

// What one object's grid covers: voxel counts, the voxel edge in local units and
// the local position of voxel (0, 0, 0)'s centre.
struct Lattice {
    int32_t fCount[3];
    double fStep;
    TVector3 fOrigin;
};

// The step comes from the voxel size in scene units, divided by the instance's scale, or else from
// the longest edge. A local box of 2 x 1 x 1 at resolution 64 gets a step of 2 / 64 = 0.03125 and
// 64 x 32 x 32 voxels; a voxel size of 0.1 on an object scaled by 2 gives a local step of 0.05.
Lattice LatticeFor(const RefSceneObject& object, const BakeOptions& options) {
    TBBox3D box;
    if (object.fGeometry->GetBoundingBox(box) != QX_S_OK)
        throw RenderError(object.fName + ": no bounding box");
    const double edge[3] = {double(box.fMax.x) - box.fMin.x, double(box.fMax.y) - box.fMin.y,
                            double(box.fMax.z) - box.fMin.z};
    const double longest = std::max({edge[0], edge[1], edge[2]});
    // The instance scales uniformly: scene units per local unit is the length of a mapped axis.
    const TVector3 axis = object.fInstance->GetTransform().TransformVector(TVector3(1, 0, 0));
    const double scale =
        std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
    Lattice lattice;
    lattice.fStep = options.fVoxel > 0.0 ? options.fVoxel / scale
                                         : longest / (options.fResolution > 0 ? options.fResolution
                                                                              : kDefaultResolution);
    for (int a = 0; a < 3; ++a) {
        // Rounded up so that the grid covers the whole box. The small slack keeps a quotient such
        // as 64.0000000001, which is only rounding error, from adding a 65th voxel.
        const double count = std::ceil(edge[a] / lattice.fStep - 1e-9);
        // Compared while still a double: a tiny voxel size could give a count that does not fit
        // the int32_t below.
        if (count > 4096)
            throw std::invalid_argument("--voxel: " + object.fName + " would need " +
                                        std::to_string(int64_t(count)) +
                                        " voxels along an axis (at most 4096)");
        // A box that is flat along this axis gives a count of 0 and still needs one layer of
        // voxels.
        lattice.fCount[a] = std::max(1, int32_t(count));
    }
    // Centred on the box, so that a grid a little larger than the box is symmetric.
    for (int a = 0; a < 3; ++a) {
        const double centre = 0.5 * (double(box.fMin[a]) + box.fMax[a]);
        // Half the grid's length back from the centre is its edge, and half a step forward is the
        // first voxel's centre. For a box from 0 to 1 with step 0.3, four voxels cover 1.2, so the
        // grid runs from -0.1 to 1.1 and the origin is 0.5 - 0.6 + 0.15 = 0.05.
        lattice.fOrigin[a] =
            float(centre - 0.5 * lattice.fCount[a] * lattice.fStep + 0.5 * lattice.fStep);
    }
    return lattice;
}

// The grids' index-to-world transform: voxel centres in the object's local space,
// then the object's own transform (row vectors: world = index · M).
void GridTransform(const RefSceneObject& object, const Lattice& lattice, double m[4][4]) {
    const TTransform3D& toWorld = object.fInstance->GetTransform();
    // Row a holds the scene-space displacement for one voxel along axis a. The position goes into
    // the last row alone, so index (i, j, k) maps to the origin plus i, j and k times the first
    // three rows.
    for (int a = 0; a < 3; ++a) {
        TVector3 step(0, 0, 0);
        step[a] = float(lattice.fStep);
        const TVector3 v = toWorld.TransformVector(step);
        m[a][0] = v.x;
        m[a][1] = v.y;
        m[a][2] = v.z;
        m[a][3] = 0.0;
    }
    const TVector3 origin = toWorld.TransformPoint(lattice.fOrigin);
    m[3][0] = origin.x;
    m[3][1] = origin.y;
    m[3][2] = origin.z;
    m[3][3] = 1.0;
}

// Samples one object into dense voxels, rows of z-slices shared out to threads.
std::vector<GasVdbVoxel> SampleObject(const RefSceneObject& object, const Lattice& lattice,
                                const std::vector<RefBankEntry>& bank, int32_t threads,
                                RefInterrupter* interrupter) {
    // Widened to size_t before multiplying, because the voxel count can exceed 32 bits: 4096 along
    // each axis is about 6.9e10.
    const size_t nx = size_t(lattice.fCount[0]), ny = size_t(lattice.fCount[1]),
                 nz = size_t(lattice.fCount[2]);
    std::vector<GasVdbVoxel> voxels(nx * ny * nz); // zero: no gas
    const TVector3 axis = object.fInstance->GetTransform().TransformVector(TVector3(1, 0, 0));
    const double scale =
        std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
    // Densities are stored per scene unit, so the sampled length, one local step, is converted
    // with the same uniform scale as in LatticeFor.
    const double worldLength = lattice.fStep * scale;
    const float half = float(0.5 * lattice.fStep);
    // Shared by the workers and the waiting thread. nextRow hands out rows, rowsDone counts the
    // finished ones, and stop makes everyone leave early.
    std::atomic<size_t> nextRow{0};
    std::atomic<size_t> rowsDone{0};
    std::atomic<bool> stop{false};
    // Guarded by errorMutex while workers run. The first message is kept, since later failures may
    // only follow from it.
    std::string error;
    std::mutex errorMutex;
    // An exception that left a thread's function would end the process, so both handlers turn it
    // into an error text and set stop for the other workers.
    auto work = [&] {
        try {
            // Each sample asks for the scene and its lights: this thread's references
            // to them stay in its own bank.
            const RefReferenceBank references(bank);
            // The atomic increment gives each row to exactly one worker, so the writes to voxels
            // need no lock.
            for (size_t row = nextRow++; row < ny * nz && !stop; row = nextRow++) {
                // A row is a line of voxels along x, numbered k * ny + j. With ny = 32, row 70 is
                // j = 6, k = 2.
                const size_t j = row % ny, k = row / ny;
                // The object asks its lights in its own frame, as while rendering.
                const RefObjectFrame frame(object.fInstance);
                for (size_t i = 0; i < nx; ++i) {
                    const TVector3 centre(lattice.fOrigin.x + float(i * lattice.fStep),
                                          lattice.fOrigin.y + float(j * lattice.fStep),
                                          lattice.fOrigin.z + float(k * lattice.fStep));
                    // The sample is a segment one step long, along local x through the voxel's
                    // centre.
                    const TVector3 from(centre.x - half, centre.y, centre.z);
                    const TVector3 to(centre.x + half, centre.y, centre.z);
                    TQXColorRGBA seen(0.0f, 0.0f, 0.0f, 0.0f);
                    if (object.fAttenuation->GetVolumeAttenuation(from, to, seen, nullptr, 0, 0) !=
                        QX_S_OK)
                        throw RenderError(object.fName + ": GetVolumeAttenuation failed");
                    // Written as a negation so that a NaN opacity is skipped as well; the voxel
                    // then stays zero.
                    if (!(seen.A > 0.0f)) continue;
                    GasVdbVoxel& voxel = voxels[(k * ny + j) * nx + i];
                    // An opacity of 1 would give an infinite density. The cap limits the optical
                    // depth of one voxel to about 13.8.
                    const double opacity = std::min(double(seen.A), kMaxOpacity);
                    // Inverts opacity = 1 - exp(-density * length): an opacity of 0.5 over a
                    // length of 0.1 gives 0.693 / 0.1 = 6.93. log1p keeps precision for very thin
                    // gas, where 1 - opacity would round.
                    voxel.fDensity = float(-std::log1p(-opacity) / worldLength);
                    // The colour is traced over the same segment as the opacity, from distance 0
                    // at its start to one full step.
                    Ray3D ray;
                    ray.fOrigin = from;
                    ray.fDirection = TVector3(1.0f, 0.0f, 0.0f);
                    TQXColorRGBA colour(0.0f, 0.0f, 0.0f, 0.0f);
                    if (object.fVolume->TraceRay(ray, ray, 0.0, 2.0 * half, colour, nullptr,
                                                 nullptr, object.fInstance, 0, 0, 0, 0) != QX_S_OK)
                        throw RenderError(object.fName + ": TraceRay failed");
                    // Dividing by alpha takes the opacity out of the colour: red 0.2 at alpha 0.4
                    // is stored as 0.5. With no alpha the colour stays black, while the density
                    // found above is kept.
                    if (colour.A > 0.0f) {
                        voxel.fColor[0] = colour.R / colour.A;
                        voxel.fColor[1] = colour.G / colour.A;
                        voxel.fColor[2] = colour.B / colour.A;
                    }
                }
                // Counted once the row is filled. nextRow cannot serve as progress, since it runs
                // ahead of the work and past the last row.
                ++rowsDone;
            }
        } catch (const TQXException& exception) {
            char text[16];
            std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(exception.fErrorCode));
            std::lock_guard<std::mutex> lock(errorMutex);
            if (error.empty()) error = object.fName + ": the module failed (" + text + ")";
            stop = true;
        } catch (const std::exception& exception) {
            std::lock_guard<std::mutex> lock(errorMutex);
            if (error.empty()) error = exception.what();
            stop = true;
        }
    };
    // Samples of one primitive run at the same time, except with mesh-shaped gas,
    // whose calls the primitive serialises.
    std::vector<std::thread> workers;
    // At least one worker is started, as this thread does no sampling and would otherwise wait
    // forever.
    for (int32_t t = 0; t < std::max(1, threads); ++t)
        workers.emplace_back(work);
    const size_t rows = ny * nz;
    // This thread polls for progress and interruption, so the workers do not call the interrupter
    // in this loop. Progress runs from 0 to 100 for each object anew.
    while (rowsDone.load() < rows && !stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (interrupter && interrupter->WasInterrupted(100.0f * float(rowsDone) / float(rows))) {
            std::lock_guard<std::mutex> lock(errorMutex);
            if (error.empty()) error = "interrupted";
            stop = true;
        }
    }
    // Joined on failure too, because the workers use this function's locals by reference. Once
    // they have ended, error can be read without the lock.
    for (std::thread& worker : workers)
        worker.join();
    if (!error.empty()) throw RenderError(error);
    return voxels;
}

// The OpenVDB writer (gasrender-vdb.so), loaded on first use.
const GasVdbInterface* LoadVdbWriter(std::string& error) {
    // The library is left open after this returns, since the interface obtained from it is used
    // for the rest of the run.
    void* library = OpenCommandLibrary(GAS_VDB_LIBRARY_FILE, error);
    if (!library) return nullptr;
    const auto entry =
        reinterpret_cast<GasVdbGetInterfaceFunction>(dlsym(library, GAS_VDB_ENTRY_POINT));
    // A missing entry point and an entry point that refuses the requested version both end as a
    // null writer with the same message.
    const GasVdbInterface* writer = entry ? entry(GAS_VDB_INTERFACE_VERSION) : nullptr;
    if (!writer)
        error = std::string(GAS_VDB_LIBRARY_FILE) +
                " does not match this gasrender (another version)";
    return writer;
}

// The grids of one frame, held by the writer until written.
class VdbFile {
public:
    // Keeps a reference, so the writer must outlive this object. If creation fails the constructor
    // throws and the destructor does not run, so fDestroy is not given a null file.
    explicit VdbFile(const GasVdbInterface& writer) : fWriter(writer) {
        char error[512] = "";
        fFile = fWriter.fCreate(error, sizeof error);
        if (!fFile) throw std::runtime_error(error);
    }
    ~VdbFile() { fWriter.fDestroy(fFile); }
    // Two copies would destroy the same handle twice.
    VdbFile(const VdbFile&) = delete;
    VdbFile& operator=(const VdbFile&) = delete;

    // The density and colour grids of one object, active only where there is gas.
    void AddGrids(const RefSceneObject& object, const std::vector<RefBankEntry>& bank,
                  const BakeOptions& options, const std::string& prefix, int32_t threads,
                  RefInterrupter* interrupter) {
        const Lattice lattice = LatticeFor(object, options);
        const std::vector<GasVdbVoxel> voxels =
            SampleObject(object, lattice, bank, threads, interrupter);
        // Filled with borrowed pointers: the names belong to the caller's arguments, and the
        // voxels are freed when this function returns.
        GasVdbObject grids;
        grids.fName = object.fName.c_str();
        grids.fGridPrefix = prefix.c_str();
        for (int a = 0; a < 3; ++a)
            grids.fCount[a] = lattice.fCount[a];
        GridTransform(object, lattice, grids.fIndexToWorld);
        grids.fVoxels = voxels.data();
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
        // Reached only when the writer reported success.
        output.Commit();
    }

private:
    const GasVdbInterface& fWriter;
    GasVdbFile* fFile = nullptr;
};

} // namespace

int RunBake(const BakeOptions& options) {
    // True when both or neither are given: with --all and a name both sides are true, with neither
    // both are false.
    if (options.fAll == !options.fObject.empty())
        return Report(kExitBadInput, "bake: give either --object NAME or --all");
    if (options.fVoxel != 0.0 && options.fResolution != 0)
        return Report(kExitBadInput, "--voxel and --resolution: give one of them");
    // Zero passes because it means the option was not given. The second test also catches NaN,
    // which compares false with everything.
    if (options.fVoxel < 0.0 || !std::isfinite(options.fVoxel))
        return Report(kExitBadInput, "--voxel: must be greater than 0");
    if (options.fOutput.empty())
        return Report(kExitBadInput, "--output: the path is empty; name a .vdb file");
    // The file format goes back to fill in the grids' offsets: it needs a file.
    if (options.fOutput == "-")
        return Report(kExitBadInput, "--output -: an OpenVDB file cannot go to stdout; name a "
                                     ".vdb file");
    FrameRange frames;
    // A '#' run in the output name asks for a sequence even without --frames.
    const bool sequence = !options.fFrames.empty() || HasFramePattern(options.fOutput);
    try {
        if (!options.fFrames.empty()) frames = ParseFrameRange(options.fFrames);
    } catch (const SequenceInputError& error) {
        return Report(kExitBadInput, error.what());
    }
    // Checked before the scene loads, so that its warnings never precede the error.
    if (frames.fLast > frames.fFirst && !HasFramePattern(options.fOutput))
        return Report(kExitBadInput, "--output: several frames need a run of '#' for the frame "
                                     "number in " + options.fOutput + " (as in gas_####.vdb)");
    // Before any work: without the writer there is nothing to bake into.
    std::string writerError;
    const GasVdbInterface* writer = LoadVdbWriter(writerError);
    if (!writer) return Report(kExitFailure, "bake: " + writerError);
    RefHost host;
    LoadedPlugins plugins;
    LoadPlugins(host, plugins);
    if (!plugins.fGas.IsLoaded()) return Report(kExitFailure, "cannot load the Gas module");
    ProgressBar::InstallInterruptHandler();
    ProgressBar progress(!options.fQuiet && isatty(STDERR_FILENO));
    host.SetInterrupter(&progress);
    int code = kExitOK;
    try {
        std::unique_ptr<RefLoadedScene> scene =
            RefLoadSceneFile(options.fScene, host, plugins.Get());
        std::vector<const RefSceneObject*> objects;
        if (options.fAll) {
            // These pointers refer into the scene's own list, so they hold only while the scene is
            // loaded and the list is unchanged.
            for (const RefSceneObject& object : scene->fObjects)
                objects.push_back(&object);
        } else if (const RefSceneObject* object = scene->FindObject(options.fObject)) {
            objects.push_back(object);
        } else {
            throw RefSceneError("--object: no object \"" + options.fObject + "\" in " +
                                options.fScene);
        }
        // Without --frames, a patterned output name takes the whole range of the scene's
        // animation.
        if (sequence && options.fFrames.empty() && scene->fAnimation)
            frames = FrameRange{scene->fAnimation->fFirstFrame, scene->fAnimation->fLastFrame};
        // Repeats the check made before loading, now for the final range, so that several frames
        // cannot all be written to one path.
        if (frames.fLast > frames.fFirst && !HasFramePattern(options.fOutput))
            throw SequenceInputError("--output: several frames need a run of '#' for the frame "
                                     "number in " +
                                     options.fOutput + " (as in gas_####.vdb)");
        // hardware_concurrency may return 0 when the number is unknown.
        const int32_t threads =
            options.fThreads > 0
                ? options.fThreads
                : static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
        progress.Start("Baking");
        for (int32_t frame = frames.fFirst; frame <= frames.fLast; ++frame) {
            // The frame is applied before PrepareObjects, so that the objects are prepared in the
            // state they are sampled in. Outside a sequence, an animated scene is baked as loaded.
            if (sequence && scene->fAnimation) scene->fAnimation->ApplyFrame(*scene, frame);
            PrepareObjects(*scene);
            // A new file for each frame, destroyed at the end of the pass, so one frame's grids
            // are released before the next are made.
            VdbFile file(*writer);
            // With --all, each object's grids get its name as a prefix, such as "puff.", to tell
            // them apart in the shared file; a single object needs none.
            for (const RefSceneObject* object : objects)
                file.AddGrids(*object, scene->fScene->GetRenderBankObjects(), options,
                              options.fAll ? object->fName + "." : "", threads, &progress);
            file.Write(sequence ? FramePath(options.fOutput, frame) : options.fOutput);
        }
        progress.End();
    } catch (const SequenceInputError& error) {
        code = Report(kExitBadInput, error.what());
    } catch (const RefSceneError& error) {
        code = Report(kExitBadInput, error.what());
    } catch (const std::invalid_argument& error) {
        // Covers the voxel limit in LatticeFor, which is known only once the object's box is. This
        // handler must stand before the one for std::exception, its base class, or the mistake
        // would be reported as a failure instead of bad input.
        code = Report(kExitBadInput, error.what());
    } catch (const TQXException& error) {
        code = Report(kExitFailure, ModuleFailureText(error.fErrorCode));
    } catch (const std::exception& error) {
        code = Report(kExitFailure, error.what());
    }
    // The host outlives the progress bar, which is declared later and so destroyed first; the
    // pointer is cleared here after success and after a reported failure.
    host.SetInterrupter(nullptr);
    return code;
}
