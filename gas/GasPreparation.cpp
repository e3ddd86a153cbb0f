// Render preparation: everything GasBase derives from its parameter block before
// it can be sampled, rebuilt lazily inside the rendering entry.
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/BasicVolumeModifier.h"
#include "common/GasClassIDs.h"
#include "common/GasDensity.h"
#include "common/GasHost.h"
#include "frame/QXMath.h"
#include "gas/GasBase.h"

namespace {

// 100 / percent, or 0 for a scale too small to divide by.
inline float ScaleFactor(float percent) {
    return std::fabs(percent) > kNegligible
               ? static_cast<float>(100.0 / static_cast<double>(percent))
               : 0.0f;
}

// The largest bias kept: 1 − 2^-14, as far below 1 as the smallest is above 0.
constexpr float kBiasCeiling = 0.99993896484375f;

inline float Product(double a, double b) {
    return static_cast<float>(a * b);
}

} // namespace

void GasBase::PreProcess() {
    fNeedsPreProcess = false;

    fNoise.fMaxFrequency =
        TruncToInt32(2.0f * static_cast<float>(std::pow(2.0, static_cast<double>(fData.fDetail))));
    Prepare3DTransform();

    // Keep the bias curve's exponent positive and finite.
    if (fData.fBias > kNegligible)
        fData.fBias = std::min(fData.fBias, kBiasCeiling);
    else
        fData.fBias = kNegligible;

    // Tables that were not sized at construction get another chance here.
    if (!fTablesComplete)
        fTablesComplete = fGainTable.SetElemCount(kGainBiasTableSize) &&
                          fBiasTable.SetElemCount(kGainBiasTableSize) &&
                          fShapingTable.SetElemCount(kGainBiasTableSize);
    if (fTablesComplete) {
        for (int32_t i = 0; i < kGainBiasTableSize; ++i) {
            const float t = static_cast<float>(i) * kGainBiasTableStep;
            fGainTable[i] = Gain(fData.fGain, t);
            fBiasTable[i] = Bias(fData.fBias, t);
        }
        for (int32_t i = 0; i < kGainBiasTableSize; ++i) {
            // A gain curve outside [0, 1] (fGain above 1 fills the table with NaN,
            // below 0 with infinities) is clamped, NaN to 0, so it never indexes
            // past the bias table.
            const float g = ClampUnit(fGainTable[i]);
            fShapingTable[i] = fBiasTable[static_cast<uint32_t>(g * kGainBiasLastIndex)];
        }
    }
    fDensityFadeCount =
        FadeConstantsOf(fData.fDensityRampFlags, fData.fDensityRampFactors.fPairs, fDensityFades);

    fAbsorption = fData.fTransparency > kNegligible ? 1.0f / fData.fTransparency : 0.0f;

    // Quadratic Lagrange weights through 0 (density), 0.5 (product) and 1 (ramp).
    const float t = fData.fColorBlend;
    fColorByDensityWeight = (2.0f * t - 3.0f) * t + 1.0f;
    fColorByRampWeight = (2.0f * t - 1.0f) * t;
    fColorByProductWeight = t * (4.0f - 4.0f * t);

    fDensityFactor = 2.0f * fData.fDensity;
    // A finite density above half the float range doubles to infinity; the largest
    // finite factor keeps every product with an empty sample at 0.
    if (std::isinf(fDensityFactor) && std::isfinite(fData.fDensity))
        fDensityFactor = std::copysign(std::numeric_limits<float>::max(), fDensityFactor);

    GetMasterShader();
    CustomPreProcess();

    fShadingOn = fData.fShadingMode != kShadingNone;
    fShadowGridSize = static_cast<float>(
        std::min(TruncToInt32(static_cast<double>(fData.fQuality) * kShadowGridPerQuality),
                 kMaxShadowGridSize));
    // The lookup reads two grid points per axis: qualities below 0.04 (and negative
    // or NaN ones) still get the coarsest grid of 2 × 2 × 2 instead of no shadows.
    if (!(fShadowGridSize >= 2.0f)) fShadowGridSize = 2.0f;

    if (fShadingOn) {
        // Off until the grid is complete: recording the lights throws when the host
        // has no memory for them, and a later ray must not read a grid never built.
        fShadingOn = false;
        if (fData.fShadingMode == kShadingSceneLights) {
            FillInLightInfoArray(fLights);
        } else if (fData.fShadingMode == kShadingOneLight) {
            fLights.SetElemCount(0);
            LightInfo* light = fLights.AddElem();
            light->fEnabled = true;
            light->fPosition = TVector3(0.0f, 0.0f, 0.0f);
            fData.fLightDirection.Normalize(light->fDirection);
            light->fColor = TQXColorRGBA::kWhiteNoAlpha;
        } else {
            return;
        }
        InitSelfShadowTable();
        // A grid that could not be sized is never read: no self-shadowing then.
        fShadingOn = fGridComplete;
    }

    // The mesh that may shape the gas.
    if (fData.fShapeSource != 0) {
        fFacets.Initialize(nullptr);
        return;
    }
    I3DShScene* scene = nullptr;
    GetScene(&scene);
    if (!scene) return;
    TQXCountedPtr<I3DShTreeElement> element;
    scene->GetTreeElementByName(element.GetOutPtr(), fData.fMeshName);
    if (element) {
        TQXCountedPtr<I3DShInstance> instance;
        element->QueryInterface(IID_I3DShInstance, instance.GetOutVoid());
        if (instance && instance->GetInstanceKind() == 1) {
            fFacets.Initialize(instance.Get());
            fFacets.fSmoothing = fData.fMeshSmoothing;
            fFacets.ComputeSmoothingDistance();
        }
    }
    scene->Release();
}

