// Built with AVX2 code generation (and only the arithmetic the one-point sums do:
// multiply-adds are never fused, see the top-level build flags). Nothing here may
// run before HasNoiseAvx2 said yes; the shared kernels have internal linkage, so
// no copy built here can stand in for the baseline one elsewhere.
#include "noise/NoiseAvx2.h"

#if defined(GAS_NOISE_AVX2)

#include "noise/NoiseLanes.h"

void TurbulenceAvx2(const TNoiseBase& noise, const TVector3 (&p)[8], float g, float w,
                    float (&out)[8]) {
    SumLanes<8, true>(noise, p, g, w, out);
}

void SumAvx2(const TNoiseBase& noise, const TVector3 (&p)[8], float g, float w, float (&out)[8]) {
    SumLanes<8, false>(noise, p, g, w, out);
}

void PlasmaAvx2(const TNoiseBase& noise, const TVector3 (&p)[8], const float* weights, float w,
                float (&out)[8]) {
    PlasmaLanes<8>(noise, p, weights, w, out);
}

void RidgedAvx2(const TNoiseBase& noise, const TVector3 (&p)[8], float w, float (&out)[8]) {
    RidgedLanes<8>(noise, p, w, out);
}

void SmoothAvx2(const TNoiseBase& noise, const TVector3 (&p)[8], float (&out)[8]) {
    SmoothLanes<8>(noise, p, out);
}

#else

// Without the AVX2 build the dispatcher never calls these.
void TurbulenceAvx2(const TNoiseBase&, const TVector3 (&)[8], float, float, float (&)[8]) {}
void SumAvx2(const TNoiseBase&, const TVector3 (&)[8], float, float, float (&)[8]) {}
void PlasmaAvx2(const TNoiseBase&, const TVector3 (&)[8], const float*, float, float (&)[8]) {}
void RidgedAvx2(const TNoiseBase&, const TVector3 (&)[8], float, float (&)[8]) {}
void SmoothAvx2(const TNoiseBase&, const TVector3 (&)[8], float (&)[8]) {}

#endif
