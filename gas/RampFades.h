// The face fades of the ramp-off for a whole batch of samples at once: the
// constants of one fade, and the lane code built for the baseline and, where the
// processor has them, for eight-lane registers.
#pragma once

#include <cstdint>

#include "frame/QXGeometry.h"
#include "gas/GasBasePMap.h"

// Samples a batch holds (the march's batch).
inline constexpr int kFadeBatch = 8;

// The gas ends at its box (−1 … 1 on each axis), with one step of 2^-14 of tolerance.
inline constexpr float kBoxLimit = 1.00006103515625f;

// The face fades, in the order they apply (+x, −x, +y, −y, +z, −z): each one's
// flag bit, pair, and the axis and side of its face.
struct FaceFade {
    int32_t fBit;
    int fPair;
    int fAxis;
    double fSign;
};
extern const FaceFade kFaceFades[6];

// One face fade's constants: the face's side and axis, SolidWeight's limits and
// DensityBlender's divisor parts (the same products and quotient it forms).
// Plain data, filled field by field for each batch.
struct FadeConstants {
    float fHalf; // ± 0.5
    float fInner, fOuter;
    float fWidthSquared, fSeventeenOverWidth, fNineWidths;
    int32_t fAxis;
};

// The constants of the fades the flags switch on, in order; their number.
int32_t FadeConstantsOf(int32_t flags, const RampOffPair* pairs, FadeConstants (&out)[6]);

// R[i] times the weights of the fades at p[i], in order, for the samples kept[i]
// of the first count; the others are left as they are. Eight lanes at a time
// where the processor has them, else four.
void ApplyFades(const TVector3 (&p)[kFadeBatch], int32_t count, const FadeConstants* fades,
                int32_t fadeCount, const bool (&kept)[kFadeBatch], float (&R)[kFadeBatch]);
// The eight-lane form, built for AVX2: only where the processor has it.
void ApplyFadesAvx2(const TVector3 (&p)[kFadeBatch], int32_t count, const FadeConstants* fades,
                    int32_t fadeCount, const bool (&kept)[kFadeBatch], float (&R)[kFadeBatch]);

// The whole ramp-off of a cube-shaped gas without sphere or cylinder modes at the
// first count points: 0 outside the box, else 1 times the fades' weights in
// order (none: 1); 0 past count. Eight lanes at a time where the processor has
// them, else four.
void BoxFades(const TVector3 (&p)[kFadeBatch], int32_t count, const FadeConstants* fades,
              int32_t fadeCount, float (&R)[kFadeBatch]);
void BoxFadesAvx2(const TVector3 (&p)[kFadeBatch], int32_t count, const FadeConstants* fades,
                  int32_t fadeCount, float (&R)[kFadeBatch]);
