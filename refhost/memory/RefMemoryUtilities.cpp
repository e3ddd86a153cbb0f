/*
 * Each allocation or reallocation first passes ShouldFail, which counts the request and may refuse
 * it; the C allocator runs only after that, and the live counters rise only on success.
 */
#include "refhost/memory/RefMemoryUtilities.h"

#include <cstdlib>

#include "refhost/memory/RefUnknown.h"

QXCOMErr RefMemoryUtilities::QueryInterface(const QXGUID& iid, void** out) {
    if (void* view =
            RefFindView(iid, {{IID_IShMemoryUtilities, static_cast<IShMemoryUtilities*>(this)}})) {
        // Releasing before AddRef works even if the slot holds this object, since Release here
        // never deletes.
        if (*out) static_cast<IQXUnknown*>(*out)->Release();
        *out = view;
        AddRef();
        return QX_S_OK;
    }
    if (*out) static_cast<IQXUnknown*>(*out)->Release();
    *out = nullptr;
    return QX_E_NOINTERFACE;
}

bool RefMemoryUtilities::ShouldFail() {
    ++fRequests;
    if (fFailAfter.load() <= 0) return false;
    // From 3, two requests pass (2, 1) and the third reaches 0 and fails.
    if (--fFailAfter != 0) return false;
    // The failing request: the one-shot mode then lets every later one pass, the
    // other mode fails them too.
    fFailAfter = fOneShot.load() ? 0 : 1;
    return true;
}

void* RefMemoryUtilities::AllocateBlock(uint32_t size) {
    if (ShouldFail()) return nullptr;
    // malloc(0) may return null, which would read as out of memory.
    void* block = std::malloc(size ? size : 1);
    if (block) ++fLiveBlocks;
    return block;
}

void* RefMemoryUtilities::ReallocateBlock(void* block, uint32_t size) {
    if (ShouldFail()) return nullptr;
    void* result = std::realloc(block, size ? size : 1);
    // A resized block is already counted; on failure the old one stays valid and counted.
    if (result && !block) ++fLiveBlocks;
    return result;
}

void RefMemoryUtilities::FreeBlock(void* block) {
    if (!block) return;
    std::free(block);
    --fLiveBlocks;
}

void* RefMemoryUtilities::AllocateObject(uint32_t size) {
    if (ShouldFail()) return nullptr;
    void* object = std::malloc(size ? size : 1);
    if (object) ++fLiveObjects;
    return object;
}

// Returns raw memory only; no destructor runs here.
void RefMemoryUtilities::FreeObject(void* object) {
    if (!object) return;
    std::free(object);
    --fLiveObjects;
}
