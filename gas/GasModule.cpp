// The Gas module's class table and its module-wide start-up and tear-down.
#include "frame/QXModule.h"
#include "gas/GasClassIDs.h"

// Rows in the order MakeCOMObject tests them.
const TQXClassTableEntry gClassTable[] = {
    // primitives (gas/)
    // modifiers (modifiers/)
};
const size_t gClassTableSize = sizeof(gClassTable) / sizeof(gClassTable[0]);

void Extension3DInit(IQXUnknown*) {}

void Extension3DCleanup() {}
