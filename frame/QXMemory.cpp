#include "frame/QXMemory.h"

#include <cstring>

#include "frame/QXUtilities.h"

// The host counts bytes in 32 bits. A larger request is refused as a failed
// allocation: cut to 32 bits it would give a short block that the caller then
// fills to the full size.
void* QXmalloc(size_t size) {
    if (size > kQXMaxBlockBytes) return nullptr;
    return gMemoryUtilities ? gMemoryUtilities->AllocateBlock(static_cast<uint32_t>(size))
                            : nullptr;
}

void* QXrealloc(void* block, uint32_t size) {
    return gMemoryUtilities ? gMemoryUtilities->ReallocateBlock(block, size) : nullptr;
}

void QXfree(void* block) {
    if (block && gMemoryUtilities) gMemoryUtilities->FreeBlock(block);
}

void QXmemfill8(uint8_t value, void* destination, size_t count) {
    if (count) std::memset(destination, value, count);
}

void QXmemcpy(void* destination, const void* source, size_t count) {
    if (count) std::memmove(destination, source, count);
}

void* TQXObject::operator new(size_t size) noexcept {
    if (size > kQXMaxBlockBytes) return nullptr;
    return gMemoryUtilities ? gMemoryUtilities->AllocateObject(static_cast<uint32_t>(size))
                            : nullptr;
}

void TQXObject::operator delete(void* block) noexcept {
    // Without memory utilities the block cannot be handed back; the host owns it.
    if (block && gMemoryUtilities) gMemoryUtilities->FreeObject(block);
}
