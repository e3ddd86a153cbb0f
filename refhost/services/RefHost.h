// The reference host: the root interface handed to QXDllInit, with a real object
// behind each of the 28 utility identifiers a module asks for. Memory counts live
// blocks and objects; random numbers are the per-thread PCG32 of RefRandom.h;
// progress and abort queries go to a RefInterrupter; the 3D utilities hand out
// the current scene's holder.
//
// Start-up also points the host's own copy of the frame (strings, arrays and
// gradients the host writes into module blocks) at these utilities, so module and
// host allocate from the same counting allocator. The frame's module-wide
// pointers exist once per process, hence one RefHost at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "host/HostUtilities.h"
#include "refhost/memory/RefMemoryUtilities.h"

class RefInterrupter;
struct I3DShSceneHolder;

class RefHost {
public:
    // Throws std::logic_error while another RefHost exists.
    RefHost();
    ~RefHost();
    RefHost(const RefHost&) = delete;
    RefHost& operator=(const RefHost&) = delete;

    // The root interface for QXDllInit (no reference is added).
    IQXUnknown* GetRoot() const;
    RefMemoryUtilities& GetMemory();

    // The scene whose holder I3DShUtilities::GetSceneHolder hands out; null: the
    // host has no current scene. The host keeps one reference.
    void SetCurrentScene(I3DShSceneHolder* holder);
    I3DShSceneHolder* GetCurrentScene() const;

    // Receives progress reports and answers abort queries; not owned; null: none
    // (no display, never aborted).
    void SetInterrupter(RefInterrupter* interrupter);

    // What IShSMPUtilities::GetProcessorCount answers (default: the core count).
    void SetProcessorCount(int32_t count);
    // Number of IShThreadUtilities::YieldProcessing calls so far.
    int64_t GetYieldCount() const;
    // Number of progress displays created and not yet ended.
    int32_t GetOpenProgressCount() const;
    // Depth of BeginComponentResources calls not yet ended, on the calling thread.
    int32_t GetResourceDepth() const;
    // Reference count of the utility answering iid, or -1 when the host has none.
    // The host holds one reference itself and its own frame copy another.
    int32_t GetUtilityRefCount(const QXGUID& iid) const;
    // Number of root QueryInterface calls so far.
    int64_t GetRootQueryCount() const;

    struct Impl;

private:
    std::unique_ptr<Impl> fImpl;
};

// Texts of the host's string list 300 of the ("prim", "Fire") resources: item
// 1 … 8, or null for any other index.
const char* RefGasString(int16_t index);
