// Basic SDK types shared by the modules and the host: result codes, identifiers
// and four-character codes.
#pragma once

#include <cstdint>
#include <cstring>

using QXCOMErr = int32_t;

inline constexpr QXCOMErr QX_S_OK = 0;
inline constexpr QXCOMErr QX_S_FALSE = 1;
inline constexpr QXCOMErr QX_E_NOTIMPL = static_cast<int32_t>(0x80014001u);
inline constexpr QXCOMErr QX_E_NOINTERFACE = static_cast<int32_t>(0x80014002u);
inline constexpr QXCOMErr QX_E_UNEXPECTED = static_cast<int32_t>(0x8001FFFFu);
inline constexpr QXCOMErr QX_E_UNHANDLED = static_cast<int32_t>(0x80010006u);

// Codes carried by TQXException.
inline constexpr int32_t QX_E_OUTOFMEMORY = static_cast<int32_t>(0x80010002u);
inline constexpr int32_t QX_E_PURECALL = static_cast<int32_t>(0x80010003u);
inline constexpr int32_t QX_E_SYSTEMEXCEPTION = static_cast<int32_t>(0x80010004u);
inline constexpr int32_t QX_E_NILPOINTER = static_cast<int32_t>(0x80010005u);
inline constexpr int32_t QX_E_USERABORT = static_cast<int32_t>(0x80010080u);
inline constexpr int32_t QX_E_REFCOUNTUNDERFLOW = -2;

// 16-byte class or interface identifier, in the usual GUID field order.
struct QXGUID {
    uint32_t fData1;
    uint16_t fData2;
    uint16_t fData3;
    uint8_t fData4[8];
};
static_assert(sizeof(QXGUID) == 16, "QXGUID is 16 bytes");

// Identifiers are equal when all 16 bytes are equal.
inline bool operator==(const QXGUID& a, const QXGUID& b) {
    return std::memcmp(&a, &b, 16) == 0;
}
inline bool operator!=(const QXGUID& a, const QXGUID& b) {
    return !(a == b);
}

// Four-character code: the first character is the most significant byte.
constexpr int32_t QXFourCC(const char (&s)[5]) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(s[3])));
}

// Marks the few functions a module exports; everything else is hidden.
#define QX_EXPORT extern "C" __attribute__((visibility("default")))