void GasBase::Prepare3DTransform() {
    fNoiseTransform.fTranslation =
        TVector3(fData.fNoiseOffsetX, fData.fNoiseOffsetY, fData.fNoiseOffsetZ);

    TMatrix33 scale;
    scale.m[0][0] = ScaleFactor(fData.fNoiseScaleX);
    scale.m[1][1] = ScaleFactor(fData.fNoiseScaleY);
    scale.m[2][2] = ScaleFactor(fData.fNoiseScaleZ);

    // R = Rz(a)·Ry(b)·Rx(c): sines and cosines in single precision, products in double.
    const float a = fData.fNoiseRotationZ * kDegreesToRadiansFloat;
    const float b = fData.fNoiseRotationY * kDegreesToRadiansFloat;
    const float c = fData.fNoiseRotationX * kDegreesToRadiansFloat;
    const double sa = std::sin(a), ca = std::cos(a);
    const double sb = std::sin(b), cb = std::cos(b);
    const double sc = std::sin(c), cc = std::cos(c);
    TMatrix33 rotation;
    rotation.SetColumn(0, TVector3(Product(ca, cb), Product(sa, cb), static_cast<float>(-sb)));
    rotation.SetColumn(1, TVector3(static_cast<float>(sc * (ca * sb) - sa * cc),
                                   static_cast<float>(sc * (sa * sb) + ca * cc), Product(cb, sc)));
    rotation.SetColumn(2, TVector3(static_cast<float>((ca * sb) * cc + sa * sc),
                                   static_cast<float>((sa * sb) * cc - ca * sc), Product(cb, cc)));

    fNoiseTransform.fRotationAndScale = scale * rotation;
    fNoiseTransform.fRotationAndScale *= ScaleFactor(fData.fNoiseScale);
    fNoiseTransform.GetInverse(fInverseNoiseTransform);
}

void GasBase::InitModifiers() {
    fNeedsModifierInit = false;
    fModifiers.SetElemCount(0);
    for (uint32_t i = 0; i < fData.fModifierList.GetElemCount(); ++i) {
        IShParameterComponent* component = fData.fModifierList[i];
        if (!component) continue;
        void* answer = nullptr;
        if (component->QueryInterface(CLSID_VolumeModifier, &answer) == QX_S_OK && answer) {
            BasicVolumeModifier* modifier = static_cast<BasicVolumeModifier*>(answer);
            fModifiers.AddElem(modifier);
            modifier->Release();
        }
    }
}

float GasBase::GetStepLength() const {
    // Quality 1.0 gives 100 steps across the cube's edge; the default 0.2 gives 20.
    if (!(static_cast<double>(fData.fQuality) >= 0.01)) return 2.0f;
    double h = 2.0 / (static_cast<double>(fData.fQuality) * 100.0);
    if (h <= static_cast<double>(kNegligible)) h = kNegligible;
    if (h >= 2.0) h = 2.0;
    return static_cast<float>(h);
}
