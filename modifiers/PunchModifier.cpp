/*
 * Divides the main-axis coordinate on one side of the centre plane by a factor that depends on the
 * distance from the axis, and leaves the other side as it is.
 */
#include "modifiers/PunchModifier.h"

void PunchModifier::DeformPoint(const TVector3& in, TVector3& out) {
    if (fNeedsPreProcess) {
        fNeedsPreProcess = false;
        fAxes.Set(fData.fAxis);
    }
    const TVector3 p = in; // out may be in itself
    out = p;
    const float h = fData.fInvert ? -p[fAxes.fMainAxis] : p[fAxes.fMainAxis];
    if (!(h > 0.0f)) return;

    // g runs from −1 on the axis towards 0 far from it.
    const float r = 1.0f / fData.fRadius;
    const float x = r * p[fAxes.fSideAxis1];
    const float y = r * p[fAxes.fSideAxis2];
    const float rho2 = x * x + y * y;
    // This equals −1/(rho2 + 1): −1 on the axis, −0.5 at distance fRadius.
    const float g =
        static_cast<float>(static_cast<double>((rho2 - 1.0f) / (rho2 + 1.0f) - 1.0f) * 0.5);
    const double amount = fData.fAmount;
    // fAmount 0.5 gives 0.5 on the axis and nears 1 far out; −0.5 gives 1 on the axis and nears
    // 0.5.
    const float s = fData.fAmount > 0.0f ? static_cast<float>(amount * g + 1.0)
                                         : static_cast<float>((amount + 1.0) + amount * g);
    SafeDivide(out[fAxes.fMainAxis], s);
}
