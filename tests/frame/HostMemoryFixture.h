// Runs each test with the reference host's counting memory utilities installed
// and checks afterwards that every block and object handed out came back.
#pragma once

#include <gtest/gtest.h>

#include "frame/QXUtilities.h"
#include "refhost/memory/RefMemoryUtilities.h"

class HostMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { gMemoryUtilities = &fMemory; }
    void TearDown() override {
        fMemory.FailAfter(0);
        EXPECT_EQ(fMemory.LiveBlocks(), 0) << "heap blocks leaked";
        EXPECT_EQ(fMemory.LiveObjects(), 0) << "objects leaked";
        gMemoryUtilities = nullptr;
    }

    RefMemoryUtilities fMemory;
};
