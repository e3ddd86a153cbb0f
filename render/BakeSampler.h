// The sampling half of `gasrender bake`: gas objects sampled on a voxel grid
// through the plug-in interfaces alone, as a host would. Writing the grids is
// the command's (an OpenVDB file through gasrender-vdb.so).
//
// Each voxel is sampled at its centre, as the march samples the gas: the host
// writes its own copy of the object's block with the jitter of the first step off
// (and, for the unlit pass, self-shadowing off), and hands the primitive a short
// segment along the local x axis placed so that the march's one sample of it lies
// on the voxel centre. The object's quality (its step and light grid) stays as the
// scene has it, and the block is restored afterwards.
//   - density: the segment's transmittance t, measured as the image measures it
//     (the answer's alpha with an alpha of 1 arriving from behind, less the
//     answer with 0), gives the extinction −ln(t) / length: the gas's own at the
//     centre, whatever the voxel size, so that exp(−Σ density · length) along a
//     column is what a ray along it lets through in gasrender's image; per scene
//     unit along a given direction, or the geometric mean of the object's scales;
//   - color: TraceRay over the same segment with nothing behind, self-shadowing
//     as the scene has it, divided by the coverage 1 − t: the radiance the image
//     shows there (a look-alike emits it with strength density);
//   - albedo: the same with self-shadowing off, divided by the answer's own alpha:
//     the gas's unlit colour.
// A voxel whose sample is empty stays inactive: the grids are sparse.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "frame/QXGeometry.h"

class RefInterrupter;
struct RefBankEntry;
struct RefSceneObject;

// A grid that cannot be made as asked (too many voxels); the message names the option.
class BakeInputError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// One sampled voxel: its extinction (0: no gas), lit colour and unlit colour.
struct BakeVoxel {
    float fDensity = 0.0f;
    float fColor[3] = {0.0f, 0.0f, 0.0f};
    float fAlbedo[3] = {0.0f, 0.0f, 0.0f};
};

// What one object's grid covers: voxel counts, the voxel edge along each local
// axis (local units; cubic in scene units), the edge in scene units and the local
// position of voxel (0, 0, 0)'s centre.
struct Lattice {
    int32_t fCount[3];
    double fStep[3];
    double fVoxel;
    TVector3 fOrigin;
};

// The grid over an object's box, with cubic voxels in scene units: of edge voxel
// (scene units) when it is above 0, else resolution voxels (64 when 0) along the
// box's longest edge in scene units. At most 4096 voxels along an axis (throws
// BakeInputError naming --voxel or --resolution). Throws RenderError when the
// object has no box.
Lattice LatticeFor(const RefSceneObject& object, double voxel, int32_t resolution);

// The grids' index-to-world transform: voxel centres in the object's local space,
// then the object's own transform (row vectors: world = index · M).
void GridTransform(const RefSceneObject& object, const Lattice& lattice, double m[4][4]);

// Samples one object into dense voxels (x fastest, then y, then z), rows of
// z-slices shared out to threads; bank is the scene's render bank. Writes the
// object's block for the passes and restores it before returning (also on
// failure). Progress and cancel through the interrupter (may be null). Throws
// RenderError.
// The extinction is per scene unit along `along` (a scene direction, such as a
// camera's view) when given: gas of an unevenly scaled object is denser along its
// shorter axes, and one value per voxel is exact along one direction only; else
// it takes the geometric mean of the object's scales.
std::vector<BakeVoxel> SampleObject(const RefSceneObject& object, const Lattice& lattice,
                                    const std::vector<RefBankEntry>& bank, int32_t threads,
                                    RefInterrupter* interrupter, const TVector3* along = nullptr);
