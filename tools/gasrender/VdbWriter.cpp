// gasrender-vdb.so: the grids of `gasrender bake` built and written with OpenVDB.
#include "render/VdbWriter.h"

#include <openvdb/openvdb.h>
#include <openvdb/tools/Prune.h>

#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <ostream>
#include <stdexcept>
#include <string>

// The handle behind the C interface. Grids and metadata gather here in memory, and nothing reaches
// a file until Write. The grids are held by shared pointers, so deleting the handle drops its hold
// on them.
struct GasVdbFile {
    openvdb::GridPtrVec fGrids;
    openvdb::MetaMap fMetadata;
};

namespace {

// What each grid holds, said in its metadata so that a reader needs no manual.
struct GridMeaning {
    const char* fName;
    const char* fUnits;
    const char* fMeaning;
};
// For example, a density of 0.5 over a length of 2 keeps exp(-1), about 0.37 of the light.
constexpr GridMeaning kDensity = {
    "density", "1/scene unit",
    "extinction coefficient: light crossing a length l of gas keeps exp(-density*l)"};
constexpr GridMeaning kColor = {
    "color", "linear RGB radiance, straight alpha",
    "the lit colour gasrender composites (self-shadowing and scene lights included): as "
    "emission colour, with emission strength and absorption both density, it reproduces "
    "the render; do not light it again"};
constexpr GridMeaning kAlbedo = {
    "albedo", "linear RGB, 0 to 1",
    "the gas's unlit colour (self-shadowing off): scattering colour for a renderer that "
    "lights the gas itself"};

// The metadata objects hold copies of the strings, so the caller's text need not outlive the call.
void Describe(openvdb::GridBase& grid, const GridMeaning& meaning, const GasVdbObject& object) {
    grid.setName(meaning.fName);
    grid.insertMeta("gasrender_units", openvdb::StringMetadata(meaning.fUnits));
    grid.insertMeta("gasrender_meaning", openvdb::StringMetadata(meaning.fMeaning));
    grid.insertMeta("gasrender_object", openvdb::StringMetadata(object.fName));
    grid.insertMeta("gasrender_class", openvdb::StringMetadata(object.fClass));
    grid.insertMeta("gasrender_scene", openvdb::StringMetadata(object.fScene));
    grid.insertMeta("gasrender_frame", openvdb::Int32Metadata(object.fFrame));
    grid.insertMeta("creator", openvdb::StringMetadata("gasrender"));
    grid.insertMeta("gasrender_local_origin",
                    openvdb::Vec3DMetadata(openvdb::Vec3d(object.fLocalOrigin)));
    grid.insertMeta("gasrender_local_voxel",
                    openvdb::Vec3DMetadata(openvdb::Vec3d(object.fLocalVoxel)));
}

// Longer text is cut to fit and still terminated; a null or zero-sized buffer means the caller
// wants no reason.
void SetError(char* error, size_t errorSize, const char* text) {
    if (error && errorSize > 0) std::snprintf(error, errorSize, "%s", text);
}

// Runs body, turning any exception into the error text and a failure.
template <typename Body> int Guarded(char* error, size_t errorSize, Body body) {
    try {
        body();
        return 0;
    } catch (const std::exception& exception) {
        SetError(error, errorSize, exception.what());
    } catch (...) {
        // Something thrown that is not a std::exception carries no text to pass on, but it still
        // must not cross the C boundary.
        SetError(error, errorSize, "unknown error in the OpenVDB writer");
    }
    return 1;
}

// The result of Guarded can be ignored here: if anything throws, file is still null, and null is
// the failure answer. OpenVDB's initialize registers its grid and metadata types and may be called
// again for each new file.
GasVdbFile* Create(char* error, size_t errorSize) {
    GasVdbFile* file = nullptr;
    Guarded(error, errorSize, [&] {
        openvdb::initialize();
        file = new GasVdbFile;
    });
    return file;
}

// Turns the dense samples into three sparse grids with the same active voxels. They join the
// file's list only at the end, so a failure while building them leaves the list as it was.
int AddObject(GasVdbFile* file, const GasVdbObject* object, char* error, size_t errorSize) {
    return Guarded(error, errorSize, [&] {
        // The background of zero is what a reader gets wherever no voxel is set, meaning no gas.
        openvdb::FloatGrid::Ptr density = openvdb::FloatGrid::create(0.0f);
        openvdb::Vec3SGrid::Ptr color = openvdb::Vec3SGrid::create(openvdb::Vec3s(0.0f));
        openvdb::Vec3SGrid::Ptr albedo = openvdb::Vec3SGrid::create(openvdb::Vec3s(0.0f));
        // OpenVDB also multiplies row vectors from the left, so the rows are copied without
        // transposing and the translation sits in the last row. With an identity matrix whose last
        // row is (5, 0, 0, 1), index (1, 0, 0) lands at (6, 0, 0).
        openvdb::math::Mat4d m = openvdb::math::Mat4d::identity();
        for (int row = 0; row < 4; ++row)
            m.setRow(row, openvdb::math::Vec4d(
                              object->fIndexToWorld[row][0], object->fIndexToWorld[row][1],
                              object->fIndexToWorld[row][2], object->fIndexToWorld[row][3]));
        const openvdb::math::Transform::Ptr transform =
            openvdb::math::Transform::createLinearTransform(m);
        density->setTransform(transform);
        // Each grid gets a transform of its own, so changing one later does not move the others.
        color->setTransform(transform->copy());
        albedo->setTransform(transform->copy());
        Describe(*density, kDensity, *object);
        Describe(*color, kColor, *object);
        Describe(*albedo, kAlbedo, *object);
        density->setGridClass(openvdb::GRID_FOG_VOLUME);
        // Marks the values as colours rather than directions, so that transforming the grid leaves
        // them unchanged.
        color->setVectorType(openvdb::VEC_INVARIANT);
        albedo->setVectorType(openvdb::VEC_INVARIANT);
        // Accessors remember the tree nodes they visited last, which makes writes to neighbouring
        // voxels cheap.
        auto densityAccess = density->getAccessor();
        auto colorAccess = color->getAccessor();
        auto albedoAccess = albedo->getAccessor();
        const int32_t nx = object->fCount[0], ny = object->fCount[1], nz = object->fCount[2];
        for (int32_t k = 0; k < nz; ++k)
            for (int32_t j = 0; j < ny; ++j)
                for (int32_t i = 0; i < nx; ++i) {
                    // Widening k first makes the whole index size_t arithmetic, so large grids do
                    // not overflow 32 bits. With nx = 4 and ny = 3, voxel (1, 2, 1) is at (1 * 3 +
                    // 2) * 4 + 1 = 21.
                    const GasVdbVoxel& voxel = object->fVoxels[(size_t(k) * ny + j) * nx + i];
                    // Written as a negation so that a NaN density is skipped along with zero and
                    // negative ones.
                    if (!(voxel.fDensity > 0.0f)) continue;
                    const openvdb::Coord at(i, j, k);
                    densityAccess.setValue(at, voxel.fDensity);
                    colorAccess.setValue(
                        at, openvdb::Vec3s(voxel.fColor[0], voxel.fColor[1], voxel.fColor[2]));
                    albedoAccess.setValue(
                        at, openvdb::Vec3s(voxel.fAlbedo[0], voxel.fAlbedo[1], voxel.fAlbedo[2]));
                }
        // Collapses nodes whose values and active states are all equal into single tiles; with the
        // default tolerance of zero, no value changes.
        openvdb::tools::prune(density->tree());
        openvdb::tools::prune(color->tree());
        openvdb::tools::prune(albedo->tree());
        // Density first: readers make the first grid the active one.
        file->fGrids.push_back(density);
        file->fGrids.push_back(color);
        file->fGrids.push_back(albedo);
    });
}

// Sets metadata of the file as a whole, not of a grid. Giving the same key again replaces its
// value.
int SetFileMetadata(GasVdbFile* file, const char* key, const char* value, char* error,
                    size_t errorSize) {
    return Guarded(error, errorSize,
                   [&] { file->fMetadata.insertMeta(key, openvdb::StringMetadata(value)); });
}

// OpenVDB's file format written to a stream of our own: io::File opens the path
// itself and never checks that its stream took every byte.
class DescriptorArchive : public openvdb::io::File {
public:
    DescriptorArchive() : openvdb::io::File("") {
        setCompression(openvdb::io::COMPRESS_BLOSC | openvdb::io::COMPRESS_ACTIVE_MASK);
    }
    // As io::File::write does it, with seeks back to fill in the grid offsets.
    void WriteTo(std::ostream& stream, const openvdb::GridPtrVec& grids,
                 const openvdb::MetaMap& metadata) const {
        // Archive::write is protected, which is why this class derives from io::File to reach it.
        openvdb::io::Archive::write(stream, grids, /*seekable=*/true, metadata);
    }
};

// Writes all grids and the file metadata in one go. The duplicated descriptor shares its file
// offset with the caller's, so the caller's position moves as well.
int Write(GasVdbFile* file, int descriptor, char* error, size_t errorSize) {
    return Guarded(error, errorSize, [&] {
        // The buffer closes its own copy of the descriptor; the caller's stays open.
        const int copy = dup(descriptor);
        if (copy < 0) throw std::runtime_error(std::strerror(errno));
        __gnu_cxx::stdio_filebuf<char> buffer(copy, std::ios::out | std::ios::binary);
        std::ostream stream(&buffer);
        DescriptorArchive().WriteTo(stream, file->fGrids, file->fMetadata);
        // Forces buffered bytes out now, so that a late write failure shows in the stream's state
        // tested below.
        stream.flush();
        // Must be read before close, which can overwrite errno.
        const int lastError = errno; // the failing write's, when one failed
        const bool written = stream.good();
        // Closing can fail by itself, so its result counts as much as the stream's state.
        const bool closed = buffer.close() != nullptr;
        if (!written || !closed)
            throw std::runtime_error(std::string("cannot write the grids (") +
                                     std::strerror(lastError != 0 ? lastError : EIO) + ")");
    });
}

// The handle is freed by the library that allocated it; a null handle is harmless.
void Destroy(GasVdbFile* file) {
    delete file;
}

// Static storage: the pointer handed out stays valid while the library is loaded, and the caller
// must not free it.
const GasVdbInterface kInterface = {GAS_VDB_INTERFACE_VERSION, Create, AddObject,
                                    SetFileMetadata,           Write,  Destroy};

} // namespace

// C linkage keeps the name unmangled for lookup by string, and default visibility exports it even
// when the rest is built hidden.
extern "C" __attribute__((visibility("default"))) const GasVdbInterface*
GasVdbGetInterface(uint32_t version) {
    // Only an exact match is answered, so a caller built for another layout gets null instead of
    // misreading the table.
    return version == GAS_VDB_INTERFACE_VERSION ? &kInterface : nullptr;
}
