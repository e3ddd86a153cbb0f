/*
 * Fills popups with the scene's shader or mesh names and turns a choice into a name and a number
 * stored in two other parts of the panel. The popup parts rebuild their items on mouse down; the
 * chooser parts react to the popup's value message. Both sides depend on one item order, scene
 * names, separator, then tail, because the choosers derive the number from the item's position.
 * After a choice the popup holds a single empty item until the next mouse down rebuilds it. The
 * scene is taken in FinishCreateFromResource and dropped in SelfPrepareToDestroy.
 */
#include "editor/PopupParts.h"

#include "common/GasClassIDs.h"
#include "common/GasHost.h"
#include "frame/QXException.h"
#include "frame/QXUtilities.h"
#include "host/Rendering.h"
#include "host/Shading.h"

namespace {

// Item of the gas string list that names "no shader" / "no mesh".
constexpr int16_t kNoneString = 8;

// A null parent and a missing child both give a null pointer, so callers test only the result.
TQXCountedPtr<IMFPart> FindChild(IMFPart* parent, int32_t id) {
    TQXCountedPtr<IMFPart> child;
    if (parent) parent->FindChildPartByID(child.GetOutPtr(), id);
    return child;
}

// Appends item 8 of the gas string list; the caller has the resources open.
void AppendNoneText(TQXClassArray<TQXDynamicString>& names) {
    // The text is appended even when it could not be read and is empty, so the tail count the
    // callers pass on still matches the list.
    TQXDynamicString text;
    if (gResourceUtilities) gResourceUtilities->GetIndexedString(text, kGasStringList, kNoneString);
    names.AddElem(text);
}

// A choice handled by a chooser: the index and the text of the chosen item go to
// the number and name children, then the popup is emptied again. Children that
// are missing are skipped.
void WriteChoice(IMFPart* panel, int32_t nameID, int32_t indexID, const TQXString& name,
                 int32_t number) {
    TQXCountedPtr<IMFPart> nameChild = FindChild(panel, nameID);
    TQXCountedPtr<IMFPart> numberChild = FindChild(panel, indexID);
    if (nameChild) nameChild->SetPartValue(&name, kPartValueString, false, false);
    if (numberChild) numberChild->SetPartValue(&number, kPartValueInt32, false, false);
}

void ResetPopup(IMFResponder* source) {
    TQXCountedPtr<IMFTextPopupPart> popup;
    source->QueryInterface(IID_IMFTextPopupPart, popup.GetOutVoid());
    // A source that is not a text popup is an error here, not a case to skip.
    if (!popup) QX_THROW(QX_E_NILPOINTER);
    popup->RemoveAllItems();
    popup->AppendItem(TQXDynamicString(""));
}

// The source of a value message as a part with that id, or null.
TQXCountedPtr<IMFPart> PopupSource(int32_t message, IMFResponder* source, int32_t popupID) {
    TQXCountedPtr<IMFPart> part;
    if (message != kMsgPartValueChanged || !source) return part;
    source->QueryInterface(IID_IMFPart, part.GetOutVoid());
    // Value messages from other parts end up as null too, which leaves the Receive methods a
    // single test.
    if (part && part->GetPartID() != popupID) part.Clear();
    return part;
}

} // namespace

// Shows names as a popup menu in which the last tailCount entries follow a separator. An empty
// list leaves the present items untouched; a missing popup throws.
void BuildCustomPopupMenu(IMFPart* panel, int32_t id, const TQXClassArray<TQXDynamicString>& names,
                          int32_t tailCount) {
    const int32_t n = static_cast<int32_t>(names.GetElemCount());
    if (n == 0) return;
    TQXCountedPtr<IMFPart> part = FindChild(panel, id);
    if (!part) QX_THROW(QX_E_NILPOINTER);
    TQXCountedPtr<IMFTextPopupPart> popup;
    part->QueryInterface(IID_IMFTextPopupPart, popup.GetOutVoid());
    if (!popup) QX_THROW(QX_E_NILPOINTER);
    // A tail longer than the list would leave no scene names; it is cut to the list.
    const int32_t tail = tailCount < 0 ? 0 : (tailCount > n ? n : tailCount);
    popup->RemoveAllItems();
    for (int32_t i = 0; i < n - tail; ++i)
        popup->AppendItem(names[i]);
    // The separator takes a position of its own, and the choosers count on it: with 3 shaders and
    // 4 noises the names are at 0 to 2, the separator at 3 and the noises at 4 to 7. It is added
    // even when there are no scene names, so the tail then starts at 1.
    popup->AppendSeparator();
    for (int32_t i = n - tail; i < n; ++i)
        popup->AppendItem(names[i]);
}

