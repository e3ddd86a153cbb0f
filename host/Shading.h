// Shading records and the host's shader interfaces.
#pragma once

#include <cstdint>

#include "frame/QXColor.h"
#include "frame/QXGeometry.h"
#include "host/IQXUnknown.h"

struct I3DShInstance;

// Input of a shader call: where and how a surface (or a gas sample) is shaded.
// Field order is the host's; InitShadingIn gives the neutral record.
struct ShadingIn {
    TVector3 fPoint;     // position, scene space
    TVector3 fNormal;    // surface normal, scene space
    TVector3 fPointLoc;  // position, local space
    TVector3 fNormalLoc; // surface normal, local space
    TVector2 fUV;        // texture coordinate
    TVector3 fIsoU;      // tangent pair, scene space
    TVector3 fIsoV;
    TVector3 fIsoULoc; // tangent pair, local space
    TVector3 fIsoVLoc;
    TVector2 fDPDU; // 2-D parameter derivatives
    TVector2 fDPDV;
    TVector3 fDNDU; // three further pairs of derivative vectors
    TVector3 fDNDV;
    TVector3 fDPDULoc;
    TVector3 fDPDVLoc;
    TVector3 fDNDULoc;
    TVector3 fDNDVLoc;
    int32_t fUVSpaceID = 0;
    uint8_t fIsBackFace = 0;
    int32_t fCurrentCompletion = 0;
    I3DShInstance* fInstance = nullptr; // the instance being shaded, not referenced
};

// Output of a full shading call.
struct ShadingOut {
    TQXColorRGBA fColor;
    TVector3 fChangedNormalLoc; // the shaded normal, local space
    float fCoverage = 0.0f;
    bool fFullAreaDone = false;
};

// Two 16-bit words: what a shader needs, and which output channels it has.
struct ShadingFlags {
    uint16_t fNeeds = 0;
    uint16_t fChannels = 0;
};

// A shader of the scene (also the host's wrapper around an extension shader).
struct I3DShShader : IQXUnknown {
    virtual QXCOMErr GetShadingFlags(ShadingFlags& flags) = 0;
    virtual QXCOMErr GetValue(float& result, bool& fullArea, ShadingIn& in) = 0;
    virtual QXCOMErr GetColor(TQXColorRGBA& result, bool& fullArea, ShadingIn& in) = 0;
};

// A named shader of the scene.
struct I3DShMasterShader : IQXUnknown {
    virtual QXCOMErr GetShader(I3DShShader** shader) = 0;
    virtual QXCOMErr GetName(class TQXString& name) = 0;
};

inline constexpr QXGUID IID_I3DShShader = {
    0x88A44710, 0x1D12, 0x11D2, {0x8F, 0x38, 0x00, 0x60, 0x97, 0x98, 0xE7, 0x7D}};
inline constexpr QXGUID IID_I3DShMasterShader = {
    0x242E1412, 0x2C59, 0x42CF, {0xA1, 0x08, 0xF1, 0xA5, 0x82, 0x1B, 0x9D, 0xD8}};
