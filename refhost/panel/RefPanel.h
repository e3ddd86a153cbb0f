// The reference host's property panels: a small user-interface framework without
// pixels. A panel is a tree of host parts (groups, numbers, checkboxes, texts,
// buttons, text popups and the multiple-component chooser) built from a panel
// description (RefPanelResources.h). A part may hold a plug-in part of the Gas
// module, made through the module's factory with the host part as its outer
// object; value parts may be bound to a field of the edited component's block.
//
// Messages: a part whose value the user changes reports message 5 up the
// responder chain. Each containing part's plug-in part receives it in turn
// (Receive; true stops it), and at the top the edited component receives it
// (SimpleHandleEvent). A value set on a bound part writes the field and calls
// ExtensionDataChanged, whoever set it. After every user action the panel reads
// the fields back into the bound parts and sends message 104 to its plug-in
// parts, as when it is shown.
//
// Plug-in calls that throw TQXException are reported as RefPanelFailure. The
// panel runs on one thread and takes no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame/QXArray.h"
#include "frame/QXCountedPtr.h"
#include "host/Editing.h"
#include "host/ExtensionInterfaces.h"
#include "refhost/params/ParamTables.h"
#include "refhost/scene/RefLoadedScene.h"

class RefPanel;
class RefParameterComponent;

// A command the panel cannot carry out (unknown part, wrong value, disabled part).
class RefPanelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A plug-in part or the module failed (a TQXException, a part the module did not make).
class RefPanelFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class RefPartKind { kGroup, kNumber, kCheckbox, kText, kButton, kPopup, kChooser };

// "group", "number", …
const char* RefPartKindName(RefPartKind kind);

struct RefPopupItem {
    std::string fText;
    int32_t fCode = 0;       // the value a coded popup delivers for the item
    bool fSeparator = false; // occupies an index, cannot be chosen
};

