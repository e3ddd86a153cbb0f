// The host's utility interfaces, acquired from the root interface when a module
// starts (in the order of the frame's acquisition table) and released when it is
// cleaned up. Most are only acquired and released; the ones the modules call
// carry their operations here in slot order.
#pragma once

#include <cstdint>

#include "frame/QXTypes.h"
#include "host/IQXUnknown.h"

class TQXString;
struct I3DShSceneHolder;

// Block and object allocation; the frame's only allocator.
struct IShMemoryUtilities : IQXUnknown {
    virtual void* AllocateBlock(uint32_t size) = 0;
    virtual void* ReallocateBlock(void* block, uint32_t size) = 0;
    virtual void FreeBlock(void* block) = 0;
    virtual void* AllocateObject(uint32_t size) = 0;
    virtual void FreeObject(void* object) = 0;
};

// Random numbers, progress display and the user's abort request.
struct IShUtilities : IQXUnknown {
    // Next value of the calling thread's generator, 0 … 2^31 − 1.
    virtual int32_t GetRandom() = 0;
    // Restarts the calling thread's generator at a seed.
    virtual void SetRandomSeed(int32_t seed) = 0;
    // A progress display running from 0 to range; released through IQXUnknown.
    virtual QXCOMErr CreateProgress(const TQXString& title, IQXUnknown** progress, float range) = 0;
    virtual void AdvanceProgress(IQXUnknown* progress, float amount) = 0;
    virtual void EndProgress(IQXUnknown* progress) = 0;
    virtual bool IsAbortRequested() = 0;
};

// Component resources: indexed strings of the resources of a component kind.
struct IShResourceUtilities : IQXUnknown {
    // Makes the resources of the component (kind, identifier: four-character codes)
    // current; the token restores the previous ones.
    virtual QXCOMErr BeginComponentResources(int32_t kind, int32_t identifier, int32_t* token) = 0;
    // Item index (1-based) of string list `list` into text.
    virtual QXCOMErr GetIndexedString(TQXString& text, int16_t list, int16_t index) = 0;
    virtual void EndComponentResources(int32_t token) = 0;
};

struct IShSMPUtilities : IQXUnknown {
    virtual int32_t GetProcessorCount() = 0;
    // The host's thread-local storage index, or -1 when it keeps none.
    virtual int32_t GetThreadLocalStorageIndex() = 0;
};

struct IShThreadUtilities : IQXUnknown {
    // Lets the host's interface breathe during long work.
    virtual void YieldProcessing(int32_t value) = 0;
};

// The host's 3D utilities.
struct I3DShUtilities : IQXUnknown {
    // Holder of the current scene with one reference for the caller; null when
    // there is none.
    virtual I3DShSceneHolder* GetSceneHolder() = 0;
};

// Utilities the frame acquires and releases without calling them.
struct IShFileFormatUtilities : IQXUnknown {};
struct IShFileUtilities : IQXUnknown {};
struct IShNetworkUtilities : IQXUnknown {};
struct IShDebugUtilities : IQXUnknown {};
struct IShSafeUtilities : IQXUnknown {};
struct IShComponentUtilities : IQXUnknown {};
struct IChangeManager : IQXUnknown {};
struct IShDragAndDropUtilities : IQXUnknown {};
struct IShPersonalityUtilities : IQXUnknown {};
struct IShPartUtilities : IQXUnknown {};
struct IShMenuUtilities : IQXUnknown {};
struct IShActionManager : IQXUnknown {};
struct IShMouseUtilities : IQXUnknown {};
struct IShSoundUtilities : IQXUnknown {};
struct IShParamUtilities : IQXUnknown {};
struct IMFClipboard : IQXUnknown {};
struct IShRasterLayerUtilities : IQXUnknown {};
struct IShColorConversionUtilities : IQXUnknown {};
struct IShImageUtilities : IQXUnknown {};
struct IShPixelBucketUtilities : IQXUnknown {};
struct IShMovieUtilities : IQXUnknown {};
struct I3DDBActionServer : IQXUnknown {};

// Identifiers, in the frame's acquisition order.
inline constexpr QXGUID IID_IShUtilities = {
    0x031DD1DA, 0x024E, 0x11D2, {0x8F, 0x2E, 0x00, 0x60, 0x97, 0x98, 0xE7, 0x7D}};
inline constexpr QXGUID IID_IShFileFormatUtilities = {
    0xF7010D64, 0xAB27, 0x11D2, {0x8B, 0x64, 0x00, 0x60, 0x97, 0x0B, 0xC5, 0x21}};
inline constexpr QXGUID IID_IShFileUtilities = {
    0x406FF750, 0x5179, 0x11D2, {0x97, 0xC1, 0x00, 0xA0, 0x24, 0x41, 0x8B, 0x95}};
inline constexpr QXGUID IID_IShResourceUtilities = {
    0xD33D0B51, 0x3236, 0x11D2, {0x81, 0x7F, 0x00, 0x60, 0x08, 0x96, 0x53, 0x92}};
inline constexpr QXGUID IID_IShSMPUtilities = {
    0x900B69F1, 0x701B, 0x11D0, {0xB2, 0xB5, 0x00, 0xAA, 0x00, 0x4B, 0x60, 0xE7}};
inline constexpr QXGUID IID_IShNetworkUtilities = {
    0x38278AE6, 0x2621, 0x4CB2, {0x8F, 0x0A, 0x79, 0x3C, 0x86, 0xCB, 0x54, 0x7C}};
