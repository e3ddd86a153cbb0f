// The host's editing interfaces: panel parts, responders, text popups, component
// choosers, the host components that wrap extension components, and the two
// extension-part interfaces a plug-in part answers for the host part that
// aggregates it.
#pragma once

#include <cstdint>

#include "host/IQXUnknown.h"

template <class T> class TQXCountedPtrArray;
class TQXString;

// A point and a rectangle of a panel, in the host's pixel coordinates.
struct TQXPoint {
    int32_t fX = 0;
    int32_t fY = 0;
};
struct TQXRect {
    int32_t fLeft = 0;
    int32_t fTop = 0;
    int32_t fRight = 0;
    int32_t fBottom = 0;
};

// Keyboard modifiers held during a mouse event (the host's bits, passed through).
using TMFModifiers = uint32_t;
// The platform's event record and drag flavour list; passed through unread.
struct TQXPlatformEvent;
struct TMFDragFlavors;

// The answer of a mouse-down: bit 0 holds the first flag, bit 1 the second; both
// flags mean what the host says (the defaults only ever pass false).
struct TMFEventResult {
    explicit TMFEventResult(bool first = false, bool second = false)
        : fBits((first ? 1u : 0u) | (second ? 2u : 0u)) {}
    uint32_t fBits;
};

// Host objects the part interfaces pass through without the plug-ins using them.
struct IQXGraphicContext : IQXUnknown {};
struct IMFDropCandidate : IQXUnknown {};
struct IMFDropArea : IQXUnknown {};
struct IMFToolbarPart : IQXUnknown {};
struct IMFMenu : IQXUnknown {};
struct IShMouseAction : IQXUnknown {};

// Something in the host's responder chain (a panel part, a chooser).
struct IMFResponder : IQXUnknown {
    // The four-character id of the responder.
    virtual int32_t GetResponderID() = 0;
    // Sends a message up the responder chain: to the containing parts first, then
    // to the component the panel edits.
    virtual QXCOMErr BroadcastMessageUp(int32_t message, IMFResponder* source, void* data) = 0;
    // The responder became (true) or stopped being (false) the first responder.
    virtual void NotifyFirstResponder(bool becomes) = 0;
};

// Type codes of a part's value (GetPartValue, SetPartValue).
inline constexpr int32_t kPartValueInt32 = QXFourCC("in32");  // a 32-bit integer
inline constexpr int32_t kPartValueBool = QXFourCC("bool");   // a byte
inline constexpr int32_t kPartValueString = QXFourCC("str "); // a TQXString

// A part (control) of a host panel.
struct IMFPart : IQXUnknown {
    virtual int32_t GetPartID() = 0;
    // Reads the part's value as the type code says ("in32" a 32-bit integer, "bool"
    // a byte, "str " a TQXString). Fails and leaves *value alone when the part has
    // no value of that type.
    virtual QXCOMErr GetPartValue(void* value, int32_t typeCode) = 0;
    // Sets the part's value. markChanged: the edit counts as the user's (the panel
    // is marked changed); notify: the part reports the change up the responder
    // chain (message 5) as after a user's edit. Plug-in parts pass false for both.
    virtual QXCOMErr SetPartValue(const void* value, int32_t typeCode, bool markChanged,
                                  bool notify) = 0;
    virtual void SetPartID(int32_t id) = 0;
    // The part with that id in this part's subtree (this part included), with one
    // reference for the caller; *child null (and QX_E_UNEXPECTED) when there is none.
    virtual QXCOMErr FindChildPartByID(IMFPart** child, int32_t id) = 0;
    virtual void EnablePart(bool enable) = 0;
    // Marks the part for redrawing.
    virtual void InvalidatePart() = 0;
    // The host part's own handling of mouse tracking and drawing, which a plug-in
    // part may hand its events back to.
    virtual bool HostMouseEntering(const TQXPoint& point, TMFModifiers modifiers) = 0;
    virtual bool HostMouseStillInside(const TQXPoint& point, TMFModifiers modifiers) = 0;
    virtual bool HostMouseLeaving(TMFModifiers modifiers) = 0;
    virtual void DrawPart(IQXGraphicContext* context, const TQXRect& area) = 0;
};

// A popup menu of texts; its value is the chosen item's index ("in32") or text ("str ").
struct IMFTextPopupPart : IQXUnknown {
    // Number of items; a separator counts as one.
    virtual int32_t GetItemCount() = 0;
    virtual void RemoveAllItems() = 0;
    virtual void AppendItem(const TQXString& text) = 0;
    virtual void AppendSeparator() = 0;
};

