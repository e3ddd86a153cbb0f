// `gasrender render`: a still or a numbered sequence of a scene, rendered by this
// process alone or (--mpi) by the ranks of an MPI job, written to a PNG, EXR or
// PFM file or (a still) to stdout.
#pragma once

#include <cstdint>
#include <string>

struct RenderOptions {
    std::string fScene; // "": the built-in scene; "-": stdin
    std::string fOutput = "render.png";
    std::string fFormat; // png, exr or pfm: overrides the output's extension (needed for "-")
    int32_t fWidth = 0;
    int32_t fHeight = 0;
    int32_t fThreads = 0;
    int32_t fSamples = 0;   // 0: the scene's image.samples
    double fExposure = 0.0; // added to the scene's image.exposure
    bool fQuiet = false;
    std::string fFrames;  // "A-B" or "N"; empty: a still, or the scene's frames for a '#' pattern
    bool fMpi = false;    // one render over the ranks of an MPI job (see Mpi.h)
    bool fStrict = false; // a warning (a silent no-op) is an error: exit 2
};

// Returns the exit code (0, 1 failure, 2 bad input). With --mpi, argc and argv
// go to the MPI library, which may take its own arguments out of them.
int RunRender(RenderOptions options, int* argc, char*** argv);
