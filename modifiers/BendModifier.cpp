#include "modifiers/BendModifier.h"

#include <cmath>

void BendModifier::PreProcess() {
    fNeedsPreProcess = false;
    fAxes.Set(fData.fAxis);
    fRange.SetFractions(fData.fFrom, fData.fTo);
    fInvRange = fRange.InverseLength();
    fBendFactor = 2.0f;
}

void BendModifier::DeformPoint(const TVector3& in, TVector3& out) {
    if (fNeedsPreProcess) PreProcess();
    const TVector3 p = in; // out may be in itself
    out = p;

    const double angle = fData.fAngle;
    const double length = static_cast<double>(fBendFactor) / static_cast<double>(fInvRange);
    if (angle == 0.0 || !std::isfinite(angle) || !std::isfinite(length)) return;

    // Work in the canonical bend (range upwards from the anchor, positive
    // angle): a reversed range mirrors both in-plane axes, a negative angle
    // mirrors side axis 1, and the bend commutes with those mirrors.
    const double anchor = static_cast<double>(fRange.fLow) * fBendFactor - 1.0; // cube space
    const double mirrorMain = length < 0.0 ? -1.0 : 1.0;
    const double mirrorSide = (length < 0.0) != (angle < 0.0) ? -1.0 : 1.0;
    const double totalAngle = std::fabs(angle);
    const double radius = std::fabs(length) / totalAngle; // of the arc the axis becomes
    const double y = mirrorMain * (static_cast<double>(p[fAxes.fMainAxis]) - anchor);
    const double z = mirrorSide * static_cast<double>(p[fAxes.fSideAxis1]);

    // The point's angle about the centre of the arc (0, radius), measured from
    // the anchor, clamped to the turned range: 0 below, totalAngle beyond.
    double theta = std::atan2(y, radius - z);
    if (!(theta > 0.0))
        theta = 0.0;
    else if (theta > totalAngle)
        theta = totalAngle;

    // Turn the point back about the centre by theta and unroll the arc up to
    // theta, of length theta·radius. The offsets radius·(θ − sin θ) and
    // radius·(1 − cos θ) are written through that length, since the radius is
    // unbounded for small angles; the half angle gives sine and cosine at once.
    const double arc = theta * radius;
    const double sh = std::sin(0.5 * theta);
    const double ch = std::cos(0.5 * theta);
    const double s = 2.0 * sh * ch;       // sin θ
    const double c = 1.0 - 2.0 * sh * sh; // cos θ
    double lagY, lagZ;
    if (theta > 1e-8) {
        lagY = arc * (1.0 - s / theta);
        lagZ = arc * 2.0 * sh * sh / theta;
    } else {
        lagY = arc * theta * theta / 6.0;
        lagZ = arc * theta * 0.5;
    }
    const double restY = lagY + c * y + s * z;
    const double restZ = lagZ - s * y + c * z;

    out[fAxes.fMainAxis] = static_cast<float>(anchor + mirrorMain * restY);
    out[fAxes.fSideAxis1] = static_cast<float>(mirrorSide * restZ);
}
