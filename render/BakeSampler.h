// The sampling half of `gasrender bake`: gas objects sampled on a voxel grid
// through the plug-in interfaces alone, as a host would. Writing the grids is
// the command's (an OpenVDB file through gasrender-vdb.so).
//
// Each voxel is crossed by one short segment along its local x axis, through its
// centre, one voxel long:
//   - density: GetVolumeAttenuation over the segment with nothing arriving from
//     behind gives the segment's opacity A; the extinction is −ln(1 − A) / length
//     (per scene unit), so that exp(−Σ density · length) along a row of voxels
//     gives back the transmission a shadow ray along that row sees;
//   - color: TraceRay over the same segment gives the composited, premultiplied
//     colour; divided by its alpha it is the lit colour of the gas there.
// A voxel whose segment is empty stays inactive: the grids are sparse.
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

// One sampled voxel: its extinction (0: no gas) and lit colour.
struct BakeVoxel {
    float fDensity = 0.0f;
    float fColor[3] = {0.0f, 0.0f, 0.0f};
};

// What one object's grid covers: voxel counts, the voxel edge in local units and
// the local position of voxel (0, 0, 0)'s centre.
struct Lattice {
    int32_t fCount[3];
    double fStep;
    TVector3 fOrigin;
};

// The grid over an object's box: voxels of edge voxel (scene units) when it is
// above 0, else resolution voxels (64 when 0) along the box's longest edge. At
// most 4096 voxels along an axis (throws BakeInputError). Throws RenderError
// when the object has no box.
Lattice LatticeFor(const RefSceneObject& object, double voxel, int32_t resolution);

// The grids' index-to-world transform: voxel centres in the object's local space,
// then the object's own transform (row vectors: world = index · M).
void GridTransform(const RefSceneObject& object, const Lattice& lattice, double m[4][4]);

// Samples one object into dense voxels (x fastest, then y, then z), rows of
// z-slices shared out to threads; bank is the scene's render bank. Progress and
// cancel through the interrupter (may be null). Throws RenderError.
std::vector<BakeVoxel> SampleObject(const RefSceneObject& object, const Lattice& lattice,
                                    const std::vector<RefBankEntry>& bank, int32_t threads,
                                    RefInterrupter* interrupter);
