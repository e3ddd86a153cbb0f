// The module exports as a host meets them: when a module may be unloaded, class
// factories for known and unknown classes, refused interfaces, clean-up run
// twice, and a module started without a root.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/GasClassIDs.h"
#include "frame/QXException.h"
#include "host/ExtensionInterfaces.h"
#include "host/HostUtilities.h"
#include "rimratio/RimRatioClassIDs.h"
#include "tests/module/ModuleTestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Allocations made while it lives are not reported as leaks: for the one test
// that makes a module lose track of its module-wide state on purpose.
struct ScopedLeakCheckOff {
#if defined(__SANITIZE_ADDRESS__)
    // LeakSanitizer counts these calls per thread, so each disable needs its matching enable, and
    // the object must live and die on one thread. Without address sanitizer the struct is empty
    // and has no effect.
    ScopedLeakCheckOff() {
        __lsan_disable();
    }
    ~ScopedLeakCheckOff() {
        __lsan_enable();
    }
#endif
};

using moduletest::LoadedModuleTest;
using moduletest::ModulePath;
using moduletest::Probe;

// One row of the parameterised tests: a module file and a class to ask it for.
struct ModuleCase {
    const char* fFile;
    QXGUID fClassID; // a class the module creates
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ModuleCase. A failing case is then shown by its file name instead of a dump of the struct's
// bytes.
void PrintTo(const ModuleCase& c, std::ostream* os) {
    *os << c.fFile;
}

// Cuts the file name at its first dot, so "Gas.so" gives "Gas". googletest does not accept a dot
// in a parameter name.
std::string ModuleCaseName(const testing::TestParamInfo<ModuleCase>& info) {
    const std::string file = info.param.fFile;
    return file.substr(0, file.find('.'));
}

// The class must be one that its module can create on its own, because the tests expect
// CreateInstance with a null outer object to succeed.
const ModuleCase kModules[] = {{"Gas.so", CLSID_Clouds}, {"RimRatio.so", CLSID_RimRatio}};

constexpr QXGUID kUnknownClass = {
    0x0BADC0DE, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}};

// Every utility a module acquires from the root.
const QXGUID kUtilityIDs[] = {IID_IShUtilities,
                              IID_IShFileFormatUtilities,
                              IID_IShFileUtilities,
                              IID_IShResourceUtilities,
                              IID_IShSMPUtilities,
                              IID_IShNetworkUtilities,
                              IID_IShDebugUtilities,
                              IID_IShMemoryUtilities,
                              IID_IShSafeUtilities,
                              IID_IShComponentUtilities,
                              IID_IChangeManager,
                              IID_IShDragAndDropUtilities,
                              IID_IShPersonalityUtilities,
                              IID_IShPartUtilities,
                              IID_IShMenuUtilities,
                              IID_IShActionManager,
                              IID_IShThreadUtilities,
                              IID_IShMouseUtilities,
                              IID_IShSoundUtilities,
                              IID_IShParamUtilities,
                              IID_IMFClipboard,
                              IID_IShRasterLayerUtilities,
                              IID_IShColorConversionUtilities,
                              IID_IShImageUtilities,
                              IID_IShPixelBucketUtilities,
                              IID_I3DShUtilities,
                              IID_IShMovieUtilities,
                              IID_I3DDBActionServer};
static_assert(sizeof(kUtilityIDs) / sizeof(kUtilityIDs[0]) == 28, "the 28 utilities");

// Counts come back in the order of kUtilityIDs, so index i means the same utility in every
// snapshot and two snapshots can be compared as whole vectors.
std::vector<int32_t> UtilityRefCounts(const RefHost& host) {
    std::vector<int32_t> counts;
    for (const QXGUID& iid : kUtilityIDs)
        counts.push_back(host.GetUtilityRefCount(iid));
    return counts;
}

class ModuleLifetime : public LoadedModuleTest, public testing::WithParamInterface<ModuleCase> {
protected:
    const char* ModuleFile() const override { return GetParam().fFile; }
};

TEST_P(ModuleLifetime, CanUnloadOnlyWhileNoFactoryOrComponentIsAlive) {
    EXPECT_EQ(fModule.CanUnloadNow(), QX_S_OK);
    TQXCountedPtr<IQXClassFactory> factory = Factory(GetParam().fClassID);
    ASSERT_TRUE(factory);
    EXPECT_EQ(fModule.CanUnloadNow(), QX_S_FALSE);

    TQXCountedPtr<IQXUnknown> component;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IQXUnknown, component.GetOutVoid()), QX_S_OK);
    // The factory goes first, so that the QX_S_FALSE that follows can come from the component
    // alone.
    factory.Clear();
    EXPECT_EQ(fModule.CanUnloadNow(), QX_S_FALSE) << "the component keeps the module";
    component.Clear();
    EXPECT_EQ(fModule.CanUnloadNow(), QX_S_OK);
}