// One part of a panel. Its value: a number (numbers), a byte flag (checkboxes), a
// text (texts), the chosen index or, when its items carry codes, the chosen code
// (popups). Value type codes: "in32", "fl32" (numbers), "bool", "str ".
class RefHostPart final : public IMFPart,
                          public IMFResponder,
                          public IMFTextPopupPart,
                          public IMultipleComponentChooser {
public:
    RefHostPart(RefPanel* panel, RefHostPart* parent, RefPartKind kind, int32_t id);
    RefHostPart(const RefHostPart&) = delete;
    RefHostPart& operator=(const RefHostPart&) = delete;

    // IQXUnknown: the host's own interfaces (the popup and chooser views only for
    // those kinds), everything else from the plug-in part.
    QXCOMErr QueryInterface(const QXGUID& iid, void** out) override;
    uint32_t AddRef() override;
    // At zero the part marks itself as going away, so that the plug-in part's
    // forwarded Release is answered with 0xFFFFFFFF and the plug-in destroys itself.
    uint32_t Release() override;

    // IMFPart
    int32_t GetPartID() override { return fID; }
    QXCOMErr GetPartValue(void* value, int32_t typeCode) override;
    QXCOMErr SetPartValue(const void* value, int32_t typeCode, bool markChanged,
                          bool notify) override;
    void SetPartID(int32_t id) override { fID = id; }
    QXCOMErr FindChildPartByID(IMFPart** child, int32_t id) override;
    void EnablePart(bool enable) override { fEnabled = enable; }
    void InvalidatePart() override { ++fInvalidations; }
    // Tracking and drawing are counted (a test aid); the host has no pixels.
    bool HostMouseEntering(const TQXPoint&, TMFModifiers) override { return ++fTracking, true; }
    bool HostMouseStillInside(const TQXPoint&, TMFModifiers) override { return ++fTracking, true; }
    bool HostMouseLeaving(TMFModifiers) override { return ++fTracking, true; }
    void DrawPart(IQXGraphicContext*, const TQXRect&) override { ++fDraws; }
    // IMFResponder
    int32_t GetResponderID() override { return fID; }
    QXCOMErr BroadcastMessageUp(int32_t message, IMFResponder* source, void* data) override;
    void NotifyFirstResponder(bool) override {}
    // IMFTextPopupPart
    int32_t GetItemCount() override { return static_cast<int32_t>(fItems.size()); }
    void RemoveAllItems() override { fItems.clear(); }
    void AppendItem(const TQXString& text) override;
    void AppendSeparator() override;
    // IMultipleComponentChooser
    QXCOMErr SetChosenComponents(const TQXCountedPtrArray<IShParameterComponent>& list) override;
    QXCOMErr GetChosenComponents(TQXCountedPtrArray<IShParameterComponent>& list) override;

    // Host side.
    RefPartKind GetKind() const { return fKind; }
    int32_t GetID() const { return fID; }
    std::string GetIDText() const;
    RefHostPart* GetParent() const { return fParent; }
    const std::vector<TQXCountedPtr<RefHostPart>>& GetChildren() const { return fChildren; }
    RefHostPart* AddChild(RefPartKind kind, int32_t id);
    // The part with that id in this subtree (this part first, then depth-first).
    RefHostPart* FindByID(int32_t id);
    // Enabled itself and every containing part enabled.
    bool IsEnabled() const;
    bool IsOwnEnabled() const { return fEnabled; }
    const std::vector<RefPopupItem>& GetItems() const { return fItems; }
    void SetItems(const std::vector<RefPopupItem>& items, bool coded);
    bool IsCoded() const { return fCoded; }
    double GetNumber() const { return fNumber; }
    bool GetFlag() const { return fFlag; }
    const std::string& GetText() const { return fText; }
    int32_t GetPopupValue() const { return fPopupValue; }
    const TQXCountedPtrArray<IShParameterComponent>& GetComponents() const { return fComponents; }
    int32_t GetInvalidationCount() const { return fInvalidations; }
    int32_t GetDrawCount() const { return fDraws; }
    int32_t GetTrackingCount() const { return fTracking; }

    // The parameter field (and, for a group of floats, the element) the part shows.
    void Bind(const RefParamField* field, int32_t element) {
        fField = field;
        fElement = element;
    }
    const RefParamField* GetField() const { return fField; }
    int32_t GetElement() const { return fElement; }
    // The bound field's text in commands and states ("fSize", "fAmplitude[1]").
    std::string GetFieldText() const;

    // The plug-in part made with this part as its outer object (views borrowed,
    // valid while this part lives); null without one.
    QXCOMErr Aggregate(IQXClassFactory* factory);
    IMFExPart* GetExPart() const { return fExPart; }
    IMFExResponder* GetExResponder() const { return fExResponder; }
    void SetPlugInName(const std::string& name) { fPlugInName = name; }
    const std::string& GetPlugInName() const { return fPlugInName; }
    // What people call the part ("Noise scale X"); "" where the resource names none.
    void SetName(const std::string& name) { fName = name; }
    const std::string& GetName() const { return fName; }

    // A change the user made: the bound field is written and message 5 goes up.
    void CommitUserChange();
    // Host-side value changes (no messages, no field write).
    void StoreNumber(double value) { fNumber = value; }
    void StoreFlag(bool value) { fFlag = value; }
    void StoreText(const std::string& text) { fText = text; }
    void StorePopupValue(int32_t value) { fPopupValue = value; }

private:
    ~RefHostPart();
    QXCOMErr AnswerInterface(void* view, void** out);
    // Writes the part's value into its bound field and tells the component.
    void WriteField();

    RefPanel* fPanel; // not owned: the panel owns the tree
    RefHostPart* fParent;
    RefPartKind fKind;
    int32_t fID;
    bool fEnabled = true;
    double fNumber = 0.0;
    bool fFlag = false;
    std::string fText;
    int32_t fPopupValue = 0;
    bool fCoded = false;
    std::vector<RefPopupItem> fItems;
    TQXCountedPtrArray<IShParameterComponent> fComponents;
    std::vector<TQXCountedPtr<RefHostPart>> fChildren;
    const RefParamField* fField = nullptr;
    int32_t fElement = -1;
    int32_t fInvalidations = 0;
    int32_t fDraws = 0;
    int32_t fTracking = 0;

    int32_t fRefCount = 1;
    bool fDestroying = false;
    bool fDelegating = false;
    IQXUnknown* fInner = nullptr; // the plug-in part's creation reference
    IMFExPart* fExPart = nullptr;
    IMFExResponder* fExResponder = nullptr;
    std::string fPlugInName;
    std::string fName;
};

