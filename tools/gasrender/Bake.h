// gasrender bake: samples gas objects on a voxel grid through the plug-in
// interfaces alone, as a host would, and writes them to an OpenVDB file through
// gasrender-vdb.so (VdbWriter.h), loaded when the command runs. Built only when
// OpenVDB is found.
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
#include <string>

struct BakeOptions {
    std::string fScene;
    std::string fObject;          // one object by name, or
    bool fAll = false;            // every gas object, one grid pair each
    std::string fOutput = "gas.vdb";
    double fVoxel = 0.0;          // voxel edge in scene units (0: from the resolution)
    int32_t fResolution = 0;      // voxels along the longest edge of the box (default 64)
    std::string fFrames;          // "A-B" or "N"; the output's run of '#' is the frame
    int32_t fThreads = 0;
    bool fQuiet = false;
};

// Runs the command; returns the exit code (0, 1 failure, 2 bad input).
int RunBake(const BakeOptions& options);
