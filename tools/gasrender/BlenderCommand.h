// `gasrender blender`: bakes every gas object of a scene (render/BakeSampler.h,
// through `bake`'s writer) and runs Blender in the background with a script of
// ours (tools/gasrender/blender/build_scene.py, built into gasrender) that builds
// the scene in Blender and saves it, and renders it with Cycles when asked.
// Built only when OpenVDB is found.
#pragma once

#include <cstdint>
#include <string>

struct BlenderOptions {
    std::string fScene;
    std::string fOutput;         // the .blend file; its grids go to STEM_vdb/ beside it
    std::string fRender;         // an image to render (.png or .exr), or "" for none
    std::string fLook = "match"; // "match" (gasrender's image) or "physical"
    std::string fBlender;        // the Blender program (default: `blender` on PATH)
    double fVoxel = 0.0;         // as bake's --voxel
    int32_t fResolution = 0;     // as bake's --resolution (default 128)
    int32_t fWidth = 0;          // image size (default: the scene's)
    int32_t fHeight = 0;
    int32_t fSamples = 0; // Cycles samples per pixel (default 64)
    std::string fFrames;  // frames to bake, "A-B" or "N" (default: the animation's)
    int32_t fFrame = -1;  // the frame shown (default: the first baked)
    int32_t fThreads = 0;
    bool fTransparent = false; // no background colour behind the render
    bool fQuiet = false;
};

// The script that builds the scene in Blender (build_scene.py), as text.
extern const char kBlenderSceneScript[];

// Runs the command; returns the exit code (0, 1 failure, 2 bad input).
int RunBlender(const BlenderOptions& options);
