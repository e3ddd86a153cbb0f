#include "modifiers/ShiftModifier.h"

void ShiftModifier::PreProcess() {
    fNeedsPreProcess = false;
    SetAxes(fData.fAxis, fMainAxis, fSideAxis1, fSideAxis2);
    fLow = fData.fFrom;
    fHigh = fData.fTo;
    fInvRange = 1.0f / (fHigh - fLow);
    fCrossScale1 = fData.fShift1 + 1.0f;
    fCrossScale2 = 1.0f + fData.fShift2;
}

void ShiftModifier::DeformPoint(const TVector3& in, TVector3& out) {
    if (fNeedsPreProcess) PreProcess();
    const TVector3 p = in; // out may be in itself
    out = p;
    const float d = RangeFraction(p[fMainAxis], fLow, fInvRange) - 0.5f;
    out[fSideAxis1] = (p[fSideAxis1] + d * fData.fShift1) * fCrossScale1;
    out[fSideAxis2] = (p[fSideAxis2] + d * fData.fShift2) * fCrossScale2;
}
