// The Gas module's class table and its module-wide start-up and tear-down.
#include "frame/QXModule.h"
#include "gas/GasClassIDs.h"
#include "gas/GasPresets.h"
#include "gas/Smog.h"

// Rows in the order MakeCOMObject tests them.
const TQXClassTableEntry gClassTable[] = {
    // primitives (gas/)
    {"Smog", CLSID_Smog, &QXCreateComponent<Smog>},
    // modifiers (modifiers/)
};
const size_t gClassTableSize = sizeof(gClassTable) / sizeof(gClassTable[0]);

void Extension3DInit(IQXUnknown*) {
    if (!gGradientPresets) gGradientPresets = new GradientPreset;
}

void Extension3DCleanup() {
    delete gGradientPresets;
    gGradientPresets = nullptr;
}