inline constexpr QXGUID IID_IShDebugUtilities = {
    0x5FF1E1C0, 0x63C3, 0x11D2, {0xB8, 0x9E, 0x00, 0x10, 0x4B, 0x2C, 0x90, 0x11}};
inline constexpr QXGUID IID_IShMemoryUtilities = {
    0x031DD1DB, 0x024E, 0x11D2, {0x8F, 0x2E, 0x00, 0x60, 0x97, 0x98, 0xE7, 0x7D}};
inline constexpr QXGUID IID_IShSafeUtilities = {
    0xB0010A34, 0xA52D, 0x443C, {0x85, 0x53, 0x5A, 0x93, 0xCD, 0xC2, 0xFD, 0xAE}};
inline constexpr QXGUID IID_IShComponentUtilities = {
    0xF3CA8A60, 0x3F55, 0x11D1, {0xA0, 0x9F, 0x00, 0xAA, 0x00, 0xD3, 0x7E, 0x0B}};
inline constexpr QXGUID IID_IChangeManager = {
    0x9AB72E25, 0xD94F, 0x11D1, {0xA0, 0xD5, 0x00, 0xAA, 0x00, 0xD3, 0x07, 0xEB}};
inline constexpr QXGUID IID_IShDragAndDropUtilities = {
    0x5FF1E1C2, 0x63C3, 0x11D2, {0xB8, 0x9E, 0x00, 0x10, 0x4B, 0x2C, 0x90, 0x11}};
inline constexpr QXGUID IID_IShPersonalityUtilities = {
    0x5FF1E1C1, 0x63C3, 0x11D2, {0xB8, 0x9E, 0x00, 0x10, 0x4B, 0x2C, 0x90, 0x11}};
inline constexpr QXGUID IID_IShPartUtilities = {
    0x04BC77A0, 0x2E52, 0x11D2, {0x81, 0x7B, 0x00, 0x60, 0x08, 0x96, 0x53, 0x92}};
inline constexpr QXGUID IID_IShMenuUtilities = {
    0xEFE46A00, 0x0712, 0x11D2, {0xA0, 0xDE, 0x00, 0xAA, 0x00, 0xD3, 0x07, 0xEB}};
inline constexpr QXGUID IID_IShActionManager = {
    0x5C9601AB, 0x7CC3, 0x101C, {0x88, 0x5F, 0x04, 0x02, 0x1C, 0x00, 0x70, 0x02}};
inline constexpr QXGUID IID_IShThreadUtilities = {
    0x2C3140EC, 0x3EE0, 0x11D2, {0x84, 0x8F, 0x00, 0x60, 0x97, 0x0B, 0xC5, 0x21}};
inline constexpr QXGUID IID_IShMouseUtilities = {
    0x2E5D4545, 0xEF33, 0x4DD9, {0xB0, 0x4B, 0x22, 0xB4, 0x3A, 0xD7, 0xE1, 0xF9}};
inline constexpr QXGUID IID_IShSoundUtilities = {
    0xAAB261E8, 0x3B4F, 0x442D, {0xB0, 0xD3, 0x90, 0xC9, 0x0B, 0x27, 0xB5, 0x92}};
inline constexpr QXGUID IID_IShParamUtilities = {
    0x4EC6D90B, 0x26B6, 0x4699, {0xAB, 0x9E, 0x33, 0x53, 0x92, 0xB2, 0x2B, 0x33}};
inline constexpr QXGUID IID_IMFClipboard = {
    0xC4CA810B, 0x651E, 0x11D3, {0xB9, 0x8E, 0x00, 0xA0, 0xC9, 0xD6, 0x65, 0x53}};
inline constexpr QXGUID IID_IShRasterLayerUtilities = {
    0xE49BB9F0, 0x7F0F, 0x11D2, {0xB8, 0xBB, 0x00, 0x10, 0x4B, 0x2C, 0x90, 0x11}};
inline constexpr QXGUID IID_IShColorConversionUtilities = {
    0x0F709781, 0x80B3, 0x11D2, {0x97, 0x8B, 0x00, 0x60, 0x97, 0x3D, 0x52, 0x67}};
inline constexpr QXGUID IID_IShImageUtilities = {
    0xD2CE2492, 0x34C1, 0x11D3, {0x83, 0xAD, 0x00, 0x10, 0x4B, 0x2D, 0x8E, 0x67}};
inline constexpr QXGUID IID_IShPixelBucketUtilities = {
    0x36389BF8, 0xB5E3, 0x4B73, {0xAC, 0x92, 0x4F, 0xB5, 0xB9, 0x9E, 0xB6, 0x07}};
inline constexpr QXGUID IID_I3DShUtilities = {
    0x031DD1DC, 0x024E, 0x11D2, {0x8F, 0x2E, 0x00, 0x60, 0x97, 0x98, 0xE7, 0x7D}};
inline constexpr QXGUID IID_IShMovieUtilities = {
    0x36F8597C, 0xC11C, 0x11D2, {0x8B, 0x7D, 0x00, 0x60, 0x97, 0x0B, 0xC5, 0x21}};
inline constexpr QXGUID IID_I3DDBActionServer = {
    0x55BD9AB1, 0xCC13, 0x11D2, {0x81, 0xA0, 0x00, 0x60, 0x08, 0x96, 0x53, 0x92}};
