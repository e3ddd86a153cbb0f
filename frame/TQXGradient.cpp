/*
 * Copies, searches and extends the key list. Appending first runs the nearest-key search, so
 * AddColorKey never adds a second key at an equal position.
 */
#include "frame/TQXGradient.h"

#include <cmath>

TQXGradient::TQXGradient(const TQXGradient& other) {
    *this = other;
}

TQXGradient& TQXGradient::operator=(const TQXGradient& other) {
    // Without this check, freeing the keys would also empty the source.
    if (&other == this) return *this;
    fKeys.ArrayFree();
    for (uint32_t i = 0; i < other.fKeys.GetElemCount(); ++i)
        fKeys.AddElem(other.fKeys[i]);
    return *this;
}

int32_t TQXGradient::FindColorKeyByIndex(float position, float tolerance) const {
    float best = 1.0f;
    int32_t result = -1;
    for (uint32_t i = 0; i < fKeys.GetElemCount(); ++i) {
        const float d = std::fabs(position - fKeys[i].fPosition);
        // The strict comparison keeps the first of equal distances; a key at 1.0 is not found from
        // 0.0 even with tolerance 2, as best starts at 1.
        if (d <= tolerance && d < best) {
            best = d;
            result = static_cast<int32_t>(i);
        }
    }
    return result;
}

int32_t TQXGradient::AddColorKey(const TQXColorRGBAIndex& key) {
    if (FindColorKeyByIndex(key.fPosition, 0.0f) >= 0) return -1;
    // A failed append loses the key; the index returned is still count - 1.
    fKeys.AddElem(key);
    return static_cast<int32_t>(fKeys.GetElemCount()) - 1;
}

int32_t TQXGradient::AddColorKey(const TQXColorRGBA& color, float position) {
    return AddColorKey(TQXColorRGBAIndex(color, position));
}
