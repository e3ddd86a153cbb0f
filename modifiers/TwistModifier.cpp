/*
 * Rotates the side coordinates by an angle proportional to the range fraction, then enlarges them
 * by a constant; the main-axis coordinate passes through unchanged.
 */
#include "modifiers/TwistModifier.h"

#include <cmath>

void TwistModifier::PreProcess() {
    fNeedsPreProcess = false;
    fAxes.Set(fData.fAxis);
    fRange.SetFractions(fData.fFrom, fData.fTo);
    fInvRange = fRange.InverseLength();
    // √2, the distance from the centre to a corner of the square with half-side 1.
    fCrossScale = 1.4142135f;
}

void TwistModifier::DeformPoint(const TVector3& in, TVector3& out) {
    if (fNeedsPreProcess) PreProcess();
    const TVector3 p = in; // out may be in itself
    out = p;
    const float u = RangeFraction(p[fAxes.fMainAxis], fRange.fLow, fInvRange);
    const float theta = u * fData.fAngle;
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    const float a = p[fAxes.fSideAxis1];
    const float b = p[fAxes.fSideAxis2];
    // At u = 0.5 and fAngle π, (a, b) becomes about (−b, a)·√2.
    out[fAxes.fSideAxis1] = (c * a - s * b) * fCrossScale;
    out[fAxes.fSideAxis2] = (s * a + c * b) * fCrossScale;
}