void GetShaderNames(I3DShScene* scene, TQXClassArray<TQXDynamicString>& names) {
    if (!scene) return;
    const int32_t count = scene->GetMasterShadersCount();
    // Sizing the array first keeps name i at shader index i, even where a shader is missing.
    // Appending only the shaders found would shift the later names against the count
    // ShaderChooserPart compares with.
    if (count < 0 || !names.SetElemCount(static_cast<uint32_t>(count))) return;
    for (int32_t i = 0; i < count; ++i) {
        // A scene that gives no shader for an index leaves that name empty.
        TQXCountedPtr<I3DShMasterShader> master;
        scene->GetMasterShaderByIndex(master.GetOutPtr(), i);
        if (master) master->GetName(names[i]);
    }
}

// Lists the tree elements that are instances of kind 1 with a 3D object and a rendering mesh of at
// least one facet. Skipped elements leave no gap, so a position in the list is not a tree index;
// the choice is therefore passed on by name.
void GetMeshNames(I3DShScene* scene, TQXClassArray<TQXDynamicString>& names) {
    if (!scene) return;
    const int32_t count = scene->GetTreeElementCount();
    for (int32_t i = 0; i < count; ++i) {
        TQXCountedPtr<I3DShTreeElement> element;
        // Adopt takes over the reference the call returns, so each pass of the loop releases its
        // element, also on continue. The object below is held the same way.
        element.Adopt(scene->GetTreeElementByIndex(i));
        if (!element) continue;
        TQXCountedPtr<I3DShInstance> instance;
        element->QueryInterface(IID_I3DShInstance, instance.GetOutVoid());
        if (!instance || instance->GetInstanceKind() != 1) continue;
        const FacetMesh* mesh = instance->GetRenderingFacetMesh();
        if (!mesh || mesh->fFacetCount == 0) continue;
        TQXCountedPtr<I3DShObject> object;
        object.Adopt(instance->Get3DObject());
        if (!object) continue;
        TQXDynamicString name;
        element->GetName(name);
        names.AddElem(name);
    }
}

// ---------------------------------------------------------------------------
// ShaderPopupPart

QXCOMErr ShaderPopupPart::QueryInterface(const QXGUID& iid, void** out) {
    if (iid == CLSID_ShaderPopupPart)
        return AnswerInterface(static_cast<TBasicUnknown*>(this), out);
    return TBasicPart::QueryInterface(iid, out);
}

TMFEventResult ShaderPopupPart::SelfMouseDown(const TQXPoint& point, TQXPlatformEvent* event) {
    // Rebuilding comes before the base class handles the click, so the items match the scene at
    // that moment. Without a scene the popup keeps the items it has.
    if (fScene) BuildPopup();
    return TBasicPart::SelfMouseDown(point, event);
}

void ShaderPopupPart::SelfPrepareToDestroy() {
    fScene.Clear();
    fType = 0;
    TBasicPart::SelfPrepareToDestroy();
}

void ShaderPopupPart::FinishCreateFromResource() {
    GetScene(fScene.GetOutPtr());
}

bool ShaderPopupPart::ReadAttribute(int32_t attribute, IMFAttributeStream* stream) {
    if (attribute != QXFourCC("Type") || !stream) return false;
    stream->ReadInt32(fType);
    return true;
}

void ShaderPopupPart::BuildPopup() {
    // AppendNoneText opens no resources itself and needs this scope; GetNoiseName nests one of its
    // own.
    TGasResources resources;
    TQXClassArray<TQXDynamicString> names;
    GetShaderNames(fScene.Get(), names);
    int32_t tail = 0;
    // Type 0 offers the four noises and type 1 the "none" text; other types get no tail. The
    // noises must be added in the order 1 to 4, since the chooser takes the source number from the
    // position, and tail must equal the number of entries added.
    if (fType == 0) {
        for (int32_t source = 1; source <= 4; ++source) {
            TQXDynamicString name;
            GetNoiseName(source, name);
            names.AddElem(name);
        }
        tail = 4;
    } else if (fType == 1) {
        AppendNoneText(names);
        tail = 1;
    }
    if (IMFPart* part = GetThisPartNoAddRef())
        BuildCustomPopupMenu(part, part->GetPartID(), names, tail);
}

// ---------------------------------------------------------------------------
// ShaderChooserPart

QXCOMErr ShaderChooserPart::QueryInterface(const QXGUID& iid, void** out) {
    if (iid == CLSID_ShaderChooserPart)
        return AnswerInterface(static_cast<TBasicUnknown*>(this), out);
    return TBasicPart::QueryInterface(iid, out);
}

void ShaderChooserPart::SelfPrepareToDestroy() {
    fScene.Clear();
    TBasicPart::SelfPrepareToDestroy();
}

void ShaderChooserPart::FinishCreateFromResource() {
    GetScene(fScene.GetOutPtr());
    if (!fScene) return;
    IMFPart* panel = GetThisPartNoAddRef();
    // The two children are found by their initial ids and then given the ids from ReadAttribute,
    // under which WriteChoice looks them up later. The attributes must therefore have been read by
    // now. Without a scene the children keep their initial ids, and Receive writes nothing to
    // them.
    if (TQXCountedPtr<IMFPart> index = FindChild(panel, QXFourCC("PaID")))
        index->SetPartID(fIndexPartID);
    if (TQXCountedPtr<IMFPart> name = FindChild(panel, QXFourCC("ShNa")))
        name->SetPartID(fNamePartID);
}

