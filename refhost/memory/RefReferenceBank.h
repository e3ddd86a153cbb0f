// A thread's bank of references: while it is open, references the thread takes to
// the objects in it are counted in the bank instead of in the objects. Render
// threads ask the host for the scene and its lights on every ray; with a bank each
// of those answers costs no write to memory the threads share.
#pragma once

#include <cstdint>
#include <vector>

#include "refhost/memory/RefUnknown.h"

class RefReferenceBank {
public:
    // Opens a bank on the calling thread over these objects (their fTaken is
    // ignored). Each object gains a reservation that keeps it alive until the bank
    // closes, whatever other threads release meanwhile.
    explicit RefReferenceBank(std::vector<RefBankEntry> objects);
    // Closes the bank on the thread that opened it: each object's count becomes
    // what it would have been without the bank (it may be deleted then), and the
    // thread's previous bank, if any, is open again.
    ~RefReferenceBank();
    RefReferenceBank(const RefReferenceBank&) = delete;
    RefReferenceBank& operator=(const RefReferenceBank&) = delete;

private:
    std::vector<RefBankEntry> fEntries;
    RefBankEntries fPrevious;
};

// The calling thread's bank entry whose alias is this pointer, or null.
RefBankEntry* RefFindBankAlias(const void* alias);
