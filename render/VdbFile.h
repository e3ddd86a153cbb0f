// One OpenVDB file of baked grids, written through gasrender-vdb.so (the C seam in
// render/VdbWriter.h), loaded on first use: `gasrender bake` and the Python
// module's bake_vdb write their files through this one class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/BakeSampler.h"
#include "render/VdbWriter.h"

class RefCamera;
class RefInterrupter;

// The OpenVDB writer, from beside the running executable; null with a reason in
// error when it is missing or another version.
const GasVdbInterface* LoadVdbWriter(std::string& error);

// The same, from the first of DIRECTORIES that holds it (a module loaded into
// another program, which has no gasrender beside it).
const GasVdbInterface* LoadVdbWriterFrom(const std::vector<std::string>& directories,
                                         std::string& error);

// How one object is sampled for its grids.
struct VdbBakeSettings {
    double fVoxel = 0.0;       // voxel edge (0: from fResolution)
    int32_t fResolution = 0;   // voxels along the longest side (0: the default)
    bool fAlongCamera = false; // sample as the current camera sees the object
    std::string fScene;        // the scene file, as given ("gasrender_scene")
    int32_t fFrame = 1;        // the frame baked ("gasrender_frame")
};

// What one object's grids hold, for the closing line.
struct BakedObject {
    Lattice fLattice;
    size_t fActive = 0; // voxels with gas
};

// The grids of one frame, held by the writer until written.
class VdbFile {
public:
    explicit VdbFile(const GasVdbInterface& writer);
    ~VdbFile();
    VdbFile(const VdbFile&) = delete;
    VdbFile& operator=(const VdbFile&) = delete;

    // The density, colour and albedo grids of one object, active only where there is gas.
    BakedObject AddGrids(const RefSceneObject& object, const std::vector<RefBankEntry>& bank,
                         const VdbBakeSettings& settings, int32_t threads,
                         RefInterrupter* interrupter, const RefCamera* camera);

    void SetMetadata(const std::string& key, const std::string& value);

    // What every file says about itself, beside each grid's own description.
    void Describe(const std::string& scene, int32_t frame);

    // Writes through a RefAtomicFile: a failed write keeps the old file.
    void Write(const std::string& path);

private:
    const GasVdbInterface& fWriter;
    GasVdbFile* fFile = nullptr;
};
