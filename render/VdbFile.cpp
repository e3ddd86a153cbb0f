/*
 * Samples a scene object on a lattice and hands the voxels to an OpenVDB writer reached through a
 * table of C functions. The table is loaded first, then a VdbFile is built on it, grids and
 * metadata are added, and Write comes last, because it writes only what the writer's file handle
 * has gathered by then. The writer reports failure by return value and a message in a 512-byte
 * buffer, which the methods here turn into std::runtime_error.
 */
#include "render/VdbFile.h"

#include <dlfcn.h>

#include <stdexcept>

#include "refhost/loader/RefSceneLoader.h"
#include "refhost/scene/RefScene.h"
#include "refhost/services/RefAtomicFile.h"
#include "render/CommandLibrary.h"

namespace {

// The sampler's voxels are handed to the writer as they are.
static_assert(sizeof(BakeVoxel) == sizeof(GasVdbVoxel) &&
                  offsetof(BakeVoxel, fDensity) == offsetof(GasVdbVoxel, fDensity) &&
                  offsetof(BakeVoxel, fColor) == offsetof(GasVdbVoxel, fColor) &&
                  offsetof(BakeVoxel, fAlbedo) == offsetof(GasVdbVoxel, fAlbedo),
              "BakeVoxel and GasVdbVoxel share one layout");

// The direction the current camera sees an object's centre from (scene space).
TVector3 CameraView(const RefSceneObject& object, const RefCamera& camera) {
    TBBox3D box;
    object.fGeometry->GetBoundingBox(box);
    TVector3 centre;
    box.GetCenter(centre);
    // Parallel rays share one direction, so the object's place does not matter. Otherwise the box
    // centre goes from local to scene space first, and the result is not normalised: a camera at
    // (0, -10, 0) and a centre at the scene origin give (0, 10, 0).
    if (camera.GetProjection() == RefCamera::Projection::kOrthographic) return camera.GetForward();
    return object.fInstance->GetTransform().TransformPoint(centre) - camera.GetPosition();
}

} // namespace

const GasVdbInterface* LoadVdbWriter(std::string& error) {
    return OpenCommandInterface<GasVdbInterface>(GAS_VDB_LIBRARY_FILE, GAS_VDB_ENTRY_POINT,
                                                 GAS_VDB_INTERFACE_VERSION, error);
}

const GasVdbInterface* LoadVdbWriterFrom(const std::vector<std::string>& directories,
                                         std::string& error) {
    // The library stays loaded after a successful return, since the caller goes on calling
    // functions that live in it.
    void* library = OpenLibraryIn(directories, GAS_VDB_LIBRARY_FILE, error);
    if (!library) return nullptr;
    auto entry = reinterpret_cast<GasVdbGetInterfaceFunction>(dlsym(library, GAS_VDB_ENTRY_POINT));
    // A library without the entry point and one that refuses this version both end in the same
    // error text.
    const GasVdbInterface* answer = entry ? entry(GAS_VDB_INTERFACE_VERSION) : nullptr;
    if (!answer) error = std::string(GAS_VDB_LIBRARY_FILE) + " is another version";
    return answer;
}

VdbFile::VdbFile(const GasVdbInterface& writer) : fWriter(writer) {
    char error[512] = "";
    fFile = fWriter.fCreate(error, sizeof error);
    // Throwing here means the destructor does not run, so a constructed VdbFile has a non-null
    // handle.
    if (!fFile) throw std::runtime_error(error);
}

VdbFile::~VdbFile() {
    fWriter.fDestroy(fFile);
}

BakedObject VdbFile::AddGrids(const RefSceneObject& object, const std::vector<RefBankEntry>& bank,
                              const VdbBakeSettings& settings, int32_t threads,
                              RefInterrupter* interrupter, const RefCamera* camera) {
    BakedObject baked;
    baked.fLattice = LatticeFor(object, settings.fVoxel, settings.fResolution);
    TVector3 view;
    if (settings.fAlongCamera && camera) view = CameraView(object, *camera);
    // The sampler gets a view only when the settings ask for one and a camera was given; otherwise
    // it gets null. view lives until the call returns.
    const std::vector<BakeVoxel> voxels =
        SampleObject(object, baked.fLattice, bank, threads, interrupter,
                     settings.fAlongCamera && camera ? &view : nullptr);
    // The comparison adds 0 or 1, so densities 0, 0.2 and 0.7 count as 2 active voxels.
    for (const BakeVoxel& voxel : voxels)
        baked.fActive += voxel.fDensity > 0.0f;
    // This structure only borrows its pointers: the names belong to object and settings, the
    // samples to voxels, and all of them outlive the fAddObject call below.
    GasVdbObject grids;
    grids.fName = object.fName.c_str();
    grids.fClass = object.fPrimitive.fClass->fName;
    grids.fScene = settings.fScene.c_str();
    grids.fFrame = settings.fFrame;
    for (int a = 0; a < 3; ++a) {
        grids.fCount[a] = baked.fLattice.fCount[a];
        grids.fLocalOrigin[a] = baked.fLattice.fOrigin[a];
        grids.fLocalVoxel[a] = baked.fLattice.fStep[a];
    }
    GridTransform(object, baked.fLattice, grids.fIndexToWorld);
    // The cast relies on the layout assertion at the top; a field added to one of the two
    // structures must be added to the other.
    grids.fVoxels = reinterpret_cast<const GasVdbVoxel*>(voxels.data());
    char error[512] = "";
    if (fWriter.fAddObject(fFile, &grids, error, sizeof error) != 0)
        throw std::runtime_error(error);
    return baked;
}

void VdbFile::SetMetadata(const std::string& key, const std::string& value) {
    char error[512] = "";
    if (fWriter.fSetFileMetadata(fFile, key.c_str(), value.c_str(), error, sizeof error) != 0)
        throw std::runtime_error(error);
}

void VdbFile::Describe(const std::string& scene, int32_t frame) {
    SetMetadata("creator", "gasrender " GASRENDER_VERSION);
    SetMetadata("gasrender_scene", scene);
    SetMetadata("gasrender_frame", std::to_string(frame));
    SetMetadata("gasrender_units", "scene units, z up; density per scene unit");
    SetMetadata("gasrender_grids",
                "density: extinction per scene unit; color: lit radiance as gasrender "
                "shows it (emission colour, strength = density, absorption = density); "
                "albedo: unlit colour for renderers that light the gas");
}

void VdbFile::Write(const std::string& path) {
    RefAtomicFile output(path);
    char error[512] = "";
    // Throwing before Commit leaves the file already at path as it was.
    if (fWriter.fWrite(fFile, output.Descriptor(), error, sizeof error) != 0)
        throw std::runtime_error(path + ": " + error);
    output.Commit();
}
