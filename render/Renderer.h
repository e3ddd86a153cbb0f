// The renderer of gasrender: camera rays through each pixel (its centre, or N
// stratified sub-pixel positions averaged). The nearest visible mesh is an opaque
// surface shaded by its scene shader under the scene's lights, each light dimmed
// by the gas between the surface and it (gas shadows). Each gas object's cube
// crossed by the ray in front of that surface is traced in the object's local
// space (TraceRay with the colour arriving from behind), objects composited from
// the farthest entry to the nearest, over the surface or the scene's background.
// The image carries coverage alpha (see render/Compositing.h). Rows are dealt
// to threads one at a time; a band of rows renders alone (RenderRows).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "host/Rendering.h"
#include "render/Camera.h"

class RefInterrupter;
class RefLoadedScene;

// A failure while rendering (a module's exception, a cancel).
class RenderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RenderSettings {
    int32_t fWidth = 640;
    int32_t fHeight = 360;
    int32_t fThreads = 1;
    int32_t fSamples = 1; // camera rays per pixel; 1 is the pixel centre
    // Each pixel's rays meet only the gas objects and meshes whose boxes some ray of
    // the pixel can reach (BoxPixelBounds, taken once per render and looked up per
    // row); the image is the same either way. False tries every object on every ray
    // (the tests' reference).
    bool fSkipUnreachedObjects = true;
};

// One camera ray's result: colour premultiplied by the coverage alpha.
struct RaySample {
    float fR = 0.0f, fG = 0.0f, fB = 0.0f;
    float fAlpha = 0.0f; // 0 … 1
};

// Brings every object's derived state up to date (light grids included) on the
// calling thread, so that the render threads start with prepared objects.
void PrepareObjects(const RefLoadedScene& scene);

// RGBA floats, rows from the top, colour premultiplied by the coverage alpha. Progress goes to the
// interrupter (may be null), which can also stop the render. Throws RenderError.
std::vector<float> RenderImage(const RefLoadedScene& scene, const RenderSettings& settings,
                               RefInterrupter* interrupter);

// Rows firstRow … firstRow + rowCount − 1 of the image settings describe, with all of
// settings' threads: the same values as those rows of RenderImage. Progress is the
// band's.
std::vector<float> RenderRows(const RefLoadedScene& scene, const RenderSettings& settings,
                              int32_t firstRow, int32_t rowCount, RefInterrupter* interrupter);
