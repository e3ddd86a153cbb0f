#include "modifiers/NoiseModifier.h"

#include <cmath>

#include "common/GasHost.h"
#include "frame/QXMath.h"
#include "frame/QXUtilities.h"
#include "host/Scene.h"

namespace {

constexpr int16_t kDefaultShaderNameItem = 8;

// 100/percent (double), or 0 for a size of negligible magnitude.
float PercentScale(float percent) {
    if (!(std::fabs(percent) > BasicVolumeModifier::kNegligible)) return 0.0f;
    return static_cast<float>(100.0 / static_cast<double>(percent));
}

} // namespace

NoiseModifier::NoiseModifier() {
    fDeformBatch = &DeformNoisePoints;
    fData.fSeed = QXRandom();
    // Item 8 of the gas string list names the default shader; the built-in
    // noise is on by default, so the name matters only once the user turns it off.
    GetGasString(kDefaultShaderNameItem, fData.fShaderName);
    fNoise.fSeed = fData.fSeed;
    fNoise.fReady = false;
    fNoise.InitGradientTab();
    InitShadingIn(fShadingIn);
}

NoiseModifier::~NoiseModifier() {
    // The block lives in the base and is destroyed after the members: free the
    // name first, then release the shader and then its master shader.
    fData.fShaderName.InitializeDynamic();
    fShader.Clear();
    fMasterShader.Clear();
}

void NoiseModifier::PreProcess() {
    fNeedsPreProcess = false;

    // The stored seed always decides the pattern.
    if (fNoise.fSeed != fData.fSeed) {
        fNoise.fSeed = fData.fSeed;
        fNoise.fReady = false;
        fNoise.InitGradientTab();
    }

    // The shader is looked up afresh on every recomputation. A name that no
    // longer names a master shader drops the previous shader too, so the
    // built-in noise takes over.
    if (fData.fUseBuiltInNoise == 0 && !fData.fShaderName.IsEmpty()) {
        fShader.Clear();
        fMasterShader.Clear();
        TQXCountedPtr<I3DShScene> scene;
        GetScene(scene.GetOutPtr());
        if (scene) scene->GetMasterShaderByName(fMasterShader.GetOutPtr(), fData.fShaderName);
        if (fMasterShader) fMasterShader->GetShader(fShader.GetOutPtr());
    } else {
        fShader.Clear();
        fMasterShader.Clear();
    }

    // Cube space to noise space: g·S·R·p + offset, with R = Rz(a0)·Ry(a1)·Rx(a2).
    fTransform.fTranslation = fData.fOffset;
    const float k[3] = {PercentScale(fData.fAxisSize.x), PercentScale(fData.fAxisSize.y),
                        PercentScale(fData.fAxisSize.z)};
    const float g = PercentScale(fData.fSize);

    const double c0 = std::cos(fData.fRotation.x * kDegreesToRadiansFloat);
    const double s0 = std::sin(fData.fRotation.x * kDegreesToRadiansFloat);
    const double c1 = std::cos(fData.fRotation.y * kDegreesToRadiansFloat);
    const double s1 = std::sin(fData.fRotation.y * kDegreesToRadiansFloat);
    const double c2 = std::cos(fData.fRotation.z * kDegreesToRadiansFloat);
    const double s2 = std::sin(fData.fRotation.z * kDegreesToRadiansFloat);
    const float r[3][3] = {
        {static_cast<float>(c0 * c1), static_cast<float>(s2 * c0 * s1 - s0 * c2),
         static_cast<float>(c0 * s1 * c2 + s0 * s2)},
        {static_cast<float>(s0 * c1), static_cast<float>(s2 * s0 * s1 + c0 * c2),
         static_cast<float>(s0 * s1 * c2 - c0 * s2)},
        {static_cast<float>(-s1), static_cast<float>(c1 * s2), static_cast<float>(c1 * c2)},
    };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            fTransform.fRotationAndScale.m[i][j] = k[i] * r[i][j] * g;
}

void NoiseModifier::DeformPoint(const TVector3& in, TVector3& out) {
    if (fNeedsPreProcess) PreProcess();
    const TVector3 p = in; // out may be in itself
    out = p;
    float v = 1.0f;
    if (fShader) {
        // The shader sees the untransformed point, in both of its positions. The
        // record is a copy on the stack: render threads deform points at the same time.
        ShadingIn record = fShadingIn;
        record.fPoint = p;
        record.fPointLoc = p;
        bool fullArea = false;
        fShader->GetValue(v, fullArea, record);
    } else {
        v = fNoise.GetValueSmooth(fTransform.TransformPoint(p));
    }
    out.x += fData.fAmplitude.x * v;
    out.y += fData.fAmplitude.y * v;
    out.z += fData.fAmplitude.z * v;
}

void NoiseModifier::DeformNoisePoints(BasicVolumeModifier& modifier, TVector3 (&points)[8],
                                      int32_t count) {
    NoiseModifier& self = static_cast<NoiseModifier&>(modifier);
    if (self.fNeedsPreProcess) self.PreProcess();
    if (self.fShader) {
        for (int32_t i = 0; i < count; ++i)
            self.DeformPoint(points[i], points[i]);
        return;
    }
    TVector3 n[8];
    for (int32_t i = 0; i < 8; ++i)
        n[i] = self.fTransform.TransformPoint(points[i < count ? i : 0]);
    float v[8];
    self.fNoise.GetValueSmooth8(n, v);
    const TVector3& amplitude = self.fData.fAmplitude;
    for (int32_t i = 0; i < count; ++i) {
        points[i].x += amplitude.x * v[i];
        points[i].y += amplitude.y * v[i];
        points[i].z += amplitude.z * v[i];
    }
}

QXCOMErr NoiseModifier::SimpleHandleEvent(int32_t, IMFResponder* source, void*) {
    if (!source || source->GetResponderID() != kNoiseSeedPartID) return QX_S_OK;
    const int32_t seed = QXRandom();
    fData.fSeed = seed;
    fNoise.fSeed = seed;
    fNoise.fReady = false;
    fNoise.InitGradientTab();
    return QX_S_FALSE; // 1: handled
}
