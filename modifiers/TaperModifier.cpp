#include "modifiers/TaperModifier.h"

void TaperModifier::DeformPoint(const TVector3& in, TVector3& out) {
    if (fNeedsPreProcess) {
        fNeedsPreProcess = false;
        SetAxes(fData.fAxis, fMainAxis, fSideAxis1, fSideAxis2);
        fLow = 2.0f * fData.fFrom - 1.0f;
        fHigh = 2.0f * fData.fTo - 1.0f;
    }
    const TVector3 p = in; // out may be in itself
    out = p;
    const float h = fData.fInvert ? -p[fMainAxis] : p[fMainAxis];
    const float w = SmoothStep(h, fLow, fHigh);
    const float s = w * fData.fAmount + (1.0f - fData.fAmount);
    if (fData.fAffectSide1) SafeDivide(out[fSideAxis1], s);
    if (fData.fAffectSide2) SafeDivide(out[fSideAxis2], s);
}
