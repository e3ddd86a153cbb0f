// Clouds: a cluster of soft spheres, placed by a seeded noise of their own and
// blended with the gas noise in one of three modes.
#pragma once

#include "gas/GasBase.h"

// How the spheres and the gas noise blend (fCloudMode).
inline constexpr int32_t kCloudSpheresCarryGas = QXFourCC("Opt1");
inline constexpr int32_t kCloudLinearMix = QXFourCC("Opt2");
inline constexpr int32_t kCloudQuadraticBlend = QXFourCC("Opt3");

// One sphere of a cloud: a solid core and a soft shell around it (cube space).
struct Sphere {
    TVector3 fCenter;
    float fRadius = 0.0f; // radius of the solid core
    float fWidth = 0.0f;  // width of the soft shell
};

class Clouds final : public GasBase {
public:
    Clouds();
    uint32_t Release() override { return ReleaseAs(this); }

    void CustomPreProcess() override;
    float GetLocalDensity(const TVector3& p, GasRayState& ray) override {
        return TwoStepDensity(*this, p, ray);
    }
    // The density around its gas value (DensitySample); q is p through the modifiers.
    void BeginDensity(const TVector3& p, const TVector3& q, DensitySample& sample,
                      GasRayState& ray);
    float EndDensity(const DensitySample& sample, float gas) const;
    QXCOMErr SimpleHandleEvent(int32_t message, IMFResponder* source, void* data) override;
    int32_t GetParamsBufferSize() const override { return 592; }

    // Soft union of the spheres at a cube-space point, in [0, 1] for a strength of 1;
    // the second form with the sphere noise at q already taken (SphereNoise).
    float SpheresDensity(const TVector3& q);
    float SpheresDensity(const TVector3& q, float noise);
    float SphereNoise(const TVector3& q);
    float SpheresOf(const TVector3& q, const DensitySample& sample);
    // The sphere noise of a whole batch at once.
    void PrepareSamples(const TVector3 (&q)[kDensityBatch], int32_t count,
                        DensitySample (&samples)[kDensityBatch], const GasRayState& ray);

    // Persisted, directly behind the common block.
    int32_t fSphereCount = 1;
    int32_t fSphereSeed = 131313;
    int32_t fCloudMode = kCloudSpheresCarryGas; // or kCloudLinearMix, kCloudQuadraticBlend
    float fSoftness = 0.7f;                     // share of each sphere that is soft shell
    float fBlend = 0.5f;                        // weight between spheres and gas noise
    float fSphereStrength = 1.0f;               // multiplier of the spheres' partial density

    TNoiseBase fSphereNoise;
    TQXClassArray<Sphere> fSpheres;
    bool fNeedsSphereSeed = true;
    float fFalloffSquared = 0.0f;
    float fGasWeight = 0.0f;
    float fQuadGasWeight = 0.0f;
    float fQuadSphereWeight = 0.0f;
    float fQuadProductWeight = 0.0f;
    float fMixSphereWeight = 0.0f;
    float fMixGasWeight = 0.0f;
};
