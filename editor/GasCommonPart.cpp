#include "editor/GasCommonPart.h"

#include "common/GasClassIDs.h"
#include "common/GasHost.h"
#include "common/GasPresetFlags.h"
#include "common/MultiCompData.h"
#include "frame/QXException.h"
#include "frame/QXString.h"
#include "host/Shading.h"

namespace {

// Messages of the panel: the host shows the primitive's values (104) and a
// message the part acknowledges (9).
constexpr int32_t kMsgPanelShown = 104;
constexpr int32_t kMsgAcknowledged = 9;

// Checkbox ids by ramp-off bit, density column and colour column.
const char kDensityBoxes[16][5] = {"DPHU", "DPHD", "DNHU", "DNHD", "DPXC", "DPYC", "DPZC", "DNXC",
                                   "DNYC", "DNZC", "DXPo", "DYPo", "DZPo", "DXNe", "DYNe", "DZNe"};
const char kColorBoxes[16][5] = {"FPHU", "FPHD", "FNHU", "FNHD", "FPXC", "FPYC", "FPZC", "FNXC",
                                 "FNYC", "FNZC", "FXPo", "FYPo", "FZPo", "FXNe", "FYNe", "FZNe"};

TQXCountedPtr<IMFPart> FindChild(IMFPart* parent, int32_t id) {
    TQXCountedPtr<IMFPart> child;
    if (parent) parent->FindChildPartByID(child.GetOutPtr(), id);
    return child;
}

void UpdateBoxes(IMFPart* panel, const char (&ids)[16][5], int32_t flags) {
    if (!panel) return;
    for (int bit = 0; bit < 16; ++bit)
        SetBooleanValue(panel, QXFourCC(ids[bit]), ((flags >> bit) & 1) != 0);
}

} // namespace

void SetBooleanValue(IMFPart* panel, int32_t id, bool value) {
    TQXCountedPtr<IMFPart> child = FindChild(panel, id);
    const uint8_t flag = value ? 1 : 0;
    if (child) child->SetPartValue(&flag, kPartValueBool, false, false);
}

QXCOMErr GasCommonPart::QueryInterface(const QXGUID& iid, void** out) {
    if (iid == CLSID_GasCommonPart) return AnswerInterface(static_cast<TBasicUnknown*>(this), out);
    return TBasicPart::QueryInterface(iid, out);
}

void GasCommonPart::SelfPrepareToDestroy() {
    fScene.Clear();
    TBasicPart::SelfPrepareToDestroy();
}

void GasCommonPart::FinishCreateFromResource() {
    GetScene(fScene.GetOutPtr());
}

void GasCommonPart::EnableNoisePart(bool enable) {
    TQXCountedPtr<IMFPart> noise = FindChild(GetThisPartNoAddRef(), QXFourCC("Opti"));
    if (noise) noise->EnablePart(enable);
}

void GasCommonPart::UpdateIntensityRampCheckBoxes(int32_t flags) {
    UpdateBoxes(GetThisPartNoAddRef(), kDensityBoxes, flags);
}

void GasCommonPart::UpdateColorRampCheckBoxes(int32_t flags) {
    UpdateBoxes(GetThisPartNoAddRef(), kColorBoxes, flags);
}

bool GasCommonPart::Receive(int32_t message, IMFResponder* source, void* data) {
    (void)data;
    if (message == kMsgPanelShown) {
        IMFPart* panel = GetThisPartNoAddRef();
        if (!panel) return false;
        int32_t flags = 0;
        if (TQXCountedPtr<IMFPart> ramp = FindChild(panel, QXFourCC("Ramp")))
            ramp->GetPartValue(&flags, kPartValueInt32);
        UpdateIntensityRampCheckBoxes(flags);
        TQXCountedPtr<IMFPart> colorRamp = FindChild(panel, QXFourCC("ColR"));
        if (!colorRamp) return false;
        flags = 0;
        colorRamp->GetPartValue(&flags, kPartValueInt32);
        UpdateColorRampCheckBoxes(flags);
        return false;
    }
    if (message >= kMsgChooserFirst && message <= kMsgChooserLast) {
        if (!source) return false;
        TQXCountedPtr<IMultipleComponentChooser> chooser;
        source->QueryInterface(IID_IMultipleComponentChooser, chooser.GetOutVoid());
        // Without a host part the broadcast could go nowhere, so no record is made
        // that nobody would free.
        if (chooser && GetThisPartNoAddRef()) {
            MultiCompData* record = new MultiCompData(message, chooser.Get());
            if (record) BroadcastUp(kMsgPartValueChanged, record);
        }
        return true;
    }
    if (message == kMsgPartValueChanged) {
        if (!source) return false;
        TQXCountedPtr<IMFPart> part;
        source->QueryInterface(IID_IMFPart, part.GetOutVoid());
        if (!part) return false;
        const int32_t id = part->GetPartID();
        if (id == QXFourCC("DePr") || id == QXFourCC("CoPr")) {
            int32_t code = -1;
            part->GetPartValue(&code, kPartValueInt32);
            if (id == QXFourCC("DePr"))
                UpdateIntensityRampCheckBoxes(GetDensityFlag(code));
            else
                UpdateColorRampCheckBoxes(GetDensityFlag(code));
        } else if (id == QXFourCC("ShPo")) {
            ChooseDensitySource(source);
        }
        return false;
    }
    return message == kMsgAcknowledged;
}

// Choice in the density-source popup (kind 0): the master shaders, a separator,
// then the four built-in noises. A master shader writes its name and source 0
// and disables the noise controls; a noise writes its name and its number 1-4.
// A panel without "ShaN" or "CusI" skips the missing child; a part created
// without a current scene writes nothing (it cannot tell shaders from noises)
// but still resets the popup.
void GasCommonPart::ChooseDensitySource(IMFResponder* source) {
    TQXCountedPtr<IMFTextPopupPart> popup;
    source->QueryInterface(IID_IMFTextPopupPart, popup.GetOutVoid());
    if (!popup) QX_THROW(QX_E_NILPOINTER);
    if (popup->GetItemCount() <= 1) return; // reset state: nothing was chosen
    int32_t index = -1;
    {
        TQXCountedPtr<IMFPart> popupPart;
        source->QueryInterface(IID_IMFPart, popupPart.GetOutVoid());
        if (popupPart) popupPart->GetPartValue(&index, kPartValueInt32);
    }
    IMFPart* panel = GetThisPartNoAddRef();
    if (!panel) return;
    TQXCountedPtr<IMFPart> nameChild = FindChild(panel, QXFourCC("ShaN"));
    TQXCountedPtr<IMFPart> numberChild = FindChild(panel, QXFourCC("CusI"));

    if (fScene) {
        const int32_t count = fScene->GetMasterShadersCount();
        TQXDynamicString name;
        int32_t number = 0;
        bool builtIn = false;
        if (count > index) {
            TQXCountedPtr<I3DShMasterShader> master;
            fScene->GetMasterShaderByIndex(master.GetOutPtr(), index);
            if (master) master->GetName(name);
        } else {
            number = index - count;
            GetNoiseName(number, name);
            builtIn = true;
        }
        if (nameChild) nameChild->SetPartValue(&name, kPartValueString, false, false);
        if (numberChild) numberChild->SetPartValue(&number, kPartValueInt32, false, false);
        EnableNoisePart(builtIn);
    }

    popup->RemoveAllItems();
    popup->AppendItem(TQXDynamicString(""));
    panel->InvalidatePart();
}
