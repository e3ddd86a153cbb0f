// The RimRatio module's class table; it has no module-wide state of its own.
#include "frame/QXModule.h"
#include "rimratio/RimRatio.h"

// Rows in the order MakeCOMObject tests them.
const TQXClassTableEntry gClassTable[] = {
    {"RimRatio", CLSID_RimRatio, &QXCreateComponent<RimRatio>},
};
const size_t gClassTableSize = sizeof(gClassTable) / sizeof(gClassTable[0]);

void Extension3DInit(IQXUnknown*) {}

void Extension3DCleanup() {}
