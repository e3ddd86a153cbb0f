// A fixture with the reference host installed, so that the module-wide shell
// utilities draw from its per-thread random generator, restarted at seed 1.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "refhost/services/RefHost.h"

class HostRandomTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Removes the host utilities, as when a module runs without them.
    void RemoveHostUtilities();

private:
    std::unique_ptr<RefHost> fHost;
    IShUtilities* fSavedShell = nullptr;
};
