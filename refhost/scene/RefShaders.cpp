/*
 * Answers shading queries for a constant and for a position-driven ramp. Value and colour queries
 * add to one atomic count per object, the only member they change. Both ramp queries go through
 * RampAt, so value and colour agree at a point.
 */
#include "refhost/scene/RefShaders.h"

namespace {

// The flags the host's own shaders report: they need the shading position and
// give a value and a colour.
constexpr uint16_t kNeedsPosition = 1;
constexpr uint16_t kValueAndColor = 3;

} // namespace

QXCOMErr RefConstantShader::GetShadingFlags(ShadingFlags& flags) {
    flags.fNeeds = 0;
    flags.fChannels = kValueAndColor;
    return QX_S_OK;
}

QXCOMErr RefConstantShader::GetValue(float& result, bool& fullArea, ShadingIn&) {
    ++fCalls;
    result = fValue;
    fullArea = false;
    return QX_S_OK;
}

QXCOMErr RefConstantShader::GetColor(TQXColorRGBA& result, bool& fullArea, ShadingIn&) {
    ++fCalls;
    result = fColor;
    fullArea = false;
    return QX_S_OK;
}

void* RefConstantShader::FindInterface(const QXGUID& iid) {
    return RefFindView(iid, {{IID_I3DShShader, static_cast<I3DShShader*>(this)}});
}

float RefRampShader::RampAt(const TVector3& point) const {
    // The axis is not normalised here, so its length scales the ramp: axis (2, 0, 0), from 0, to 4
    // and x = 1 give t = 0.5.
    const double along =
        double(point.x) * fAxis.x + double(point.y) * fAxis.y + double(point.z) * fAxis.z;
    // A negative span reverses the ramp: from 4, to 0 and along 1 give -3 / -4 = 0.75.
    const double span = double(fTo) - double(fFrom);
    double t;
    if (span != 0.0)
        t = (along - fFrom) / span;
    else
        t = along >= fFrom ? 1.0 : 0.0;
    // The negated test also catches NaN, which gives 0.
    if (!(t > 0.0)) return 0.0f;
    return t < 1.0 ? static_cast<float>(t) : 1.0f;
}

QXCOMErr RefRampShader::GetShadingFlags(ShadingFlags& flags) {
    flags.fNeeds = kNeedsPosition;
    flags.fChannels = kValueAndColor;
    return QX_S_OK;
}

QXCOMErr RefRampShader::GetValue(float& result, bool& fullArea, ShadingIn& in) {
    ++fCalls;
    result = RampAt(in.fPoint);
    fullArea = false;
    return QX_S_OK;
}

QXCOMErr RefRampShader::GetColor(TQXColorRGBA& result, bool& fullArea, ShadingIn& in) {
    ++fCalls;
    const float t = RampAt(in.fPoint);
    result.R = fColor0.R + (fColor1.R - fColor0.R) * t;
    result.G = fColor0.G + (fColor1.G - fColor0.G) * t;
    result.B = fColor0.B + (fColor1.B - fColor0.B) * t;
    // Alpha is blended like the colours: 0.2 to 0.6 at t = 0.25 gives 0.3.
    result.A = fColor0.A + (fColor1.A - fColor0.A) * t;
    fullArea = false;
    return QX_S_OK;
}

void* RefRampShader::FindInterface(const QXGUID& iid) {
    return RefFindView(iid, {{IID_I3DShShader, static_cast<I3DShShader*>(this)}});
}
