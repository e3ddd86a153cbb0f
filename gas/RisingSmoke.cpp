#include "gas/RisingSmoke.h"

#include <cmath>

#include "common/GasDensity.h"
#include "common/GasHost.h"

RisingSmoke::RisingSmoke() {
    fDensityBatch = &TwoStepDensities<RisingSmoke>;
    fData.fDensitySource = kDensitySourceTurbulence;
    GetNoiseName(kDensitySourceTurbulence, fData.fDensityShaderName);
    SetDensityPreset(kDensityPresetFadePlusZ);
}

void RisingSmoke::AddSwirlGroup(float radius, int32_t evenKind, int32_t oddKind) {
    // One period of the group spans the column plus one swirl diameter; the swirls
    // are spaced along it and wrap around as the offset moves them up.
    const float period = 2.0f * radius + 2.0f * fHalfHeight;
    const float spacing = 1.75f * radius;
    // Zero noise scales make the sizes infinite and the count undefined: such a
    // group is left empty, as is one the host has no memory for.
    int32_t count = TruncToInt32(period / spacing);
    if (count <= 0) return;
    // The count grows with the ratio of the horizontal to the vertical noise scale,
    // and every density sample visits every swirl. Beyond the bound the swirls are
    // far smaller than the column; the group keeps its lowest kMaxSwirlsPerGroup.
    if (count > kMaxSwirlsPerGroup) count = kMaxSwirlsPerGroup;
    const uint32_t first = fSwirls.GetElemCount();
    if (!fSwirls.SetElemCount(first + static_cast<uint32_t>(count))) return;
    for (int32_t i = 0; i < count; ++i) {
        Swirl& swirl = fSwirls[first + static_cast<uint32_t>(i)];
        const float z = static_cast<float>(i) * spacing + fData.fNoiseOffsetZ;
        swirl.fCenter =
            TVector3(0.0f, 0.0f, z - static_cast<float>(TruncToInt32(z / period)) * period);
        swirl.fKind = i % 2 == 0 ? evenKind : oddKind;
        swirl.InitIndexes();
        swirl.fRadius = radius;
        swirl.InitConst();
    }
}

void RisingSmoke::CustomPreProcess() {
    const float S0 = 100.0f * (100.0f / fData.fNoiseScale);
    fHalfHeight = S0 / fData.fNoiseScaleZ;
    // First group turns about the x axis, the second about the y axis.
    fSwirls.SetElemCount(0);
    AddSwirlGroup(S0 / fData.fNoiseScaleX, 3, 0);
    AddSwirlGroup(S0 / fData.fNoiseScaleY, 1, 4);
}

float RisingSmoke::Expand(TVector3& p, float height) const {
    const float s = std::sqrt(1.0f / (fBaseWidth + (1.0f - fBaseWidth) * height));
    p = p * s;
    return s;
}

void RisingSmoke::BeginDensity(const TVector3&, const TVector3& q, DensitySample& sample,
                               GasRayState& ray) {
    TVector3 n = fNoiseTransform.fRotationAndScale * q;
    const float H = fHalfHeight;

    // Remap the height so that the noise stretches upwards, then spread it near the bottom.
    const float a = H + n.z;
    const float k = a / (2.0f * H);
    n.z = a * k;
    const float e = Expand(n, k);

    // Swirls grow from nothing at the bottom to full strength at the top.
    const float strength = static_cast<float>(static_cast<double>(q.z) * 0.5 + 0.5);
    for (uint32_t i = fSwirls.GetElemCount(); i-- > 0;)
        fSwirls[i].SwirlPoint(n, strength);

    // The ramp-off at the point with remap and spread undone. On the bottom face in
    // noise space (k = 0) the undo would divide by zero; its limit there is the
    // face itself, at height −H.
    const float inv = 1.0f / e;
    const TVector3 undone(n.x * inv, n.y * inv, k != 0.0f ? (n.z * inv) / k - H : -H);
    float m = RampOff(fInverseNoiseTransform.fRotationAndScale * undone, fData.fDensityRampFlags,
                      fData.fDensityRampFactors, ray);
    if (m < kNegligible) return;

    // The column's profile on the modified point: squared radius from fBaseWidth at
    // the bottom to 1 at the top, with a smooth outer edge.
    const float h = static_cast<float>(static_cast<double>(q.z) * 0.5 + 0.5);
    const float R2 = h * h * (1.0f - fBaseWidth) + fBaseWidth;
    const float d2 = q.x * q.x + q.y * q.y;
    if (!(R2 >= d2)) return;
    const float inner = (1.0f - fEdgeSoftness) * R2;
    if (d2 > inner) {
        float s = 1.0f;
        if (d2 < R2) {
            const float x = (d2 - inner) / (R2 - inner);
            s = x * x * (x * -2.0f + 3.0f);
        }
        m = m * (1.0f - s);
    }

    sample.fNoisePoint = n - GetNoiseOffset();
    sample.fWeight = m;
    sample.fNeedsGas = true;
}

float RisingSmoke::EndDensity(const DensitySample& sample, float gas) const {
    return gas * sample.fWeight;
}
