// The frame's only lock: a recursive critical section.
#pragma once

#include <mutex>

#include "frame/QXMemory.h"

class TQXCriticalSection : public TQXObject {
public:
    std::recursive_mutex fMutex;
};

// New section, or null when the host has no memory for it.
TQXCriticalSection* NewCS();
void DeleteCS(TQXCriticalSection* cs); // null allowed
void EnterCS(TQXCriticalSection* cs);
void LeaveCS(TQXCriticalSection* cs);

// Enters a section (when there is one) for the lifetime of the guard, so that the
// section is left on every return path and when an exception passes.
class TQXCSGuard {
public:
    explicit TQXCSGuard(TQXCriticalSection* cs) : fCS(cs) {
        if (fCS) EnterCS(fCS);
    }
    ~TQXCSGuard() {
        if (fCS) LeaveCS(fCS);
    }
    TQXCSGuard(const TQXCSGuard&) = delete;
    TQXCSGuard& operator=(const TQXCSGuard&) = delete;

private:
    TQXCriticalSection* fCS;
};

// Frame bookkeeping of the multiprocessing environment (processor count, the
// host's thread-local storage index); nothing else in the system reads it.
void InitSMP(bool multiprocessing);
void TerminateSMP();
int32_t QXGetProcessorCount();
