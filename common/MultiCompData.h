// The record a gas panel hands to its primitive when the modifier chooser
// changed: created on the heap by the panel, owned and freed by the receiver.
#pragma once

#include <cstdint>

#include "frame/QXCountedPtr.h"
#include "frame/QXMemory.h"
#include "host/Editing.h"

struct MultiCompData : TQXObject {
    MultiCompData(int32_t message, IMultipleComponentChooser* chooser)
        : fMessage(message), fChooser(chooser) {}

    int32_t fMessage; // the chooser notification: 5102, 5103 or 5104
    TQXCountedPtr<IMultipleComponentChooser> fChooser;
};

// Chooser notifications that carry a new component list.
inline constexpr int32_t kMsgChooserFirst = 5102;
inline constexpr int32_t kMsgChooserLast = 5104;
