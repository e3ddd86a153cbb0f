/*
 * Computes a flame-shaped density in two steps around a gas noise lookup. BeginDensity applies the
 * ramp-off and picks the noise point, the base class fetches the gas value there, singly or in
 * batches, and EndDensity lowers that value with height and weights it. The sample carries the
 * ramp-off and height from the first step to the second.
 */
#include "gas/Fire.h"

#include <algorithm>
#include <cmath>

#include "common/GasDensity.h"
#include "common/GasHost.h"
#include "gas/GasPresets.h"

Fire::Fire() {
    fDensityBatch = &TwoStepDensities<Fire>;
    fData.fDensitySource = kDensitySourceRidged;
    GetNoiseName(kDensitySourceRidged, fData.fDensityShaderName);
    CopyGradientPreset(2, fData.fColorGradient);
    fData.fQuality = 0.4f;
    fData.fTransparency = 1.5f;
}

void Fire::BeginDensity(const TVector3& p, const TVector3& q, DensitySample& sample,
                        GasRayState& ray) {
    const TVector3 n = fNoiseTransform.fRotationAndScale * q;
    // The ramp-off is taken at the point carried back from noise space.
    const float m = RampOff(fInverseNoiseTransform.fRotationAndScale * n, fData.fDensityRampFlags,
                            fData.fDensityRampFactors, ray);
    // Returning here leaves fNeedsGas false and fDensity 0, so the sample counts as empty and
    // costs no noise lookup.
    if (m < kNegligible) return;

    // Height from the point before the modifiers: 0 at the bottom face, 2 at the top.
    const float height = 1.0f + p.z;
    const double H = static_cast<double>(height);
    // Squaring e gives exp(-0.2 * fFlameStretch * height). With a stretch of 1 the noise z is
    // multiplied by 1 at the bottom and by about 0.67 at height 2. The offset is subtracted
    // afterwards, so it is not scaled with height.
    const float e = std::exp(static_cast<float>(static_cast<double>(fFlameStretch) * -0.1 * H));
    const float stretch = e * e;
    const TVector3 offset = GetNoiseOffset();
    sample.fNoisePoint = TVector3(n.x - offset.x, n.y - offset.y, stretch * n.z - offset.z);
    sample.fWeight = m;
    sample.fExtra = height;
    sample.fNeedsGas = true;
}

float Fire::EndDensity(const DensitySample& sample, float gas) const {
    const double H = static_cast<double>(sample.fExtra);
    // A gas value of 0.8 stays 0.8 at the bottom, becomes 0.3 at height 1 and falls to -0.2 at the
    // top, which the clamp has to catch.
    float v = static_cast<float>(static_cast<double>(gas) - 0.5 * H);
    v = ClampUnit(v);
    return v * sample.fWeight;
}

QXCOMErr Fire::SimpleHandleEvent(int32_t message, IMFResponder* source, void* data) {
    // Entry i is the gradient preset for popup choice "Opt" plus i, so "Opt0" picks preset 2 and
    // "Opt5" preset 7.
    static const int32_t kSchemes[6] = {2, 3, 4, 5, 6, 7};
    HandleSchemePopup(message, source, QXFourCC("FirP"), kSchemes);
    return GasBase::SimpleHandleEvent(message, source, data);
}
