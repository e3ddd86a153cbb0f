// The module-wide table of built-in colour gradients and the ramp-off presets.
#pragma once

#include <cstdint>

#include "common/GasPresetFlags.h"
#include "frame/QXArray.h"
#include "frame/QXMemory.h"
#include "frame/TQXGradient.h"

// Thirteen built-in gradients, built once when the module starts.
class GradientPreset : public TQXObject {
public:
    GradientPreset();
    ~GradientPreset();

    static constexpr int32_t kCount = 13;
    // Entry i, or null when the table could not be sized.
    const TQXGradient* Get(int32_t index) const;

    TQXClassArray<TQXGradient> fEntries;
};

extern GradientPreset* gGradientPresets;

// Copies gradient preset `index` into target; leaves target unchanged when the
// table is missing or could not be sized (a primitive never reads past it).
void CopyGradientPreset(int32_t index, TQXGradient& target);