bool ShaderChooserPart::ReadAttribute(int32_t attribute, IMFAttributeStream* stream) {
    if (!stream) return false;
    if (attribute == QXFourCC("PaID")) {
        stream->ReadFourCharCode(fIndexPartID);
        return true;
    }
    if (attribute == QXFourCC("ShNa")) {
        stream->ReadFourCharCode(fNamePartID);
        return true;
    }
    return false;
}

// Without a scene the chooser cannot tell master shaders from the tail, so it
// writes nothing and only empties the popup.
bool ShaderChooserPart::Receive(int32_t message, IMFResponder* source, void*) {
    TQXCountedPtr<IMFPart> popup = PopupSource(message, source, QXFourCC("ShaP"));
    if (!popup) return false;
    int32_t index = -1;
    TQXDynamicString name;
    popup->GetPartValue(&index, kPartValueInt32);
    popup->GetPartValue(&name, kPartValueString);
    IMFPart* panel = GetThisPartNoAddRef();
    if (!panel) return false;
    if (fScene) {
        const int32_t count = fScene->GetMasterShadersCount();
        // Positions below the shader count give 0. With 3 shaders, index 1 gives 0, index 4 (the
        // first entry after the separator) gives 4 - 3 = 1, and index 7 gives 4.
        const int32_t number = count > index ? 0 : index - count;
        WriteChoice(panel, fNamePartID, fIndexPartID, name, number);
    }
    // The reset must come last, because it removes the item whose index and text were read above.
    ResetPopup(source);
    panel->InvalidatePart();
    return false;
}

// ---------------------------------------------------------------------------
// MeshPopupPart

QXCOMErr MeshPopupPart::QueryInterface(const QXGUID& iid, void** out) {
    if (iid == CLSID_MeshPopupPart) return AnswerInterface(static_cast<TBasicUnknown*>(this), out);
    return TBasicPart::QueryInterface(iid, out);
}

TMFEventResult MeshPopupPart::SelfMouseDown(const TQXPoint& point, TQXPlatformEvent* event) {
    if (fScene) BuildPopup();
    return TBasicPart::SelfMouseDown(point, event);
}

void MeshPopupPart::SelfPrepareToDestroy() {
    fScene.Clear();
    TBasicPart::SelfPrepareToDestroy();
}

void MeshPopupPart::FinishCreateFromResource() {
    GetScene(fScene.GetOutPtr());
}

void MeshPopupPart::BuildPopup() {
    TGasResources resources;
    IMFPart* part = GetThisPartNoAddRef();
    if (!part) return;
    TQXClassArray<TQXDynamicString> names;
    GetMeshNames(fScene.Get(), names);
    // The "none" text is added even when no mesh qualifies, so the list is never empty and the
    // popup is always refilled.
    AppendNoneText(names);
    BuildCustomPopupMenu(part, part->GetPartID(), names, 1);
}

// ---------------------------------------------------------------------------
// MeshChooserPart

QXCOMErr MeshChooserPart::QueryInterface(const QXGUID& iid, void** out) {
    if (iid == CLSID_MeshChooserPart)
        return AnswerInterface(static_cast<TBasicUnknown*>(this), out);
    return TBasicPart::QueryInterface(iid, out);
}

void MeshChooserPart::SelfPrepareToDestroy() {
    fScene.Clear();
    TBasicPart::SelfPrepareToDestroy();
}

void MeshChooserPart::FinishCreateFromResource() {
    GetScene(fScene.GetOutPtr());
}

// The last item (the "none" text) gives source 1, any mesh source 0; the number
// depends only on the popup, so the chooser needs no scene here.
bool MeshChooserPart::Receive(int32_t message, IMFResponder* source, void*) {
    TQXCountedPtr<IMFPart> popup = PopupSource(message, source, QXFourCC("MesP"));
    if (!popup) return false;
    int32_t index = -1;
    TQXDynamicString name;
    popup->GetPartValue(&index, kPartValueInt32);
    popup->GetPartValue(&name, kPartValueString);
    IMFPart* panel = GetThisPartNoAddRef();
    if (!panel) return false;
    TQXCountedPtr<IMFTextPopupPart> items;
    source->QueryInterface(IID_IMFTextPopupPart, items.GetOutVoid());
    // Tested before WriteChoice, so a source of the wrong kind throws while both children still
    // hold their old values.
    if (!items) QX_THROW(QX_E_NILPOINTER);
    // The item count includes the separator and must be taken before ResetPopup. Two meshes, the
    // separator and the "none" text make 4 items: index 1 gives 3 > 1, so 0; index 3 gives 3 > 3,
    // which is false, so 1.
    const int32_t number = items->GetItemCount() - 1 > index ? 0 : 1;
    WriteChoice(panel, fNamePartID, fIndexPartID, name, number);
    ResetPopup(source);
    panel->InvalidatePart();
    return false;
}
