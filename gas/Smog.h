// The plainest gas: the gas noise shaped only by the ramp-off.
#pragma once

#include "gas/GasBase.h"

class Smog final : public GasBase {
public:
    Smog();
    uint32_t Release() override { return ReleaseAs(this); }

    float GetLocalDensity(const TVector3& p, GasRayState& ray) override {
        return TwoStepDensity(*this, p, ray);
    }
    // The densities and ramp-off values of a batch (the march's DensityBatch): the
    // ramp-offs together, then the gas values of the samples that have any.
    static void Densities(GasBase& gas, const TVector3 (&p)[kDensityBatch], int32_t count,
                          float (&rho)[kDensityBatch], float (&ramp)[kDensityBatch],
                          GasRayState& ray);
    // The density around its gas value (DensitySample), one sample at a time; q is p
    // through the modifiers.
    void BeginDensity(const TVector3& p, const TVector3& q, DensitySample& sample,
                      GasRayState& ray);
    float EndDensity(const DensitySample& sample, float gas) const;
    QXCOMErr SimpleHandleEvent(int32_t message, IMFResponder* source, void* data) override;
    int32_t GetParamsBufferSize() const override { return 568; }
};
