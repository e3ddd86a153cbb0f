// Built with AVX2 code generation (and only the arithmetic the one-sample fades
// do: multiply-adds are never fused, see the top-level build flags). Nothing here
// may run before HasNoiseAvx2 said yes.
#include "gas/RampFades.h"

#if defined(GAS_RAMP_AVX2)

#include "gas/RampLanes.h"

void ApplyFadesAvx2(const TVector3 (&p)[kFadeBatch], int32_t count, const FadeConstants* fades,
                    int32_t fadeCount, const bool (&kept)[kFadeBatch], float (&R)[kFadeBatch]) {
    ApplyFadeLanes<8>(p, count, fades, fadeCount, kept, R);
}

void BoxFadesAvx2(const TVector3 (&p)[kFadeBatch], int32_t count, const FadeConstants* fades,
                  int32_t fadeCount, float (&R)[kFadeBatch]) {
    BoxFadeLanes<8>(p, count, fades, fadeCount, R);
}

#else

// Without the AVX2 build the dispatcher never calls this.
void ApplyFadesAvx2(const TVector3 (&)[kFadeBatch], int32_t, const FadeConstants*, int32_t,
                    const bool (&)[kFadeBatch], float (&)[kFadeBatch]) {}
void BoxFadesAvx2(const TVector3 (&)[kFadeBatch], int32_t, const FadeConstants*, int32_t,
                  float (&)[kFadeBatch]) {}

#endif
