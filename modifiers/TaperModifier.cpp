/*
 * Divides the chosen side coordinates by a factor that a smooth step along the main axis raises or
 * lowers to 1.
 */
#include "modifiers/TaperModifier.h"

void TaperModifier::DeformPoint(const TVector3& in, TVector3& out) {
    if (fNeedsPreProcess) {
        fNeedsPreProcess = false;
        fAxes.Set(fData.fAxis);
        fRange.SetCubeSpace(fData.fFrom, fData.fTo);
    }
    const TVector3 p = in; // out may be in itself
    out = p;
    // Inverting negates the coordinate, not the range: a range of 0 to 1 then acts on −1 to 0.
    const float h = fData.fInvert ? -p[fAxes.fMainAxis] : p[fAxes.fMainAxis];
    const float w = SmoothStep(h, fRange.fLow, fRange.fHigh);
    const float s = w * fData.fAmount + (1.0f - fData.fAmount);
    if (fData.fAffectSide1) SafeDivide(out[fAxes.fSideAxis1], s);
    if (fData.fAffectSide2) SafeDivide(out[fAxes.fSideAxis2], s);
}
