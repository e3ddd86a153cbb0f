// The reference host's memory utilities: the C allocator, with live-block and
// live-object counters so that tests can assert that a module leaks nothing.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/HostUtilities.h"

class RefMemoryUtilities : public IShMemoryUtilities {
public:
    QXCOMErr QueryInterface(const QXGUID& iid, void** out) override;
    uint32_t AddRef() override { return ++fRefCount; }
    uint32_t Release() override { return --fRefCount; } // owned by the host, never deleted

    void* AllocateBlock(uint32_t size) override;
    void* ReallocateBlock(void* block, uint32_t size) override;
    void FreeBlock(void* block) override;
    void* AllocateObject(uint32_t size) override;
    void FreeObject(void* object) override;

    int64_t LiveBlocks() const { return fLiveBlocks.load(); }
    int64_t LiveObjects() const { return fLiveObjects.load(); }
    // Makes the next allocations fail, to exercise out-of-memory paths (0: never):
    // the allocation numbered allocations (1 = the next one) and every later one.
    void FailAfter(int64_t allocations) {
        fOneShot = false;
        fFailAfter = allocations;
    }
    // Fails only the allocation numbered allocation (1 = the next one); those
    // before and after it succeed (0: never). Sweeping it over every allocation
    // of a task reaches each out-of-memory path once.
    void FailOnly(int64_t allocation) {
        fOneShot = true;
        fFailAfter = allocation;
    }
    // Allocation requests (blocks, reallocations, objects) seen so far, failed
    // ones included.
    int64_t Requests() const { return fRequests.load(); }

private:
    bool ShouldFail();

    std::atomic<uint32_t> fRefCount{1};
    std::atomic<int64_t> fLiveBlocks{0};
    std::atomic<int64_t> fLiveObjects{0};
    std::atomic<int64_t> fFailAfter{0};
    std::atomic<bool> fOneShot{false};
    std::atomic<int64_t> fRequests{0};
};
