// The host's own shaders, offered to modules as the scene's master shaders.
#pragma once

#include <atomic>
#include <cstdint>

#include "frame/QXColor.h"
#include "frame/QXGeometry.h"
#include "host/Shading.h"
#include "refhost/memory/RefUnknown.h"

// The same value and colour everywhere.
class RefConstantShader final : public TRefUnknown<I3DShShader> {
public:
    RefConstantShader(float value, const TQXColorRGBA& color) : fValue(value), fColor(color) {}

    QXCOMErr GetShadingFlags(ShadingFlags& flags) override;
    QXCOMErr GetValue(float& result, bool& fullArea, ShadingIn& in) override;
    QXCOMErr GetColor(TQXColorRGBA& result, bool& fullArea, ShadingIn& in) override;

    int64_t GetCallCount() const { return fCalls.load(); }

private:
    void* FindInterface(const QXGUID& iid) override;

    float fValue;
    TQXColorRGBA fColor;
    std::atomic<int64_t> fCalls{0};
};

// A linear ramp along an axis through the shading position (ShadingIn::fPoint):
// t = ((point · axis) − from) / (to − from), clamped to 0 … 1; the value is t and
// the colour runs from color0 at t = 0 to color1 at t = 1. With from equal to to
// the ramp is a step at that place.
class RefRampShader final : public TRefUnknown<I3DShShader> {
public:
    RefRampShader(const TVector3& axis, float from, float to, const TQXColorRGBA& color0,
                  const TQXColorRGBA& color1)
        : fAxis(axis), fFrom(from), fTo(to), fColor0(color0), fColor1(color1) {}

    QXCOMErr GetShadingFlags(ShadingFlags& flags) override;
    QXCOMErr GetValue(float& result, bool& fullArea, ShadingIn& in) override;
    QXCOMErr GetColor(TQXColorRGBA& result, bool& fullArea, ShadingIn& in) override;

    // The ramp parameter at a point.
    float RampAt(const TVector3& point) const;
    int64_t GetCallCount() const { return fCalls.load(); }

private:
    void* FindInterface(const QXGUID& iid) override;

    TVector3 fAxis;
    float fFrom;
    float fTo;
    TQXColorRGBA fColor0;
    TQXColorRGBA fColor1;
    std::atomic<int64_t> fCalls{0};
};
