/*
 * Prepares and applies the fades that thin the gas towards its box faces. FadeConstantsOf runs
 * first, and its array and returned count are what the two batch functions take. Those hold no
 * arithmetic themselves: they choose the eight-lane or the four-lane build of the same templates.
 */
#include "gas/RampFades.h"

#include "common/GasPresetFlags.h"
#include "gas/RampLanes.h"
#include "noise/NoiseAvx2.h"

// The second number indexes the caller's pairs, so that array needs at least 16 elements.
const FaceFade kFaceFades[6] = {
    {kRampFadePlusX, 10, 0, 1.0},   {kRampFadeMinusX, 13, 0, -1.0}, {kRampFadePlusY, 11, 1, 1.0},
    {kRampFadeMinusY, 14, 1, -1.0}, {kRampFadePlusZ, 12, 2, 1.0},   {kRampFadeMinusZ, 15, 2, -1.0},
};

int32_t FadeConstantsOf(int32_t flags, const RampOffPair* pairs, FadeConstants (&out)[6]) {
    int32_t n = 0;
    for (const FaceFade& fade : kFaceFades) {
        // Enabled fades are packed without gaps: with only +y and -z set, out[0] uses pair 11,
        // out[1] uses pair 15, and 2 is returned.
        if (!(flags & fade.fBit)) continue;
        const RampOffPair& pair = pairs[fade.fPair];
        FadeConstants& c = out[n++];
        c.fHalf = static_cast<float>(fade.fSign * 0.5);
        // Distances from the face become distances from the centre: a = 0, b = 0.25 gives outer 1,
        // inner 0.75 and width 0.25, hence 0.0625, 68 and 2.25 below.
        c.fInner = 1.0f - pair.b;
        c.fOuter = 1.0f - pair.a;
        const float w = c.fOuter - c.fInner;
        c.fWidthSquared = w * w;
        c.fSeventeenOverWidth = 17.0f / w;
        c.fNineWidths = w * 9.0f;
        c.fAxis = fade.fAxis;
    }
    return n;
}

void ApplyFades(const TVector3 (&p)[kFadeBatch], int32_t count, const FadeConstants* fades,
                int32_t fadeCount, const bool (&kept)[kFadeBatch], float (&R)[kFadeBatch]) {
#if defined(GAS_RAMP_AVX2)
    // Checked at run time, because a build that contains the AVX2 code can still start on a
    // processor without it.
    if (HasNoiseAvx2()) {
        ApplyFadesAvx2(p, count, fades, fadeCount, kept, R);
        return;
    }
#endif
    ApplyFadeLanes<4>(p, count, fades, fadeCount, kept, R);
}

void BoxFades(const TVector3 (&p)[kFadeBatch], int32_t count, const FadeConstants* fades,
              int32_t fadeCount, float (&R)[kFadeBatch]) {
#if defined(GAS_RAMP_AVX2)
    if (HasNoiseAvx2()) {
        BoxFadesAvx2(p, count, fades, fadeCount, R);
        return;
    }
#endif
    BoxFadeLanes<4>(p, count, fades, fadeCount, R);
}
