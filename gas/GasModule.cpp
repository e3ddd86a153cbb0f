// The Gas module's class table, the one place that sees gas/, modifiers/ and
// editor/ together, and its module-wide start-up and tear-down.
#include "common/GasClassIDs.h"
#include "editor/GasCommonPart.h"
#include "editor/PopupParts.h"
#include "frame/QXModule.h"
#include "gas/Clouds.h"
#include "gas/Fire.h"
#include "gas/GasPresets.h"
#include "gas/RisingSmoke.h"
#include "gas/Smog.h"
#include "modifiers/BendModifier.h"
#include "modifiers/BulgeModifier.h"
#include "modifiers/NoiseModifier.h"
#include "modifiers/PunchModifier.h"
#include "modifiers/ScaleModifier.h"
#include "modifiers/ShiftModifier.h"
#include "modifiers/StretchModifier.h"
#include "modifiers/TaperModifier.h"
#include "modifiers/TwistModifier.h"
#include "modifiers/WaveModifier.h"

// Rows in the order MakeCOMObject tests them.
const TQXClassTableEntry gClassTable[] = {
    // primitives (gas/)
    {"Fire", CLSID_Fire, &QXCreateComponent<Fire>},
    {"Smog", CLSID_Smog, &QXCreateComponent<Smog>},
    {"RisingSmoke", CLSID_RisingSmoke, &QXCreateComponent<RisingSmoke>},
    {"Clouds", CLSID_Clouds, &QXCreateComponent<Clouds>},
    // modifiers (modifiers/)
    {"Taper", CLSID_Taper, &QXCreateComponent<TaperModifier>},
    {"Wave", CLSID_Wave, &QXCreateComponent<WaveModifier>},
    {"Bulge", CLSID_Bulge, &QXCreateComponent<BulgeModifier>},
    {"Punch", CLSID_Punch, &QXCreateComponent<PunchModifier>},
    {"Twist", CLSID_Twist, &QXCreateComponent<TwistModifier>},
    {"Bend", CLSID_Bend, &QXCreateComponent<BendModifier>},
    {"Shift", CLSID_Shift, &QXCreateComponent<ShiftModifier>},
    {"Noise", CLSID_Noise, &QXCreateComponent<NoiseModifier>},
    {"Stretch", CLSID_Stretch, &QXCreateComponent<StretchModifier>},
    {"Scale", CLSID_Scale, &QXCreateComponent<ScaleModifier>},
    // editor parts (editor/)
    {"GasCommonPart", CLSID_GasCommonPart, &QXCreateComponent<GasCommonPart>},
    {"ShaderPopupPart", CLSID_ShaderPopupPart, &QXCreateComponent<ShaderPopupPart>},
    {"ShaderChooserPart", CLSID_ShaderChooserPart, &QXCreateComponent<ShaderChooserPart>},
    {"MeshPopupPart", CLSID_MeshPopupPart, &QXCreateComponent<MeshPopupPart>},
    {"MeshChooserPart", CLSID_MeshChooserPart, &QXCreateComponent<MeshChooserPart>},
};
// Nineteen rows: four primitives, ten modifiers and five editor parts. The count comes from the
// array itself, so adding or removing a row needs no second edit here.
const size_t gClassTableSize = sizeof(gClassTable) / sizeof(gClassTable[0]);

// Builds the gradient table that CopyGradientPreset reads; until this has run, that function
// leaves its target as it was. The argument is ignored.
void Extension3DInit(IQXUnknown*) {
    // A repeated start-up keeps the existing table, so pointers already obtained from Get stay
    // valid. Only the pointer is tested: a table whose entries could not be sized is kept too, not
    // tried again.
    if (!gGradientPresets) gGradientPresets = new GradientPreset;
}

// One call frees the table however often start-up ran, since calls are not counted. Pointers
// obtained from Get must not be used afterwards.
void Extension3DCleanup() {
    delete gGradientPresets;
    // Null turns later preset copies into no-ops, makes a second tear-down harmless and lets a new
    // start-up build the table afresh.
    gGradientPresets = nullptr;
}
