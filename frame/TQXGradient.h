// A colour gradient: keys (colour at a position) in insertion order, not sorted.
// Used as a field of persisted parameter blocks.
#pragma once

#include <cstdint>

#include "frame/QXArray.h"
#include "frame/QXColor.h"

class TQXGradient {
public:
    TQXGradient() = default;
    TQXGradient(const TQXGradient& other);
    // Replaces the keys with copies of the other gradient's, in order.
    TQXGradient& operator=(const TQXGradient& other);

    // Colour at position t, interpolated between the nearest keys below and above;
    // beyond the end keys the end colour; opaque black without keys.
    void GetColor(float t, TQXColorRGBA& out) const;
    // Index of the key nearest to position (within tolerance and closer than 1),
    // the first of equally near keys, or -1.
    int32_t FindColorKeyByIndex(float position, float tolerance) const;
    // Appends a key unless one sits at exactly its position (-1 then); returns its index.
    int32_t AddColorKey(const TQXColorRGBAIndex& key);
    int32_t AddColorKey(const TQXColorRGBA& color, float position);

    uint32_t GetKeyCount() const { return fKeys.GetElemCount(); }
    const TQXColorRGBAIndex& GetKey(uint32_t i) const { return fKeys[i]; }

    TQXClassArray<TQXColorRGBAIndex> fKeys;
};
static_assert(sizeof(TQXGradient) == 24, "a gradient is one array header");

// Inline: looked up for every gas sample.
inline void TQXGradient::GetColor(float t, TQXColorRGBA& out) const {
    const uint32_t count = fKeys.GetElemCount();
    if (count == 0) {
        out = TQXColorRGBA(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    // One pass finds the key with the greatest position not above t (lower) and
    // the one with the smallest position not below t (upper); outside the keys
    // both settle on the nearest end key.
    const TQXColorRGBAIndex* lower = &fKeys[0];
    const TQXColorRGBAIndex* upper = &fKeys[0];
    for (uint32_t i = 1; i < count; ++i) {
        const TQXColorRGBAIndex* key = &fKeys[i];
        const float q = key->fPosition;
        if (t >= lower->fPosition) {
            if (lower->fPosition <= q && q <= t) lower = key;
        } else if (q < lower->fPosition) {
            lower = key;
        }
        if (upper->fPosition >= t) {
            if (t <= q && q <= upper->fPosition) upper = key;
        } else if (q > upper->fPosition) {
            upper = key;
        }
    }
    if (lower->fPosition == upper->fPosition) {
        out = *lower;
        return;
    }
    out.Interpolate(*lower, *upper, (t - lower->fPosition) / (upper->fPosition - lower->fPosition));
}