// The lock is deliberately not undone: the module reports that it can unload as soon as the
// factory is released, although LockServer(true) was never balanced.
TEST_P(ModuleLifetime, LockServerDoesNotKeepTheModule) {
    TQXCountedPtr<IQXClassFactory> factory = Factory(GetParam().fClassID);
    ASSERT_TRUE(factory);
    EXPECT_EQ(factory->LockServer(true), QX_S_OK);
    factory.Clear();
    EXPECT_EQ(fModule.CanUnloadNow(), QX_S_OK);
}

TEST_P(ModuleLifetime, UnknownClassGetsAFactoryThatCreatesNothing) {
    // Asked for as a factory or as IQXUnknown, the factory is made all the same.
    for (const QXGUID& iid : {IID_IQXClassFactory, IID_IQXUnknown}) {
        TQXCountedPtr<IQXUnknown> object;
        ASSERT_EQ(fModule.GetClassObject(kUnknownClass, iid, object.GetOutVoid()), QX_S_OK);
        ASSERT_TRUE(object);
        TQXCountedPtr<IQXClassFactory> factory;
        ASSERT_EQ(object->QueryInterface(IID_IQXClassFactory, factory.GetOutVoid()), QX_S_OK);
        // Leaves the factory pointer as the one reference held here, whichever interface the
        // object was first asked for.
        object.Clear();

        TQXCountedPtr<Probe> probe;
        probe.Adopt(new Probe);
        // The slot starts out holding a live object instead of null, so that a write to it or a
        // release of its content would show in the pointer or in the probe's count.
        void* slot = static_cast<IQXUnknown*>(probe.Get());
        probe->AddRef(); // the slot's reference
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IQXUnknown, &slot), QX_E_UNEXPECTED);
        EXPECT_EQ(slot, static_cast<IQXUnknown*>(probe.Get())) << "the slot is left as it was";
        // One reference belongs to the counted pointer and one to the slot; the failed creation
        // has taken neither.
        EXPECT_EQ(probe->GetRefCount(), 2);
        probe->Release();
        EXPECT_EQ(fModule.CanUnloadNow(), QX_S_FALSE) << "only the factory is alive";
    }
}

// Unlike a failed CreateInstance for an unknown class, which leaves the slot alone, a refused
// interface releases what the slot held and sets it to null. The probe's count therefore goes from
// 2 to 1.
TEST_P(ModuleLifetime, FactoryRefusesOtherInterfacesAndDestroysItself) {
    const int64_t objects = fHost.GetMemory().LiveObjects();
    TQXCountedPtr<Probe> probe;
    probe.Adopt(new Probe);
    void* slot = static_cast<IQXUnknown*>(probe.Get());
    probe->AddRef(); // given up with the slot

    EXPECT_EQ(fModule.GetClassObject(GetParam().fClassID, IID_IExDataExchanger, &slot),
              QX_E_NOINTERFACE);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(probe->GetRefCount(), 1) << "what the slot held is released";
    EXPECT_EQ(fModule.CanUnloadNow(), QX_S_OK) << "no factory is left alive";
    EXPECT_EQ(fHost.GetMemory().LiveObjects(), objects);
}

TEST_P(ModuleLifetime, ComponentRefusingTheInterfaceIsDestroyed) {
    TQXCountedPtr<IQXClassFactory> factory = Factory(GetParam().fClassID);
    ASSERT_TRUE(factory);
    // Taken while the factory is alive, so the factory is in both counts and a difference could
    // come only from the refused component.
    const int64_t objects = fHost.GetMemory().LiveObjects();
    void* slot = nullptr;
    // A stand-alone component has no outer object to pass the query on to, so the host's parameter
    // interface is refused.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IShParameterComponent, &slot), QX_E_NOINTERFACE);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(fHost.GetMemory().LiveObjects(), objects);
    factory.Clear();
    EXPECT_EQ(fModule.CanUnloadNow(), QX_S_OK);
}

