#include "gas/Smog.h"

#include "common/GasDensity.h"
#include "common/GasHost.h"

Smog::Smog() {
    fDensityBatch = &Densities;
    fData.fDensitySource = kDensitySourceSum;
    GetNoiseName(kDensitySourceSum, fData.fDensityShaderName);
}

void Smog::Densities(GasBase& gas, const TVector3 (&p)[kDensityBatch], int32_t count,
                     float (&rho)[kDensityBatch], float (&ramp)[kDensityBatch], GasRayState& ray) {
    // BeginDensity and EndDensity of every sample, without the sample records.
    Smog& smog = static_cast<Smog&>(gas);
    // The points through the modifiers; without any, the points themselves (a
    // copy would be read back wider than it was written, and wait for it).
    TVector3 deformed[kDensityBatch];
    const bool modified = smog.fModifiers.GetElemCount() > 0;
    if (modified) {
        for (int32_t i = 0; i < count; ++i)
            deformed[i] = p[i];
        smog.ApplyModifiers(deformed, count);
    }
    const TVector3(&q)[kDensityBatch] = modified ? deformed : p;
    smog.DensityRampOffs(q, count, ray, ramp);
    bool any = false;
    for (int32_t i = 0; i < count; ++i)
        any = any || !(ramp[i] < kNegligible);
    // Every lane's noise point, needed or not: the same arithmetic in lanes.
    TVector3 n[kDensityBatch];
    smog.NoisePoints(q, n);
    float values[kDensityBatch] = {};
    if (any) smog.GetGasValues(n, count, values);
    for (int32_t i = 0; i < count; ++i)
        rho[i] = ramp[i] < kNegligible ? 0.0f : values[i] * ramp[i];
}

void Smog::BeginDensity(const TVector3&, const TVector3& q, DensitySample& sample,
                        GasRayState& ray) {
    const float m = DensityRampOff(q, sample, ray);
    if (m < kNegligible) return;
    sample.fNoisePoint = NoisePoint(q);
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
