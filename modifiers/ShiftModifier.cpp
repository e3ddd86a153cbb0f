/*
 * Offsets both side coordinates in proportion to the position along the main axis, then enlarges
 * them, using values PreProcess derives from the block.
 */
#include "modifiers/ShiftModifier.h"

void ShiftModifier::PreProcess() {
    fNeedsPreProcess = false;
    fAxes.Set(fData.fAxis);
    fRange.SetFractions(fData.fFrom, fData.fTo);
    fInvRange = fRange.InverseLength();
    fCrossScale1 = fData.fShift1 + 1.0f;
    fCrossScale2 = 1.0f + fData.fShift2;
}

void ShiftModifier::DeformPoint(const TVector3& in, TVector3& out) {
    if (fNeedsPreProcess) PreProcess();
    const TVector3 p = in; // out may be in itself
    out = p;
    const float d = RangeFraction(p[fAxes.fMainAxis], fRange.fLow, fInvRange) - 0.5f;
    // With fShift1 = 1 and d = 0.5, side coordinates −1 to 0 map to −1 to 1, so the section fills
    // half the width.
    out[fAxes.fSideAxis1] = (p[fAxes.fSideAxis1] + d * fData.fShift1) * fCrossScale1;
    out[fAxes.fSideAxis2] = (p[fAxes.fSideAxis2] + d * fData.fShift2) * fCrossScale2;
}
