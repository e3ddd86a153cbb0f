#include "gas/Smog.h"

#include "common/GasDensity.h"
#include "common/GasHost.h"

Smog::Smog() {
    fData.fDensitySource = 4;
    GetNoiseName(4, fData.fDensityShaderName);
}

float Smog::GetLocalDensity(const TVector3& p, GasRayState& ray) {
    TVector3 q = p;
    ApplyModifiers(q);
    const float m = RampOff(q, fData.fDensityRampFlags, fData.fDensityRampFactors, ray);
    if (m < kNegligible) return 0.0f;
    const TVector3 n = fNoiseTransform.fRotationAndScale * q - GetNoiseOffset();
    return GetGasValue(n, ray) * m;
}

QXCOMErr Smog::SimpleHandleEvent(int32_t message, IMFResponder* source, void* data) {
    static const int32_t kSchemes[6] = {8, 9, 10, 11, 12, 1};
    HandleSchemePopup(message, source, QXFourCC("SmoP"), kSchemes);
    return GasBase::SimpleHandleEvent(message, source, data);
}
