// `gasrender bake`: samples gas objects on a voxel grid (render/BakeSampler.h)
// and writes them to an OpenVDB file through gasrender-vdb.so (render/VdbWriter.h),
// loaded when the command runs. Built only when OpenVDB is found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BakeOptions {
    std::string fScene;
    std::string fObject; // one object by name, or
    bool fAll = false;   // every gas object, a file each
    std::string fOutput = "gas.vdb";
    double fVoxel = 0.0;     // voxel edge in scene units (0: from the resolution)
    int32_t fResolution = 0; // voxels along the longest edge of the box (default 64)
    std::string fFrames;     // "A-B" or "N"; the output's run of '#' is the frame
    int32_t fThreads = 0;
    bool fQuiet = false;
    // Unevenly scaled gas: density exact along the camera's view of each object
    // (else along the geometric mean of its scales).
    bool fAlongCamera = false;
};

// Runs the command; returns the exit code (0, 1 failure, 2 bad input).
int RunBake(const BakeOptions& options);

// The files of one baked object: the output path (with the frame's run of '#'
// when frames were baked) and the frames it covers.
struct BakedFiles {
    std::string fObject;
    std::string fClass;
    std::string fPath;
    bool fSequence = false;
    int32_t fFirst = 1;
    int32_t fLast = 1;
};

// The command's work for callers that bake on the way (`gasrender blender`):
// checks the options, bakes and answers what it wrote. Throws as RunBake reports.
std::vector<BakedFiles> BakeScene(const BakeOptions& options);
