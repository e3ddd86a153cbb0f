// The ray march: fixed steps through the unit cube with exponential absorption,
// a jittered first step, early termination, and compositing over the colour that
// arrives from behind.
#include <algorithm>
#include <cmath>

#include "gas/GasBase.h"
#include "common/GasDensity.h"

QXCOMErr GasBase::TraceRay(const Ray3D&, const Ray3D& localRay, const double& tIn,
                           const double& tOut, TQXColorRGBA& color, TColorRGBLinearEffect* effect,
                           I3DExRaytracer*, I3DShInstance*, uint32_t, uint8_t, uint8_t,
                           uint8_t flag3) {
    const TVector3& O = localRay.fOrigin;
    const TVector3& V = localRay.fDirection;
    const float tin = static_cast<float>(tIn);
    const float tout = static_cast<float>(tOut);
    const TVector3 in(O.x + V.x * tin, O.y + V.y * tin, O.z + V.z * tin);
    const TVector3 out(O.x + V.x * tout, O.y + V.y * tout, O.z + V.z * tout);
    return GetVolumeAttenuation(in, out, color, effect, 1, flag3);
}

QXCOMErr GasBase::GetVolumeAttenuation(const TVector3& from, const TVector3& to,
                                       TQXColorRGBA& color, TColorRGBLinearEffect*, uint8_t,
                                       uint8_t) {
    // One ray at a time per primitive: the lazy preparation and all per-ray scratch
    // state (shading record, last ramp value, mesh crossings) rely on it.
    TQXCSGuard lock(fLock);

    if (fNeedsModifierInit) InitModifiers();
    if (fNeedsNoiseInit) {
        fNeedsNoiseInit = false;
        fNoise.fSeed = TruncToInt32(fData.fSeed);
        fNoise.fReady = false;
        fNoise.InitGradientTab();
    }
    if (fNeedsPreProcess) PreProcess();
    CheckShadowTable();
    GetMasterShader();

    // The segment in cube space.
    fPrimitiveSize.Init(fData.fSize);
    const float e = fPrimitiveSize.fInvExtent;
    const float k = e + e;
    const TVector3 P0(k * from.x, k * from.y, k * from.z);
    const TVector3 D(k * to.x - P0.x, k * to.y - P0.y, k * to.z - P0.z);
    TVector3 U;
    const float L = D.Normalize(U);

    const float h = GetStepLength();
    TQXColorRGBA acc = TQXColorRGBA::kBlackNoAlpha;
    float opacity = 0.0f;
    float depth = 0.0f;

    if (fData.fShapeSource == 0) fFacets.RecordHits(P0, U);

    float n = L / h;
    TVector3 X = P0;

    // A jittered first step of noise-varying length breaks up banding.
    if (fData.fJitter > 0.0f) {
        const float j = fNoise.GetValueLinear(X * 1000.0f);
        float f = (j * fData.fJitter + 1.0f) * h;
        if (f < 0.0f) f = 0.0f;
        // Compared with the step count, not the length.
        if (!(f < n)) f = n;
        const float g = static_cast<float>(static_cast<double>(f) * 0.5);
        X = X + U * g;
        IncrementColorAndOpacity(X, f, opacity, depth, acc);
        X = X + U * g;
        n = (L - f) / h;
    }

    const TVector3 S = U * h;
    X = X + S * 0.5f;
    const int32_t m = TruncToInt32(n);
    for (int32_t i = 0; i < m; ++i) {
        IncrementColorAndOpacity(X, h, opacity, depth, acc);
        if (static_cast<double>(opacity) >= 0.99) {
            color = TQXColorRGBA(acc.R, acc.G, acc.B, 1.0f);
            return QX_S_OK;
        }
        X = i + 1 < m ? X + S : X + S * 0.5f;
    }

    const float r = n - static_cast<float>(m);
    if (r > kNegligible) {
        const float d = static_cast<float>(static_cast<double>(h) * 0.5 * static_cast<double>(r));
        X = X + U * d;
        IncrementColorAndOpacity(X, d + d, opacity, depth, acc);
    }

    if (opacity < 1.0f) {
        const float w = 1.0f - opacity;
        acc.R = acc.R + w * color.R;
        acc.G = acc.G + w * color.G;
        acc.B = acc.B + w * color.B;
        acc.A = acc.A + w * color.A;
    } else {
        acc.A = 1.0f;
    }
    color = acc;
    return QX_S_OK;
}

void GasBase::IncrementColorAndOpacity(const TVector3& x, float length, float& opacity,
                                       float& depth, TQXColorRGBA& acc) {
    const float rho = GetLocalDensity(x);
    // Without a colour shader the sample colour stays black, like every local colour here.
    TQXColorRGBA col = TQXColorRGBA::kBlackNoAlpha;
    GetGasColor(col, rho, x);

    const float a = (length * fDensityFactor) * rho;
    if (!(a > kNegligible)) return;
    depth = depth + a;
    const float exponent = depth * -fAbsorption;
    opacity = static_cast<float>(1.0 - std::exp(static_cast<double>(exponent)));

    const float w = (1.0f - opacity) * a;
    acc.A = acc.A + w;
    if (!fShadingOn) {
        acc.R = acc.R + w * col.R;
        acc.G = acc.G + w * col.G;
        acc.B = acc.B + w * col.B;
        return;
    }

    // The light from the grid, pulled towards full where shading is weak; the
    // shadowed share takes the shadow gradient's colour.
    const float I = InterpolateIntensity(x);
    float s = (rho - 1.0f) * fData.fShadingDensityInfluence + 1.0f;
    s = s > 0.0f ? std::min(s, 1.0f) : 0.0f;
    const float lit = (I - 1.0f) * (s * fData.fShadingAmount) + 1.0f;
    const float shadow = 1.0f - lit;
    TQXColorRGBA sh = TQXColorRGBA::kBlackNoAlpha;
    fData.fShadowGradient.GetColor(shadow, sh);
    acc.R = acc.R + ((lit * w) * col.R + (w * shadow) * sh.R);
    acc.G = acc.G + ((lit * w) * col.G + (w * shadow) * sh.G);
    acc.B = acc.B + ((lit * w) * col.B + (w * shadow) * sh.B);
}

void GasBase::GetGasColor(TQXColorRGBA& out, float density, const TVector3&) {
    if (fData.fColorSource != 0) {
        float t = density * fColorByDensityWeight + fLastRamp * fColorByRampWeight +
                  density * fLastRamp * fColorByProductWeight;
        t = t > 0.0f ? std::min(t, 1.0f) : 0.0f;
        fData.fColorGradient.GetColor(t, out);
        return;
    }
    if (fColorShader) {
        bool fullArea = false;
        fColorShader->GetColor(out, fullArea, fShadingIn);
    }
}
