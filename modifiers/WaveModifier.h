// Scales the gas by a sine of one coordinate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modifiers/TVolumeModifier.h"

// Wave variables ("fMode"): the second side axis, the first side axis, the
// distance from the main axis (each waving the main-axis extent), or the main
// axis itself (waving the cross-section).
inline constexpr int32_t kWaveAlongSide2 = QXFourCC("Opt1");
inline constexpr int32_t kWaveAlongSide1 = QXFourCC("Opt2");
inline constexpr int32_t kWaveRadial = QXFourCC("Opt3");
inline constexpr int32_t kWaveAlongMain = QXFourCC("Opt4");

// Parameter block of the wave, as the host stores it.
struct WavePMap {
    float fAmplitude = 0.5f; // the factor runs between 1 − fAmplitude and 1
    float fFrequency = 1.0f; // full periods over the range
    float fPhase = 0.0f;     // in half-turns
    float fFrom = 0.0f;      // range, fractions of the volume (of the radius for "Opt3")
    float fTo = 1.0f;
    int32_t fAxis = kModifierAxisZ;
    int32_t fMode = kWaveAlongMain;
};
static_assert(sizeof(WavePMap) == 28, "WavePMap is 28 bytes");
static_assert(offsetof(WavePMap, fAmplitude) == 0 && offsetof(WavePMap, fFrequency) == 4 &&
                  offsetof(WavePMap, fPhase) == 8 && offsetof(WavePMap, fFrom) == 12 &&
                  offsetof(WavePMap, fTo) == 16 && offsetof(WavePMap, fAxis) == 20 &&
                  offsetof(WavePMap, fMode) == 24,
              "WavePMap layout");

class WaveModifier : public TVolumeModifier<WavePMap> {
public:
    void DeformPoint(const TVector3& in, TVector3& out) override;

    // Derived values from the block; clears fNeedsPreProcess.
    void PreProcess();

private:
    TAxisTriple fAxes;
    TModifierRange fRange{-1.0f, 1.0f}; // of the wave variable
    float fAngularFrequency = 0.0f;     // radians per unit of the wave variable
    float fPhaseOffset = 0.0f;          // radians
    float fHalfAmplitude = 0.0f;
};
