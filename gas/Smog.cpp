#include "gas/Smog.h"

#include "common/GasDensity.h"
#include "common/GasHost.h"

Smog::Smog() {
    fDensityBatch = &TwoStepDensities<Smog>;
    fData.fDensitySource = kDensitySourceSum;
    GetNoiseName(kDensitySourceSum, fData.fDensityShaderName);
}

void Smog::PrepareSamples(const TVector3 (&q)[kDensityBatch], int32_t count,
                          DensitySample (&samples)[kDensityBatch], const GasRayState& ray) {
    PrepareDensityRampOffs(q, count, samples, ray);
}

void Smog::BeginDensity(const TVector3&, const TVector3& q, DensitySample& sample,
                        GasRayState& ray) {
    const float m = DensityRampOff(q, sample, ray);
    if (m < kNegligible) return;
    sample.fNoisePoint = fNoiseTransform.fRotationAndScale * q - GetNoiseOffset();
    sample.fWeight = m;
    sample.fNeedsGas = true;
}

float Smog::EndDensity(const DensitySample& sample, float gas) const {
    return gas * sample.fWeight;
}

QXCOMErr Smog::SimpleHandleEvent(int32_t message, IMFResponder* source, void* data) {
    static const int32_t kSchemes[6] = {8, 9, 10, 11, 12, 1};
    HandleSchemePopup(message, source, QXFourCC("SmoP"), kSchemes);
    return GasBase::SimpleHandleEvent(message, source, data);
}
