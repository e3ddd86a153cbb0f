// Panel messages of a gas primitive: the ramp-off presets and switches, the
// re-seed button and the hand-over of the modifier list.
#include "common/MultiCompData.h"
#include "frame/QXUtilities.h"
#include "gas/GasBase.h"
#include "gas/GasPresets.h"

namespace {

// Switch ids in bit order (bit k = 1 << k), for the density and the colour flag words.
const char kDensitySwitches[16][5] = {"DPHU", "DPHD", "DNHU", "DNHD", "DPXC", "DPYC",
                                      "DPZC", "DNXC", "DNYC", "DNZC", "DXPo", "DYPo",
                                      "DZPo", "DXNe", "DYNe", "DZNe"};
const char kColorSwitches[16][5] = {"FPHU", "FPHD", "FNHU", "FNHD", "FPXC", "FPYC", "FPZC", "FNXC",
                                    "FNYC", "FNZC", "FXPo", "FYPo", "FZPo", "FXNe", "FYNe", "FZNe"};

// The six choices of a primitive's colour-scheme popup, in the order of its presets.
constexpr int32_t kSchemeChoices[6] = {QXFourCC("Opt0"), QXFourCC("Opt1"), QXFourCC("Opt2"),
                                       QXFourCC("Opt3"), QXFourCC("Opt4"), QXFourCC("Opt5")};

int32_t CodeOf(const char (&s)[5]) {
    return QXFourCC(s);
}

int FindSwitch(const char (&ids)[16][5], int32_t id) {
    for (int bit = 0; bit < 16; ++bit)
        if (CodeOf(ids[bit]) == id) return bit;
    return -1;
}

void ToggleBit(IMFPart* part, int32_t& flags, int bit) {
    uint8_t on = 0;
    part->GetPartValue(&on, kPartValueBool);
    if (on)
        flags |= (1 << bit);
    else
        flags &= ~(1 << bit);
}

} // namespace

QXCOMErr GasBase::SimpleHandleEvent(int32_t message, IMFResponder* source, void* data) {
    bool takenOver = false;

    if (message == kMsgChooserFill && source) {
        TQXCountedPtr<IMultipleComponentChooser> chooser;
        source->QueryInterface(IID_IMultipleComponentChooser, chooser.GetOutVoid());
        if (chooser) chooser->SetChosenComponents(fData.fModifierList);
    } else if (message == kMsgPartValueChanged && source) {
        TQXCountedPtr<IMFPart> part;
        source->QueryInterface(IID_IMFPart, part.GetOutVoid());
        if (part) {
            const int32_t id = part->GetPartID();
            int bit = -1;
            if (id == QXFourCC("CoPr") || id == QXFourCC("DePr")) {
                int32_t value = -1;
                part->GetPartValue(&value, kPartValueInt32);
                if (id == QXFourCC("CoPr"))
                    SetColorPreset(value);
                else
                    SetDensityPreset(value);
                // The popup shows no preset again, so the same one can be chosen twice.
                part->SetPartValue(&kNoPreset, kPartValueInt32, 0, 0);
                // The prepared ramp-off constants follow the new flags and pairs.
                fNeedsPreProcess = true;
            } else if ((bit = FindSwitch(kDensitySwitches, id)) >= 0) {
                ToggleBit(part.Get(), fData.fDensityRampFlags, bit);
                fNeedsPreProcess = true;
            } else if ((bit = FindSwitch(kColorSwitches, id)) >= 0) {
                ToggleBit(part.Get(), fData.fColorRampFlags, bit);
            } else if (id == QXFourCC("SEED")) {
                fData.fSeed = static_cast<float>(QXRandom());
                fNeedsNoiseInit = true;
            } else if (id == QXFourCC("Ctrl") && data) {
                // The record is ours now: take the chosen components, then free it.
                MultiCompData* record = static_cast<MultiCompData*>(data);
                if (record->fChooser && record->fMessage >= kMsgChooserFirst &&
                    record->fMessage <= kMsgChooserLast) {
                    record->fChooser->GetChosenComponents(fData.fModifierList);
                    fNeedsModifierInit = true;
                }
                record->fChooser.Clear();
                delete record;
                takenOver = true;
            }
        }
    }

    if (!takenOver) TBasicDataExchanger::SimpleHandleEvent(message, source, data);
    return QX_S_FALSE;
}

void GasBase::HandleSchemePopup(int32_t message, IMFResponder* source, int32_t popupID,
                                const int32_t (&presets)[6]) {
    if (message != kMsgPartValueChanged || !source) return;
    TQXCountedPtr<IMFPart> part;
    source->QueryInterface(IID_IMFPart, part.GetOutVoid());
    if (!part || part->GetPartID() != popupID) return;
    int32_t value = -1;
    part->GetPartValue(&value, kPartValueInt32);
    for (int i = 0; i < 6; ++i)
        if (value == kSchemeChoices[i]) CopyGradientPreset(presets[i], fData.fColorGradient);
    part->SetPartValue(&kNoPreset, kPartValueInt32, 0, 0);
}
