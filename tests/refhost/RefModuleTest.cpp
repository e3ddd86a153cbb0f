// Loading a module as the host does: the exports, factories, instances and the
// leak check against the host's memory counters.
#include <gtest/gtest.h>

#include <string>

#include "host/ExtensionInterfaces.h"
#include "refhost/services/RefHost.h"
#include "refhost/services/RefModule.h"
#include "support/LeakCheck.h"
#include "support/Paths.h"

namespace {

constexpr QXGUID kRimRatioID = {
    0xC78D1EC4, 0x2F0D, 0x459B, {0x9B, 0x81, 0xA4, 0x86, 0x8B, 0xAD, 0x2E, 0xD6}};

using testsupport::ModulePath;

// The nested scopes fix the teardown order: the shader is released first, then the module is
// unloaded and destroyed, and only then are the host's counters compared with their starting
// values.
TEST(RefModule, LoadsInitialisesCreatesAndUnloadsWithoutLeaks) {
    RefHost host;
    // Taken after the host exists, so the host's own allocations belong to the baseline and are
    // not counted as leaks.
    const testsupport::MemoryBaseline baseline(host.GetMemory());
    const int32_t memoryRefs = host.GetUtilityRefCount(IID_IShMemoryUtilities);
    {
        RefModule module;
        ASSERT_TRUE(module.Load(ModulePath("RimRatio.so"), host.GetRoot())) << module.GetError();
        // A loaded module holds references to the host's memory utilities; the last check expects
        // them all to be given back.
        EXPECT_GT(host.GetUtilityRefCount(IID_IShMemoryUtilities), memoryRefs);
        EXPECT_EQ(module.CanUnloadNow(), QX_S_OK);
        {
            // Starts as a failure, so the success check below passes only if Create writes the
            // result.
            QXCOMErr code = QX_E_UNEXPECTED;
            TQXCountedPtr<IExDataExchanger> shader =
                module.Create<IExDataExchanger>(kRimRatioID, IID_IExDataExchanger, &code);
            ASSERT_EQ(code, QX_S_OK);
            ASSERT_TRUE(shader);
            EXPECT_EQ(shader->GetParamsBufferSize(), 8);
            EXPECT_EQ(module.CanUnloadNow(), QX_S_FALSE);
            EXPECT_GT(host.GetMemory().LiveObjects(), baseline.Objects());
        }
        EXPECT_EQ(module.CanUnloadNow(), QX_S_OK);
        EXPECT_TRUE(module.Unload());
        EXPECT_FALSE(module.IsLoaded());
    }
    EXPECT_TRUE(baseline.Unchanged(host.GetMemory()));
    EXPECT_EQ(host.GetUtilityRefCount(IID_IShMemoryUtilities), memoryRefs);
}

// Declaration order matters on an early exit: the factory is released before the module is
// destroyed, and the host goes last.
TEST(RefModule, KeepsModuleLoadedWhileObjectsAreAlive) {
    RefHost host;
    RefModule module;
    ASSERT_TRUE(module.Load(ModulePath("RimRatio.so"), host.GetRoot()));
    // A factory alone, with no instance created from it, is enough to make Unload refuse.
    TQXCountedPtr<IQXClassFactory> factory = module.GetFactory(kRimRatioID);
    ASSERT_TRUE(factory);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(module.Unload());
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(module.IsLoaded());
    EXPECT_TRUE(module.IsKeptLoaded());
    EXPECT_NE(report.find("still alive"), std::string::npos);
    // Dropping the last reference lets the same module object retry the unload, which also resets
    // its kept-loaded state.
    factory.Clear();
    EXPECT_TRUE(module.Unload());
    EXPECT_FALSE(module.IsKeptLoaded());
}

TEST(RefModule, ReportsMissingLibraryAndUnknownClass) {
    RefHost host;
    RefModule missing;
    EXPECT_FALSE(missing.Load(ModulePath("NoSuchModule.so"), host.GetRoot()));
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_FALSE(missing.GetError().empty());

    RefModule module;
    ASSERT_TRUE(module.Load(ModulePath("RimRatio.so"), host.GetRoot()));
    constexpr QXGUID unknown = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Starts as success, so a Create that left it untouched would fail the test.
    QXCOMErr code = QX_S_OK;
    TQXCountedPtr<IQXUnknown> object = module.Create<IQXUnknown>(unknown, IID_IQXUnknown, &code);
    EXPECT_EQ(code, QX_E_UNEXPECTED);
    EXPECT_FALSE(object);
}

} // namespace
