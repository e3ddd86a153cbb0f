// Small host-facing helpers shared by the gas primitives, the modifiers and the
// editor parts.
#pragma once

#include <cstdint>

#include "host/Scene.h"
#include "host/Shading.h"

class TQXString;

// The host's current scene with one reference, or *scene left as the caller set it
// (callers pass null) when the host has none.
void GetScene(I3DShScene** scene);

// The neutral shading input handed to host shaders.
void InitShadingIn(ShadingIn& record);

// Makes the gas resources ("prim", "Fire") current for its lifetime, so they are
// restored also when the work in between throws.
class TGasResources {
public:
    TGasResources();
    ~TGasResources();
    TGasResources(const TGasResources&) = delete;
    TGasResources& operator=(const TGasResources&) = delete;

private:
    int32_t fToken = 0;
    bool fActive = false;
};

// Item `index` of the gas string list (300) of the ("prim", "Fire") resources into
// text; the resources are restored also when reading fails.
void GetGasString(int16_t index, TQXString& text);

// Density sources of a gas primitive (its fDensitySource): a master shader of the
// scene, or one of the four noises; any other value gives no noise.
inline constexpr int32_t kDensitySourceShader = 0;
inline constexpr int32_t kDensitySourcePlasma = 1;
inline constexpr int32_t kDensitySourceTurbulence = 2;
inline constexpr int32_t kDensitySourceRidged = 3;
inline constexpr int32_t kDensitySourceSum = 4;
// Not a source: the item whose display name is the "none" text.
inline constexpr int32_t kDensitySourceNoneName = 5;

// Display name of a density source: 1..4 the four noises, 5 the "none" text; other
// sources leave the name untouched.
void GetNoiseName(int32_t source, TQXString& name);
