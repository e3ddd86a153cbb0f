// Class identifier of the RimRatio module's only component.
#pragma once

#include "frame/QXTypes.h"

inline constexpr QXGUID CLSID_RimRatio = {
    0xC78D1EC4, 0x2F0D, 0x459B, {0x9B, 0x81, 0xA4, 0x86, 0x8B, 0xAD, 0x2E, 0xD6}};
