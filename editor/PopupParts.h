// Popups that offer the scene's master shaders or meshes by name, filled from
// the current scene each time the user presses them, and the choosers that write
// a choice into a name child and a source-number child (both bound by the panel
// to parameter fields). Every popup has the form: the scene names, a separator
// (one index), then the tail entries.
#pragma once

#include <cstdint>

#include "frame/QXArray.h"
#include "frame/QXCountedPtr.h"
#include "frame/QXString.h"
#include "frame/TBasicPart.h"
#include "host/Scene.h"

// The scene's master shaders (fType 0: then the four noises; 1: then the "none"
// text; other: nothing after the separator).
class ShaderPopupPart final : public TBasicPart {
public:
    QXCOMErr QueryInterface(const QXGUID& iid, void** out) override;
    uint32_t Release() override { return ReleaseAs(this); }
    // Rebuilds the popup from the scene (when there is one), then the default answer.
    TMFEventResult SelfMouseDown(const TQXPoint& point, TQXPlatformEvent* event) override;
    void SelfPrepareToDestroy() override;
    void FinishCreateFromResource() override;
    // "Type" → fType.
    bool ReadAttribute(int32_t attribute, IMFAttributeStream* stream) override;

    void BuildPopup();

private:
    int32_t fType = 0;
    TQXCountedPtr<I3DShScene> fScene;
};

// A group around a shader popup ("ShaP") writing the chosen name and source number.
class ShaderChooserPart final : public TBasicPart {
public:
    QXCOMErr QueryInterface(const QXGUID& iid, void** out) override;
    uint32_t Release() override { return ReleaseAs(this); }
    void SelfPrepareToDestroy() override;
    // Takes the scene, then renames the children "PaID" and "ShNa" to the ids of
    // the attributes.
    void FinishCreateFromResource() override;
    bool Receive(int32_t message, IMFResponder* source, void* data) override;
    // "PaID" → fIndexPartID, "ShNa" → fNamePartID.
    bool ReadAttribute(int32_t attribute, IMFAttributeStream* stream) override;

private:
    int32_t fIndexPartID = QXFourCC("PaID");
    int32_t fNamePartID = QXFourCC("ShNa");
    TQXCountedPtr<I3DShScene> fScene;
};

// The scene's meshes, then the "none" text.
class MeshPopupPart final : public TBasicPart {
public:
    QXCOMErr QueryInterface(const QXGUID& iid, void** out) override;
    uint32_t Release() override { return ReleaseAs(this); }
    TMFEventResult SelfMouseDown(const TQXPoint& point, TQXPlatformEvent* event) override;
    void SelfPrepareToDestroy() override;
    void FinishCreateFromResource() override;

    void BuildPopup();

private:
    TQXCountedPtr<I3DShScene> fScene;
};

// A group around a mesh popup ("MesP") writing the chosen name and source number
// into its children "MeNa" and "MeID".
class MeshChooserPart final : public TBasicPart {
public:
    QXCOMErr QueryInterface(const QXGUID& iid, void** out) override;
    uint32_t Release() override { return ReleaseAs(this); }
    void SelfPrepareToDestroy() override;
    void FinishCreateFromResource() override;
    bool Receive(int32_t message, IMFResponder* source, void* data) override;

private:
    int32_t fIndexPartID = QXFourCC("MeID");
    int32_t fNamePartID = QXFourCC("MeNa");
    TQXCountedPtr<I3DShScene> fScene;
};

// Fills the text popup with that id in panel's subtree (panel included): names
// 0 … n − tailCount − 1, a separator, then the last tailCount names. An empty
// list changes nothing; a missing popup throws QX_E_NILPOINTER.
void BuildCustomPopupMenu(IMFPart* panel, int32_t id, const TQXClassArray<TQXDynamicString>& names,
                          int32_t tailCount);
// The names of the scene's master shaders, in scene order (names is resized).
void GetShaderNames(I3DShScene* scene, TQXClassArray<TQXDynamicString>& names);
// Appends the names of the scene's meshes: instances of kind 1 with a facet mesh
// of at least one facet and a 3D object, in scene order.
void GetMeshNames(I3DShScene* scene, TQXClassArray<TQXDynamicString>& names);
