/*
 * Divides a point's side coordinates by a factor that follows a parabola along the main axis,
 * refreshing the coefficients first while fNeedsPreProcess is set.
 */
#include "modifiers/BulgeModifier.h"

void BulgeModifier::PreProcess() {
    fNeedsPreProcess = false;
    fAxes.Set(fData.fAxis);
    fRange.SetCubeSpace(fData.fFrom, fData.fTo);
    // The parabola through 0 at both ends and fAmount midway.
    const float d = fRange.fHigh - fRange.fLow;
    const float dd = d * d;
    fQuadA =
        static_cast<float>(-4.0 * static_cast<double>(fData.fAmount) / static_cast<double>(dd));
    // fQuadB and fQuadC come from expanding fQuadA·(t − fHigh)·(t − fLow).
    fQuadB = fQuadA * -(fRange.fHigh + fRange.fLow);
    fQuadC = fRange.fHigh * fRange.fLow * fQuadA;
}

void BulgeModifier::DeformPoint(const TVector3& in, TVector3& out) {
    if (fNeedsPreProcess) PreProcess();
    const TVector3 p = in; // out may be in itself
    out = p;
    const float t = p[fAxes.fMainAxis];
    const float q = (t * fQuadA + fQuadB) * t + fQuadC;
    // Over −1 to 1, fAmount 0.5 makes s 1 midway and 0.5 at the ends; −0.5 makes it 0.5 midway and
    // 1 at the ends.
    const float s = fData.fAmount > 0.0f ? (1.0f - fData.fAmount) + q : q + 1.0f;
    if (fData.fAffectSide1) SafeDivide(out[fAxes.fSideAxis1], s);
    if (fData.fAffectSide2) SafeDivide(out[fAxes.fSideAxis2], s);
}
