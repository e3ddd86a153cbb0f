// The host's editing interfaces: panel parts, responders, component choosers and
// the host components that wrap extension components.
#pragma once

#include <cstdint>

#include "host/IQXUnknown.h"

template <class T> class TQXCountedPtrArray;

// Something in the host's responder chain (a panel part, a chooser).
struct IMFResponder : IQXUnknown {
    // The four-character id of the responder.
    virtual int32_t GetResponderID() = 0;
    // Sends a message up the responder chain.
    virtual QXCOMErr BroadcastMessageUp(int32_t message, IMFResponder* source, void* data) = 0;
    virtual void NotifyFirstResponder(bool becomes) = 0;
};

// A part (control) of a host panel.
struct IMFPart : IQXUnknown {
    virtual int32_t GetPartID() = 0;
    // Reads the part's value as the type code says ("in32" a 32-bit integer, "bool" a byte).
    virtual QXCOMErr GetPartValue(void* value, int32_t typeCode) = 0;
    virtual QXCOMErr SetPartValue(const void* value, int32_t typeCode, int32_t a, int32_t b) = 0;
};

// A host parameter component: the host's wrapper around an extension data component.
struct IShParameterComponent : IQXUnknown {
    virtual QXCOMErr ReceiveShaderArgument(void* argument) = 0;
};

// A chooser that lets the user pick several components (the modifier list).
struct IMultipleComponentChooser : IQXUnknown {
    // Shows the given components as the chosen ones.
    virtual QXCOMErr SetChosenComponents(const TQXCountedPtrArray<IShParameterComponent>& list) = 0;
    // Writes the chosen components into list, replacing its contents.
    virtual QXCOMErr GetChosenComponents(TQXCountedPtrArray<IShParameterComponent>& list) = 0;
};

// Messages exchanged with panels.
inline constexpr int32_t kMsgPartValueChanged = 5;
inline constexpr int32_t kMsgChooserFill = 5110;

inline constexpr QXGUID IID_IMFPart = {0xDE9FD1D0, 0xD892, 0x11D1, {0xA0, 0xD5, 0x00, 0xAA, 0x00, 0xD3, 0x07, 0xEB}};
inline constexpr QXGUID IID_IMFResponder = {0x787A5705, 0xEB6F, 0x11D1, {0xAB, 0x25, 0x00, 0x60, 0x08, 0x15, 0xAD, 0x45}};
inline constexpr QXGUID IID_IShParameterComponent = {0x495D3AAD, 0x1B92, 0x11D2, {0x8F, 0x38, 0x00, 0x60, 0x97, 0x98, 0xE7, 0x7D}};
inline constexpr QXGUID IID_IMultipleComponentChooser = {0x8E85F1D8, 0x4FEF, 0x41FA, {0xA4, 0x15, 0xBA, 0x1B, 0x63, 0x6E, 0x13, 0x97}};
