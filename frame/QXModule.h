// What each module supplies to the shared frame: its class table and its own
// start-up and tear-down work.
#pragma once

#include <cstddef>

#include "frame/TBasicUnknown.h"

// One row of a module's class table: the class identifier and how to make one.
struct TQXClassTableEntry {
    const char* fName;
    QXGUID fClassID;
    TBasicUnknown* (*fCreate)();
};

// Allocates a component with TQXObject allocation and hands out its TBasicUnknown
// sub-object (null when the host has no memory for it).
template <class T> TBasicUnknown* QXCreateComponent() {
    T* object = new T;
    return object ? static_cast<TBasicUnknown*>(object) : nullptr;
}

// The module's class table, in the order MakeCOMObject tests it (defined by the module).
extern const TQXClassTableEntry gClassTable[];
extern const size_t gClassTableSize;

// A new component for the class identifier (reference count 1, no outer object), or
// null for an identifier not in the table or when allocation fails.
TBasicUnknown* MakeCOMObject(const QXGUID& classID);

// Module-specific start-up and tear-down, run inside ExtensionInit/ExtensionCleanup.
void Extension3DInit(IQXUnknown* root);
void Extension3DCleanup();

// Frame start-up and tear-down (the bodies of the exports).
void ExtensionInit(IQXUnknown* root);
void ExtensionCleanup();

extern bool gCleanUpHasBeenDone;
