/*
 * Lock calls forward to the recursive mutex inside a heap-allocated section, while InitSMP copies
 * host values into file-level integers.
 */
#include "frame/QXCriticalSection.h"

#include "frame/QXUtilities.h"

namespace {
// Frame bookkeeping kept by InitSMP; nothing in the system reads it.
int32_t gProcessorCount = 0;
int32_t gTLSIndex = 0;
} // namespace

TQXCriticalSection* NewCS() {
    return new TQXCriticalSection;
}

void DeleteCS(TQXCriticalSection* cs) {
    delete cs;
}

void EnterCS(TQXCriticalSection* cs) {
    cs->fMutex.lock();
}

void LeaveCS(TQXCriticalSection* cs) {
    cs->fMutex.unlock();
}

void InitSMP(bool multiprocessing) {
    // Cleared first, so a call without multiprocessing or host utilities reports 0, not an earlier
    // count.
    gProcessorCount = 0;
    if (multiprocessing && gShellSMPUtilities)
        gProcessorCount = gShellSMPUtilities->GetProcessorCount();
    if (gShellSMPUtilities) {
        const int32_t index = gShellSMPUtilities->GetThreadLocalStorageIndex();
        // A negative index leaves the stored one unchanged.
        if (index >= 0) gTLSIndex = index;
    }
}

void TerminateSMP() {
    gTLSIndex = 0;
}

int32_t QXGetProcessorCount() {
    return gProcessorCount;
}
