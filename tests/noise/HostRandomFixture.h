// A fixture that installs the reference host's random generator as the
// module-wide shell utilities, and restores the previous utilities afterwards.
#pragma once

#include <gtest/gtest.h>

#include "host/HostUtilities.h"

class StubShellUtilities : public IShUtilities {
public:
    QXCOMErr QueryInterface(const QXGUID& iid, void** out) override;
    uint32_t AddRef() override { return ++fRefCount; }
    uint32_t Release() override { return --fRefCount; } // owned by the fixture
    int32_t GetRandom() override;
    void SetRandomSeed(int32_t seed) override;
    QXCOMErr CreateProgress(const TQXString&, IQXUnknown** progress, float) override;
    void AdvanceProgress(IQXUnknown*, float) override {}
    void EndProgress(IQXUnknown*) override {}
    bool IsAbortRequested() override { return false; }

private:
    uint32_t fRefCount = 1;
};

class HostRandomTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Removes the host utilities, as when a module runs without them.
    void RemoveHostUtilities();

    StubShellUtilities fShell;

private:
    IShUtilities* fSavedShell = nullptr;
};
