#include "frame/TQXGradient.h"

#include <cmath>

TQXGradient::TQXGradient(const TQXGradient& other) {
    *this = other;
}

TQXGradient& TQXGradient::operator=(const TQXGradient& other) {
    if (&other == this) return *this;
    fKeys.ArrayFree();
    for (uint32_t i = 0; i < other.fKeys.GetElemCount(); ++i)
        fKeys.AddElem(other.fKeys[i]);
    return *this;
}

void TQXGradient::GetColor(float t, TQXColorRGBA& out) const {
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

int32_t TQXGradient::FindColorKeyByIndex(float position, float tolerance) const {
    float best = 1.0f;
    int32_t result = -1;
    for (uint32_t i = 0; i < fKeys.GetElemCount(); ++i) {
        const float d = std::fabs(position - fKeys[i].fPosition);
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
