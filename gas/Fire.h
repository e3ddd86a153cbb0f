// Fire: gas noise stretched upwards more and more with height, fading linearly
// from full at the bottom face to nothing at the top.
#pragma once

#include "gas/GasBase.h"

class Fire final : public GasBase {
public:
    Fire();
    uint32_t Release() override { return ReleaseAs(this); }

    void CustomPreProcess() override {}
    float GetLocalDensity(const TVector3& p, GasRayState& ray) override {
        return TwoStepDensity(*this, p, ray);
    }
    // The density around its gas value (DensitySample); q is p through the modifiers.
    void BeginDensity(const TVector3& p, const TVector3& q, DensitySample& sample,
                      GasRayState& ray);
    float EndDensity(const DensitySample& sample, float gas) const;
    QXCOMErr SimpleHandleEvent(int32_t message, IMFResponder* source, void* data) override;
    int32_t GetParamsBufferSize() const override { return 572; }

    float fFlameStretch = 1.0f; // persisted: how fast the noise stretches with height
};
