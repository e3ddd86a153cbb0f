// The persisted parameter block of every gas primitive. The host loads, saves,
// copies and edits it in place, so its layout is an exchange format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/QXArray.h"
#include "frame/QXGeometry.h"
#include "frame/QXString.h"
#include "frame/TQXGradient.h"
#include "host/Editing.h"

// A pair (a, b) of ramp-off parameters.
struct RampOffPair {
    float a;
    float b;
};

// Sixteen ramp-off pairs; pair k belongs to bit k of the matching flag word.
struct RampOffFactors {
    RampOffPair fPairs[16];

    RampOffFactors();
};

// Self-shadowing modes (fShadingMode).
inline constexpr int32_t kShadingNone = QXFourCC("Opt0");
inline constexpr int32_t kShadingOneLight = QXFourCC("Opt1"); // travelling along fLightDirection
inline constexpr int32_t kShadingSceneLights = QXFourCC("Opt2");

// Static pairs used by the constructor and the presets.
extern const RampOffPair init0_5; // (0, 0.5)
extern const RampOffPair init0_1; // (0, 0.1)
extern const RampOffPair init0_3; // (0, 0.3)
extern const RampOffPair init3_5; // (0.3, 0.5)

struct GasBasePMap {
    GasBasePMap();

    float fSize;        // half edge of the gas cube, scene units
    float fNoiseScale;  // percent; the noise transform is scaled by 100/fNoiseScale
    float fNoiseScaleX; // percent, per axis
    float fNoiseScaleY;
    float fNoiseScaleZ;
    float fNoiseOffsetX; // noise offset, subtracted from the noise point
    float fNoiseOffsetY;
    float fNoiseOffsetZ;
    float fNoiseRotationZ; // degrees, applied last
    float fNoiseRotationY;
    float fNoiseRotationX; // degrees, applied first
    float fJitter;         // jitter of the first marching step
    float fQuality;        // marching step and light-grid resolution
    float fDensity;        // density multiplier
    float fTransparency;   // transparency distance
    float fSeed;           // noise seed, used truncated
    float fDetail;         // noise detail
    float fGain;           // gain curve parameter
    float fBias;           // bias curve parameter
    TQXDynamicString fDensityShaderName;
    int32_t fDensitySource; // 0 host shader, 1 plasma, 2 turbulence, 3 ridged, 4 sum
    TQXDynamicString fMeshName;
    int32_t fShapeSource; // 0: shape from the mesh named fMeshName
    float fMeshSmoothing;
    int32_t fShadingMode; // kShadingNone, kShadingOneLight or kShadingSceneLights
    float fShadingAmount;
    float fShadingDensityInfluence;
    TQXGradient fShadowGradient;
    TVector3 fLightDirection;
    TQXGradient fColorGradient;
    int32_t fColorRampFlags;
    float fColorBlend;
    RampOffFactors fColorRampFactors;
    TQXDynamicString fColorShaderName;
    int32_t fColorSource; // 0: colour from the host shader fColorShaderName
    int32_t fDensityRampFlags;
    RampOffFactors fDensityRampFactors;
    TQXCountedPtrArray<IShParameterComponent> fModifierList;
};

static_assert(sizeof(RampOffFactors) == 128, "RampOffFactors is 16 float pairs");
static_assert(sizeof(GasBasePMap) == 568, "GasBasePMap is 568 bytes");
// The block holds SDK objects (strings, gradients), which makes it formally not
// standard-layout; its offsets are still fixed by the 64-bit ABI and checked here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define GAS_ASSERT_OFFSET(field, offset)                                                           \
    static_assert(offsetof(GasBasePMap, field) == (offset), #field " offset")
GAS_ASSERT_OFFSET(fSize, 0);
GAS_ASSERT_OFFSET(fNoiseScale, 4);
GAS_ASSERT_OFFSET(fNoiseScaleX, 8);
GAS_ASSERT_OFFSET(fNoiseScaleY, 12);
GAS_ASSERT_OFFSET(fNoiseScaleZ, 16);
GAS_ASSERT_OFFSET(fNoiseOffsetX, 20);
GAS_ASSERT_OFFSET(fNoiseOffsetY, 24);
GAS_ASSERT_OFFSET(fNoiseOffsetZ, 28);
GAS_ASSERT_OFFSET(fNoiseRotationZ, 32);
GAS_ASSERT_OFFSET(fNoiseRotationY, 36);
GAS_ASSERT_OFFSET(fNoiseRotationX, 40);
GAS_ASSERT_OFFSET(fJitter, 44);
GAS_ASSERT_OFFSET(fQuality, 48);
GAS_ASSERT_OFFSET(fDensity, 52);
GAS_ASSERT_OFFSET(fTransparency, 56);
GAS_ASSERT_OFFSET(fSeed, 60);
GAS_ASSERT_OFFSET(fDetail, 64);
GAS_ASSERT_OFFSET(fGain, 68);
GAS_ASSERT_OFFSET(fBias, 72);
GAS_ASSERT_OFFSET(fDensityShaderName, 80);
GAS_ASSERT_OFFSET(fDensitySource, 112);
GAS_ASSERT_OFFSET(fMeshName, 120);
GAS_ASSERT_OFFSET(fShapeSource, 152);
GAS_ASSERT_OFFSET(fMeshSmoothing, 156);
GAS_ASSERT_OFFSET(fShadingMode, 160);
GAS_ASSERT_OFFSET(fShadingAmount, 164);
GAS_ASSERT_OFFSET(fShadingDensityInfluence, 168);
GAS_ASSERT_OFFSET(fShadowGradient, 176);
GAS_ASSERT_OFFSET(fLightDirection, 200);
GAS_ASSERT_OFFSET(fColorGradient, 216);
GAS_ASSERT_OFFSET(fColorRampFlags, 240);
GAS_ASSERT_OFFSET(fColorBlend, 244);
GAS_ASSERT_OFFSET(fColorRampFactors, 248);
GAS_ASSERT_OFFSET(fColorShaderName, 376);
GAS_ASSERT_OFFSET(fColorSource, 408);
GAS_ASSERT_OFFSET(fDensityRampFlags, 412);
GAS_ASSERT_OFFSET(fDensityRampFactors, 416);
GAS_ASSERT_OFFSET(fModifierList, 544);
#undef GAS_ASSERT_OFFSET
#pragma GCC diagnostic pop
