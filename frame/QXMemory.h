// Host-backed allocation. Every heap block of a module comes from the host's
// memory utilities; without them allocation yields null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// The largest block the host can hand out; QXmalloc refuses larger requests.
inline constexpr size_t kQXMaxBlockBytes = 0xFFFFFFFFu;

void* QXmalloc(size_t size);
void* QXrealloc(void* block, uint32_t size);
void QXfree(void* block);
void QXmemfill8(uint8_t value, void* destination, size_t count);
void QXmemcpy(void* destination, const void* source, size_t count);

// Root of every frame and component class: class-level new and delete go to the
// host's object allocation. new is non-throwing, so a new-expression yields null
// (and runs no constructor) when the host has no memory to give.
class TQXObject {
public:
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}
};