// The values of one resource attribute of a part, read in order.
struct IMFAttributeStream : IQXUnknown {
    virtual QXCOMErr ReadInt32(int32_t& value) = 0;
    virtual QXCOMErr ReadFourCharCode(int32_t& value) = 0;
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

// The host part's view of the plug-in object it aggregates: responder events.
// Slot order is the host's.
struct IMFExResponder : IQXUnknown {
    // A message sent up the chain past this part; true when the part took it.
    virtual bool Receive(int32_t message, IMFResponder* source, void* data) = 0;
    virtual bool SelfMenuAction(int32_t action) = 0;
    virtual void SelfPrepareMenus() = 0;
    virtual bool SelfKeyDown(TQXPlatformEvent* event) = 0;
    virtual void SelfKeyUp(TQXPlatformEvent* event) = 0;
    virtual bool SelfToolAction(int32_t action, int32_t modifiers) = 0;
    virtual bool GetToolDropCandidate(IMFDropCandidate** candidate, int32_t tool,
                                      IMFToolbarPart* toolbar) = 0;
    virtual bool GetIndirectToolAction(IShMouseAction** action, int32_t& actionCode,
                                       IMFResponder** responder, IMFPart** part,
                                       const TQXPoint& point, int32_t tool,
                                       IMFToolbarPart* toolbar) = 0;
    virtual void BecameFirstResponder(bool becomes) = 0;
};

// The host part's view of the plug-in object it aggregates: part events. Slot
// order is the host's.
struct IMFExPart : IQXUnknown {
    virtual void ValidateCaches() = 0;
    virtual void SelfActivate(bool active) = 0;
    virtual void SetShown(bool shown) = 0;
    virtual void BaseWindowBecameVisible(bool visible) = 0;
    virtual bool SelfMouseMoved(const TQXPoint& point, TMFModifiers modifiers) = 0;
    virtual bool SelfMouseEntering(const TQXPoint& point, TMFModifiers modifiers) = 0;
    virtual bool SelfMouseStillInside(const TQXPoint& point, TMFModifiers modifiers) = 0;
    virtual bool SelfMouseLeaving(TMFModifiers modifiers) = 0;
    virtual void SelfTrackDragAndDropEntering(const TQXPoint& point,
                                              const TMFDragFlavors* flavors) = 0;
    virtual void SelfTrackDragAndDropStillInside(const TQXPoint& point,
                                                 const TMFDragFlavors* flavors) = 0;
    virtual void SelfTrackDragAndDropLeaving(const TMFDragFlavors* flavors) = 0;
    virtual TMFEventResult SelfMouseDown(const TQXPoint& point, TQXPlatformEvent* event) = 0;
    virtual bool SelfContextMouseDown(const TQXPoint& point, TQXPlatformEvent* event) = 0;
    virtual bool SelfMiddleMouseDown(const TQXPoint& point, TQXPlatformEvent* event) = 0;
    virtual void SelfDraw(IQXGraphicContext* context, const TQXRect& area) = 0;
    // The host destroys the panel next: the part drops what it holds of the host.
    virtual void SelfPrepareToDestroy() = 0;
    virtual void FinishRead() = 0;
    virtual bool ParentChangedBounds(const TQXRect& oldBounds, const TQXRect& newBounds,
                                     bool invalidate) = 0;
    virtual void GetDropArea(const TQXPoint& point, IMFDropCandidate* candidate, uint32_t& action,
                             IMFDropArea** area, bool& accepted) = 0;
    virtual bool GetValue(void* value, uint32_t typeCode) const = 0;
    virtual bool SetValueLowLevel(void* value, uint32_t typeCode) = 0;
    virtual bool ChangedBounds(const TQXRect& oldBounds, const TQXRect& newBounds,
                               bool invalidate) = 0;
    virtual QXCOMErr GetCursorID(const TQXPoint& point, uint32_t& cursor) const = 0;
    virtual bool SelfMouseWheel(const TQXPoint& point, TMFModifiers modifiers, int16_t delta) = 0;
    // One resource attribute (four-character key) of the part; true when the part
    // read it from the stream.
    virtual bool ReadAttribute(int32_t attribute, IMFAttributeStream* stream) = 0;
    // The host built the part and its children and read their attributes.
    virtual void FinishCreateFromResource() = 0;
    virtual void* GetPlatformWindow() = 0;
    virtual void FillContextualMenu(IMFMenu* menu) = 0;
    virtual bool OverridesContextualMenuID() = 0;
    virtual int32_t GetContextualMenuID() = 0;
};

// Messages exchanged with panels.
inline constexpr int32_t kMsgPartValueChanged = 5;
inline constexpr int32_t kMsgChooserFill = 5110;

inline constexpr QXGUID IID_IMFPart = {
    0xDE9FD1D0, 0xD892, 0x11D1, {0xA0, 0xD5, 0x00, 0xAA, 0x00, 0xD3, 0x07, 0xEB}};
inline constexpr QXGUID IID_IMFExPart = {
    0xDE9FD1D1, 0xD892, 0x11D1, {0xA0, 0xD5, 0x00, 0xAA, 0x00, 0xD3, 0x07, 0xEB}};
inline constexpr QXGUID IID_IMFResponder = {
    0x787A5705, 0xEB6F, 0x11D1, {0xAB, 0x25, 0x00, 0x60, 0x08, 0x15, 0xAD, 0x45}};
inline constexpr QXGUID IID_IMFExResponder = {
    0x787A5701, 0xEB6F, 0x11D1, {0xAB, 0x25, 0x00, 0x60, 0x08, 0x15, 0xAD, 0x45}};
inline constexpr QXGUID IID_IMFTextPopupPart = {
    0x86CFD640, 0x9C01, 0x45AD, {0x8E, 0x69, 0xB2, 0x8A, 0x25, 0xDB, 0x68, 0x38}};
inline constexpr QXGUID IID_IMFAttributeStream = {
    0xC7F00519, 0xF7DF, 0x44DC, {0xAD, 0x7D, 0x04, 0x77, 0xAF, 0x2A, 0xE3, 0x99}};
inline constexpr QXGUID IID_IShParameterComponent = {
    0x495D3AAD, 0x1B92, 0x11D2, {0x8F, 0x38, 0x00, 0x60, 0x97, 0x98, 0xE7, 0x7D}};
inline constexpr QXGUID IID_IMultipleComponentChooser = {
    0x8E85F1D8, 0x4FEF, 0x41FA, {0xA4, 0x15, 0xBA, 0x1B, 0x63, 0x6E, 0x13, 0x97}};
