// The plug-in part around the controls every gas primitive's panel shares. It
// keeps the 32 ramp-off checkboxes in step with the two ramp-off bit sets, turns
// a density-source choice into the name and number of the source, and hands the
// modifier chooser's notifications to the primitive as a MultiCompData record.
// It writes nothing into the primitive itself: every change goes through the
// values of host parts or through a message the primitive handles.
#pragma once

#include <cstdint>

#include "frame/QXCountedPtr.h"
#include "frame/TBasicPart.h"
#include "host/Scene.h"

class GasCommonPart final : public TBasicPart {
public:
    // CLSID_GasCommonPart answers the object itself.
    QXCOMErr QueryInterface(const QXGUID& iid, void** out) override;
    uint32_t Release() override { return ReleaseAs(this); }
    void SelfPrepareToDestroy() override;
    // Takes the current scene (none when the host has no current document).
    void FinishCreateFromResource() override;
    // 104: checkboxes from "Ramp" and "ColR"; 5102-5104 from a chooser: the
    // MultiCompData hand-over (taken); 5: presets and the density source; 9: taken.
    bool Receive(int32_t message, IMFResponder* source, void* data) override;

    // Enables the built-in noise controls (child "Opti") when present.
    void EnableNoisePart(bool enable);
    // Sets the 16 checkboxes of the density (or colour) column from a bit set.
    void UpdateIntensityRampCheckBoxes(int32_t flags);
    void UpdateColorRampCheckBoxes(int32_t flags);

private:
    void ChooseDensitySource(IMFResponder* source);

    TQXCountedPtr<I3DShScene> fScene;
};

// Sets the "bool" value of the child of panel with that id, when there is one.
void SetBooleanValue(IMFPart* panel, int32_t id, bool value);
