#include "modifiers/BulgeModifier.h"

void BulgeModifier::PreProcess() {
    fNeedsPreProcess = false;
    SetAxes(fData.fAxis, fMainAxis, fSideAxis1, fSideAxis2);
    fLow = 2.0f * fData.fFrom - 1.0f;
    fHigh = 2.0f * fData.fTo - 1.0f;
    // The parabola through 0 at both ends and fAmount midway.
    const float d = fHigh - fLow;
    const float dd = d * d;
    fQuadA =
        static_cast<float>(-4.0 * static_cast<double>(fData.fAmount) / static_cast<double>(dd));
    fQuadB = fQuadA * -(fHigh + fLow);
    fQuadC = fHigh * fLow * fQuadA;
}

void BulgeModifier::DeformPoint(const TVector3& in, TVector3& out) {
    if (fNeedsPreProcess) PreProcess();
    const TVector3 p = in; // out may be in itself
    out = p;
    const float t = p[fMainAxis];
    const float q = (t * fQuadA + fQuadB) * t + fQuadC;
    const float s = fData.fAmount > 0.0f ? (1.0f - fData.fAmount) + q : q + 1.0f;
    if (fData.fAffectSide1) SafeDivide(out[fSideAxis1], s);
    if (fData.fAffectSide2) SafeDivide(out[fSideAxis2], s);
}
