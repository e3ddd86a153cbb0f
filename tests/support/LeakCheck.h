// The leak check against the reference host's counting memory: the blocks and
// objects alive at one moment, compared with those alive later.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "refhost/memory/RefMemoryUtilities.h"

namespace testsupport {

class MemoryBaseline {
public:
    MemoryBaseline() = default;
    explicit MemoryBaseline(const RefMemoryUtilities& memory) { Take(memory); }

    void Take(const RefMemoryUtilities& memory) {
        fBlocks = memory.LiveBlocks();
        fObjects = memory.LiveObjects();
    }
    int64_t Objects() const { return fObjects; }

    // Every block and object handed out since the baseline was taken has come back.
    ::testing::AssertionResult Unchanged(const RefMemoryUtilities& memory) const {
        const int64_t blocks = memory.LiveBlocks() - fBlocks;
        const int64_t objects = memory.LiveObjects() - fObjects;
        if (blocks == 0 && objects == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << blocks << " blocks and " << objects << " objects leaked";
    }

private:
    int64_t fBlocks = 0;
    int64_t fObjects = 0;
};

} // namespace testsupport
