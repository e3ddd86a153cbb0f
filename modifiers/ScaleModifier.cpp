#include "modifiers/ScaleModifier.h"

#include <cmath>

namespace {

// A zero factor would give infinities and NaN (0/0 at the centre plane); treat
// it like a degenerate divisor instead. Negative factors stay valid: a mirror.
float DivideByFactor(float coordinate, float factor) {
    return std::fabs(factor) > BasicVolumeModifier::kNegligible ? coordinate / factor
                                                                : BasicVolumeModifier::kOutside;
}

} // namespace

void ScaleModifier::DeformPoint(const TVector3& in, TVector3& out) {
    if (fNeedsPreProcess) fNeedsPreProcess = false; // nothing is derived
    out = TVector3(DivideByFactor(in.x, fData.fScaleX), DivideByFactor(in.y, fData.fScaleY),
                   DivideByFactor(in.z, fData.fScaleZ));
}
