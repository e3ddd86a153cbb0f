// The facing-ratio surface shader: a scalar that depends on the angle between the
// surface normal and the direction towards the scene's current camera.
#pragma once

#include "rimratio/RimRatioClassIDs.h"
#include "rimratio/TBasicShader.h"

// The persisted parameter block (8 bytes, the host saves it as it stands).
struct RimRatioPMap {
    float fExponent;   // applied to the facing ratio
    bool fFacingRatio; // false: 1 − ratio^exponent (bright at the rim); true: ratio^exponent
};
static_assert(sizeof(RimRatioPMap) == 8, "RimRatioPMap is the 8-byte persisted record");

class RimRatio final : public TBasicShader {
public:
    RimRatio();
    uint32_t Release() override;

    // Needs bits 1 and 2 added to the first word; no channels.
    QXCOMErr GetShadingFlags(ShadingFlags& flags) override;
    int32_t GetImplementedOutput() override { return 2; }
    // The rim value at the shading point; returns 1.0, or 0.0 (value 0) when the
    // shaded instance, its document, scene, camera or camera element is missing.
    float GetValue(float& result, bool& fullArea, ShadingIn& in) override;

    void* GetExtensionDataBuffer() override { return &fData; }
    int32_t GetParamsBufferSize() const override { return sizeof(RimRatioPMap); }

private:
    RimRatioPMap fData;
};
