#include "modifiers/TwistModifier.h"

#include <cmath>

void TwistModifier::PreProcess() {
    fNeedsPreProcess = false;
    SetAxes(fData.fAxis, fMainAxis, fSideAxis1, fSideAxis2);
    fLow = fData.fFrom;
    fHigh = fData.fTo;
    fInvRange = 1.0f / (fHigh - fLow);
    fCrossScale = 1.4142135f;
}

void TwistModifier::DeformPoint(const TVector3& in, TVector3& out) {
    if (fNeedsPreProcess) PreProcess();
    const TVector3 p = in; // out may be in itself
    out = p;
    const float u = RangeFraction(p[fMainAxis], fLow, fInvRange);
    const float theta = u * fData.fAngle;
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    const float a = p[fSideAxis1];
    const float b = p[fSideAxis2];
    out[fSideAxis1] = (c * a - s * b) * fCrossScale;
    out[fSideAxis2] = (s * a + c * b) * fCrossScale;
}
