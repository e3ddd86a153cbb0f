// Rising smoke: a column widening from the bottom face to the top, its noise
// stretched upwards and spread near the bottom, stirred by stacks of swirls that
// move up through the column as the noise offset along z is animated.
#pragma once

#include "gas/GasBase.h"

// Swirls per group at most: keeps the list's memory and the per-sample work
// finite for extreme noise-scale ratios (ordinary scales give a handful).
inline constexpr int32_t kMaxSwirlsPerGroup = 4096;

class RisingSmoke final : public GasBase {
public:
    RisingSmoke();
    uint32_t Release() override { return ReleaseAs(this); }

    void CustomPreProcess() override;
    float GetLocalDensity(const TVector3& p, GasRayState& ray) override {
        return TwoStepDensity(*this, p, ray);
    }
    // The density around its gas value (DensitySample); q is p through the modifiers.
    void BeginDensity(const TVector3& p, const TVector3& q, DensitySample& sample,
                      GasRayState& ray);
    float EndDensity(const DensitySample& sample, float gas) const;
    int32_t GetParamsBufferSize() const override { return 576; }

    // Spreads a noise point near the bottom (height 0 … 1); returns the factor used.
    float Expand(TVector3& p, float height) const;

    // Persisted, directly behind the common block.
    float fBaseWidth = 0.2f;    // squared column radius at the bottom face (1 at the top)
    float fEdgeSoftness = 0.5f; // outer share of the squared radius that fades out

    float fHalfHeight = 0.0f; // half the cube's height in noise space

private:
    // Appends one group of swirls turning about one horizontal axis.
    void AddSwirlGroup(float radius, int32_t evenKind, int32_t oddKind);
};
