/*
 * Moves a point along the main axis only, through a curve that PreProcess measures at both faces
 * of the volume so that DeformPoint can normalise by the difference.
 */
#include "modifiers/StretchModifier.h"

#include <cmath>

#include "common/GasDensity.h"

namespace {

constexpr float kMaxBiasBase = 0.99993896484375f; // 1 − 2^-14

} // namespace

float StretchModifier::Function(float t) const {
    const float w = SmoothStep(t, fRange.fLow, fRange.fHigh);
    // Keep the bias base inside (0, 1) so that the exponent stays finite and positive.
    float b = 1.0f - fData.fBias;
    // A NaN bias fails this comparison and ends up at kNegligible too.
    if (b > kNegligible)
        b = b < kMaxBiasBase ? b : kMaxBiasBase;
    else
        b = kNegligible;
    return t + fGrowth * Bias(b, w);
}

void StretchModifier::PreProcess() {
    fNeedsPreProcess = false;
    fAxes.Set(fData.fAxis);
    fRange.SetFractions(fData.fFrom, fData.fTo);
    fGrowth = std::exp(fData.fStrength) - 1.0f;
    // Function reads fRange and fGrowth, so both must be set before these two calls.
    fFunctionAt0 = Function(0.0f);
    fFunctionAt1 = Function(1.0f);
}

void StretchModifier::DeformPoint(const TVector3& in, TVector3& out) {
    if (fNeedsPreProcess) PreProcess();
    const TVector3 p = in; // out may be in itself
    out = p;
    const float t = static_cast<float>(static_cast<double>(p[fAxes.fMainAxis]) * 0.5 + 0.5);
    const float f = Function(t);
    // Faces t = 0 and t = 1 land exactly 2 apart, at −1 and 1 when fFunctionAt0 is 0.
    out[fAxes.fMainAxis] =
        2.0f * (fFunctionAt0 + (f - fFunctionAt0) / (fFunctionAt1 - fFunctionAt0)) - 1.0f;
}
