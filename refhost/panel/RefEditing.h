// The host's side of a property panel as the modules meet it: a part of the panel
// (id and a stored value), the multiple-component chooser that holds a modifier
// list, and the hand-over of a chosen component list to a primitive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/QXArray.h"
#include "frame/QXCountedPtr.h"
#include "frame/QXMemory.h"
#include "host/Editing.h"
#include "host/ExtensionInterfaces.h"
#include "refhost/memory/RefUnknown.h"

// Value type codes of panel parts.
inline constexpr int32_t kRefTypeInt32 = QXFourCC("in32");
inline constexpr int32_t kRefTypeBool = QXFourCC("bool");
inline constexpr int32_t kRefTypeString = QXFourCC("str ");

// Part id of the gas panel part that carries chooser hand-overs, the message a
// part reports a change with, and the chooser notification a new list comes with.
inline constexpr int32_t kRefPartControl = QXFourCC("Ctrl");
inline constexpr int32_t kRefMsgChooserChanged = 5103;

// A part (control) of a host panel with one stored value: an int32 ("in32"), a
// byte flag ("bool") or a text ("str "; the value pointer is a TQXString). It
// records every value set and every message broadcast from it.
class RefPanelPart final : public TRefUnknown<IMFPart, IMFResponder> {
public:
    explicit RefPanelPart(int32_t id) : fID(id) {}

    // IMFPart
    int32_t GetPartID() override { return fID; }
    // Fails (QX_E_UNEXPECTED, value untouched) for other type codes or when the
    // part was made unreadable.
    QXCOMErr GetPartValue(void* value, int32_t typeCode) override;
    QXCOMErr SetPartValue(const void* value, int32_t typeCode, bool markChanged,
                          bool notify) override;
    void SetPartID(int32_t id) override { fID = id; }
    // Only the part itself: it has no children.
    QXCOMErr FindChildPartByID(IMFPart** child, int32_t id) override;
    void EnablePart(bool enable) override { fEnabled = enable; }
    void InvalidatePart() override {}
    bool HostMouseEntering(const TQXPoint&, TMFModifiers) override { return false; }
    bool HostMouseStillInside(const TQXPoint&, TMFModifiers) override { return false; }
    bool HostMouseLeaving(TMFModifiers) override { return false; }
    void DrawPart(IQXGraphicContext*, const TQXRect&) override {}
    // IMFResponder
    int32_t GetResponderID() override { return fID; }
    QXCOMErr BroadcastMessageUp(int32_t message, IMFResponder* source, void* data) override;
    void NotifyFirstResponder(bool) override {}

    // Host side.
    struct SetRecord {
        int32_t fTypeCode;
        int32_t fInt;
        bool fBool;
        std::string fText;
        bool fMarkChanged;
        bool fNotify;
    };
    struct Broadcast {
        int32_t fMessage;
        IMFResponder* fSource; // not referenced
        void* fData;
    };
    void SetInt(int32_t value) { fInt = value; }
    void SetBool(bool value) { fBool = value; }
    void SetText(const std::string& text) { fText = text; }
    void SetReadable(bool readable) { fReadable = readable; }
    int32_t GetInt() const { return fInt; }
    bool GetBool() const { return fBool; }
    bool IsEnabled() const { return fEnabled; }
    const std::string& GetText() const { return fText; }
    const std::vector<SetRecord>& GetSetRecords() const { return fSets; }
    const std::vector<Broadcast>& GetBroadcasts() const { return fBroadcasts; }

private:
    void* FindInterface(const QXGUID& iid) override;

    int32_t fID;
    int32_t fInt = 0;
    bool fBool = false;
    std::string fText;
    bool fReadable = true;
    bool fEnabled = true;
    std::vector<SetRecord> fSets;
    std::vector<Broadcast> fBroadcasts;
};

// A multiple-component chooser holding the chosen components.
class RefChooser final : public TRefUnknown<IMultipleComponentChooser, IMFResponder> {
public:
    explicit RefChooser(int32_t id = QXFourCC("MCho")) : fID(id) {}

    // IMultipleComponentChooser
    QXCOMErr SetChosenComponents(const TQXCountedPtrArray<IShParameterComponent>& list) override;
    QXCOMErr GetChosenComponents(TQXCountedPtrArray<IShParameterComponent>& list) override;
    // IMFResponder
    int32_t GetResponderID() override { return fID; }
    QXCOMErr BroadcastMessageUp(int32_t, IMFResponder*, void*) override { return QX_S_OK; }
    void NotifyFirstResponder(bool) override {}

    // Host side.
    void AddComponent(IShParameterComponent* component) { fList.AddElem(component); }
    const TQXCountedPtrArray<IShParameterComponent>& GetList() const { return fList; }
    int32_t GetSetCount() const { return fSetCount; }
    int32_t GetGetCount() const { return fGetCount; }

private:
    ~RefChooser() override;
    void* FindInterface(const QXGUID& iid) override;

    int32_t fID;
    TQXCountedPtrArray<IShParameterComponent> fList;
    int32_t fSetCount = 0;
    int32_t fGetCount = 0;
};

// The record a gas panel hands to its primitive with a chooser notification. It
// is allocated with the frame's object allocation; the receiver releases the
// chooser and frees the record.
struct RefMultiCompData : TQXObject {
    RefMultiCompData(int32_t message, IMultipleComponentChooser* chooser)
        : fMessage(message), fChooser(chooser) {}

    int32_t fMessage;
    TQXCountedPtr<IMultipleComponentChooser> fChooser;
};

// Gives a primitive a new modifier list the way its panel does: a chooser holds
// the components, the primitive receives SimpleHandleEvent(5, part "Ctrl",
// record for message 5103) and takes the list from the chooser. Returns the
// primitive's answer; false in *taken (when given) if the primitive never asked
// the chooser for its list.
QXCOMErr RefHandOverComponents(IExDataExchanger* primitive,
                               const std::vector<IShParameterComponent*>& components,
                               bool* taken = nullptr);