// With h as the host's own count of a utility, the snapshots run: loaded h + 1, cleaned h, second
// clean-up h, started again h + 1, third clean-up still h + 1. Unloading then brings two utilities
// back to h and leaves the others at h + 1.
TEST_P(ModuleLifetime, SecondCleanUpReleasesNothingAndReinitialisedModuleKeepsItsUtilities) {
    // The host holds its own references; a loaded module holds one more of each.
    const std::vector<int32_t> loaded = UtilityRefCounts(fHost);
    ASSERT_EQ(fModule.CleanUp(), QX_S_OK);
    const std::vector<int32_t> cleaned = UtilityRefCounts(fHost);
    for (size_t i = 0; i < loaded.size(); ++i)
        EXPECT_EQ(cleaned[i], loaded[i] - 1) << "utility " << i;

    EXPECT_EQ(fModule.CleanUp(), QX_S_OK);
    EXPECT_EQ(UtilityRefCounts(fHost), cleaned);

    // Started again after its clean-up, the module acquires everything once more
    // but never gives it back: its clean-up has been done.
    {
        // The scope covers Init alone, so leaks from the rest of the test are still reported. The
        // attribute is for builds in which the struct is empty and the variable would look unused.
        [[maybe_unused]] ScopedLeakCheckOff lost;
        EXPECT_EQ(fModule.Init(fHost.GetRoot()), QX_S_OK);
    }
    EXPECT_EQ(UtilityRefCounts(fHost), loaded);
    EXPECT_EQ(fModule.CleanUp(), QX_S_OK);
    EXPECT_EQ(UtilityRefCounts(fHost), loaded);

    // Unloading runs the module's static destructors: only the two utilities it
    // keeps in counted pointers are given back then.
    EXPECT_EQ(fModule.CanUnloadNow(), QX_S_OK);
    ASSERT_TRUE(fModule.Unload()) << fModule.GetError();
    const std::vector<int32_t> unloaded = UtilityRefCounts(fHost);
    for (size_t i = 0; i < loaded.size(); ++i) {
        const QXGUID& iid = kUtilityIDs[i];
        // These two are expected back at the cleaned count; the others stay one higher.
        const bool counted = iid == IID_IShNetworkUtilities || iid == IID_I3DShUtilities;
        EXPECT_EQ(unloaded[i], counted ? cleaned[i] : loaded[i]) << "utility " << i;
        // The host takes back the references the lost module still held.
        if (unloaded[i] > cleaned[i]) {
            IQXUnknown* utility = nullptr;
            ASSERT_EQ(fHost.GetRoot()->QueryInterface(iid, reinterpret_cast<void**>(&utility)),
                      QX_S_OK);
            // The query above added a reference of its own, which is why the loop includes its
            // upper bound. With cleaned 1 and unloaded 2 the count is now 3, and the passes for n
            // = 1 and n = 2 bring it back to 1.
            for (int32_t n = cleaned[i]; n <= unloaded[i]; ++n)
                utility->Release();
        }
    }
    EXPECT_EQ(UtilityRefCounts(fHost), cleaned);
}

INSTANTIATE_TEST_SUITE_P(BuiltModules, ModuleLifetime, testing::ValuesIn(kModules), ModuleCaseName);

// These identifiers serve as QueryInterface keys on existing objects. As class identifiers they
// behave like an unknown class: a factory is made, but it creates nothing.
TEST(GasModule, PrivateIdentifiersAreNotCreatable) {
    RefHost host;
    RefModule gas;
    ASSERT_TRUE(gas.Load(ModulePath("Gas.so"), host.GetRoot())) << gas.GetError();
    for (const QXGUID& classID : {CLSID_GasBase, CLSID_VolumeModifier}) {
        // Declared inside the loop so that each factory is released before Unload takes its code
        // away.
        TQXCountedPtr<IQXClassFactory> factory = gas.GetFactory(classID);
        ASSERT_TRUE(factory);
        void* slot = nullptr;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IQXUnknown, &slot), QX_E_UNEXPECTED);
        EXPECT_EQ(slot, nullptr);
    }
    EXPECT_TRUE(gas.Unload());
}

class NullRoot : public testing::TestWithParam<ModuleCase> {};

TEST_P(NullRoot, AcquiresNothingAndCannotAllocateAFactory) {
    RefHost host;
    const testsupport::MemoryBaseline baseline(host.GetMemory());
    const std::vector<int32_t> before = UtilityRefCounts(host);
    // Together with the reference counts this shows that the module did not even ask the host's
    // root, not merely that it gave back what it took.
    const int64_t queries = host.GetRootQueryCount();
    {
        RefModule module;
        ASSERT_TRUE(module.Load(ModulePath(GetParam().fFile), nullptr, true)) << module.GetError();
        EXPECT_EQ(UtilityRefCounts(host), before);
        EXPECT_EQ(host.GetRootQueryCount(), queries);

        // Without memory utilities the factory cannot be made; the module's frame
        // exception reaches the host and is caught by its type.
        void* slot = nullptr;
        int32_t code = 0;
        try {
            // The exception leaves through the export itself, so there is no return code to check;
            // the error code is read from the caught object.
            module.GetClassObject(GetParam().fClassID, IID_IQXClassFactory, &slot);
            ADD_FAILURE() << "a factory was made without memory";
        } catch (const TQXException& error) {
            code = error.fErrorCode;
        }
        EXPECT_EQ(code, QX_E_OUTOFMEMORY);
        EXPECT_EQ(slot, nullptr);
        EXPECT_EQ(module.CanUnloadNow(), QX_S_OK);
        // Unloaded before the final comparisons, so that they also cover whatever the module's
        // static destructors do.
        EXPECT_TRUE(module.Unload());
    }
    EXPECT_EQ(UtilityRefCounts(host), before);
    EXPECT_TRUE(baseline.Unchanged(host.GetMemory()));
}

INSTANTIATE_TEST_SUITE_P(BuiltModules, NullRoot, testing::ValuesIn(kModules), ModuleCaseName);

} // namespace