// What a panel edits: a component's exchanger and block, with its class.
struct RefPanelTarget {
    const RefClassInfo* fClass = nullptr;
    IExDataExchanger* fExchanger = nullptr; // not owned; outlives the panel
    // Primitives take the MultiCompData record of a chooser hand-over themselves;
    // for any other target the panel frees an unhandled record.
    bool TakesComponentLists() const;
};

class RefPanel {
public:
    // Builds the panel of the target's class from its description (throws
    // RefPanelFailure when a plug-in part cannot be made, RefPanelError when the
    // class has no panel). Plug-in parts come from the Gas module.
    RefPanel(const RefPanelTarget& target, const RefModules& modules);
    // The same from a part list given here instead of the class's description.
    RefPanel(const RefPanelTarget& target, const RefModules& modules,
             const nlohmann::ordered_json& parts);
    // SelfPrepareToDestroy to every plug-in part, then the tree goes.
    ~RefPanel();
    RefPanel(const RefPanel&) = delete;
    RefPanel& operator=(const RefPanel&) = delete;

    // Reads the fields into the bound parts, lets the modifier chooser fill itself
    // from the component (5110) and sends 104 to the plug-in parts.
    void Show();
    // Reads the fields again and sends 104.
    void Refresh();

    // A part by id ("DePr") or by bound field ("fQuality", "fAmplitude[1]"), or null.
    RefHostPart* Find(const std::string& name) const;
    RefHostPart* GetRoot() const { return fRoot.Get(); }

    // The user's actions; each ends with Refresh. Throw RefPanelError for a bad
    // command and RefPanelFailure when a plug-in part fails.
    // Presses a part: a button reports message 5; any other part's plug-in part
    // gets SelfMouseDown (a popup fills itself then).
    void Press(const std::string& name);
    // Chooses item index of a popup.
    void Choose(const std::string& name, int32_t index);
    // Sets a value: a number, true/false, a text, or a popup's item code ("Opt3").
    void Set(const std::string& name, const nlohmann::ordered_json& value);
    // Gives the chooser new components of these modifier classes, in order.
    void SetModifiers(const std::vector<std::string>& classNames);
    // Runs one command object ({"press": …}, {"choose": …, "index": …}, {"set": …,
    // "value": …}, {"modifiers": […]}).
    void Apply(const nlohmann::ordered_json& command);

    // Every part in tree order: id, kind, value, enabled, items (popups and the
    // chooser), field (bound parts), part (plug-in class).
    nlohmann::ordered_json State() const;

    // Host side, for the parts.
    const RefPanelTarget& GetTarget() const { return fTarget; }
    void* GetBlock() const;
    QXCOMErr DeliverToComponent(int32_t message, IMFResponder* source, void* data);
    // Number of MultiCompData records the panel freed because nobody took them.
    int32_t GetFreedRecordCount() const { return fFreedRecords; }
    // Every message that reached the component, in order (a test aid).
    struct Delivery {
        int32_t fMessage;
        int32_t fSourceID; // 0 without a source
        bool fWithData;
    };
    const std::vector<Delivery>& GetDeliveries() const { return fDeliveries; }

private:
    void Create(const nlohmann::ordered_json& parts);
    void Build(const nlohmann::ordered_json& parts, RefHostPart* parent);
    void ReadFields(RefHostPart* part);
    void SendToPlugIns(RefHostPart* part, int32_t message);
    void PrepareToDestroy(RefHostPart* part);
    RefHostPart* Require(const std::string& name) const;

    RefPanelTarget fTarget;
    RefModules fModules; // the modules themselves are not owned
    TQXCountedPtr<RefHostPart> fRoot;
    int32_t fFreedRecords = 0;
    std::vector<Delivery> fDeliveries;
};
