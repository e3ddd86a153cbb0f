// What the module-level tests share: a reference host with one module loaded as
// the host application loads it, the leak check against the host's memory
// counters, and a host object to put into result slots.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "refhost/memory/RefUnknown.h"
#include "refhost/services/RefHost.h"
#include "refhost/services/RefModule.h"
#include "support/LeakCheck.h"
#include "support/Paths.h"

namespace moduletest {

using testsupport::ModulePath;

// A plain host object: tests put it into a result slot to see whether a call
// releases the slot's reference or leaves it alone.
class Probe final : public TRefUnknown<IQXUnknown> {
protected:
    void* FindInterface(const QXGUID& iid) override {
        return iid == IID_IQXUnknown ? static_cast<IQXUnknown*>(this) : nullptr;
    }
};

// One module loaded into a fresh reference host. After each test every object
// must be gone: the module unloads, and the host's block and object counters
// are back where they were before the module was loaded.
class LoadedModuleTest : public testing::Test {
protected:
    // The module file for this test (in GAS_MODULE_DIR).
    virtual const char* ModuleFile() const = 0;

    void SetUp() override {
        fBaseline.Take(fHost.GetMemory());
        ASSERT_TRUE(fModule.Load(ModulePath(ModuleFile()), fHost.GetRoot())) << fModule.GetError();
    }

    // A test that unloads the module itself does its own checks.
    void TearDown() override {
        if (!fModule.IsLoaded()) return;
        EXPECT_EQ(fModule.CanUnloadNow(), QX_S_OK) << "objects of the module are still alive";
        EXPECT_TRUE(fModule.Unload()) << fModule.GetError();
        ExpectMemoryAtBaseline();
    }

    void ExpectMemoryAtBaseline() { EXPECT_TRUE(fBaseline.Unchanged(fHost.GetMemory())); }

    TQXCountedPtr<IQXClassFactory> Factory(const QXGUID& classID) {
        QXCOMErr code = QX_E_UNEXPECTED;
        TQXCountedPtr<IQXClassFactory> factory = fModule.GetFactory(classID, &code);
        EXPECT_EQ(code, QX_S_OK);
        return factory;
    }

    RefHost fHost; // declared first: outlives the module
    RefModule fModule;
    testsupport::MemoryBaseline fBaseline;
};

} // namespace moduletest
