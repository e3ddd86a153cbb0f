// The eight-point sums on eight lanes of 256-bit vectors, built for processors
// with AVX2 and taken only where the running processor has it (HasNoiseAvx2).
// Internal to the noise: TNoiseBase's eight-point sums dispatch here.
#pragma once

#include "noise/TNoiseBase.h"

// Whether the eight-lane sums can run here (false when they were not built).
bool HasNoiseAvx2();

void TurbulenceAvx2(const TNoiseBase& noise, const TVector3 (&p)[8], float g, float w,
                    float (&out)[8]);
void SumAvx2(const TNoiseBase& noise, const TVector3 (&p)[8], float g, float w, float (&out)[8]);
void PlasmaAvx2(const TNoiseBase& noise, const TVector3 (&p)[8], const float* weights, float w,
                float (&out)[8]);
void SmoothAvx2(const TNoiseBase& noise, const TVector3 (&p)[8], float (&out)[8]);
void RidgedAvx2(const TNoiseBase& noise, const TVector3 (&p)[8], float w, float (&out)[8]);
