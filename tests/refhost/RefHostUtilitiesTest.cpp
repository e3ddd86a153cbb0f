// The utilities behind the host's root: identifiers answered, random numbers,
// resources, progress and abort, yields and processors.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "RefTestSupport.h"
#include "frame/QXString.h"
#include "frame/QXUtilities.h"
#include "refhost/services/RefHost.h"
#include "refhost/services/RefRandom.h"

namespace {

// The list has 28 entries, and the literal 28u in the test below repeats that count, so an
// identifier added or removed here needs that number changed too.
const QXGUID* const kUtilityIDs[] = {
    &IID_IShUtilities,
    &IID_IShFileFormatUtilities,
    &IID_IShFileUtilities,
    &IID_IShResourceUtilities,
    &IID_IShSMPUtilities,
    &IID_IShNetworkUtilities,
    &IID_IShDebugUtilities,
    &IID_IShMemoryUtilities,
    &IID_IShSafeUtilities,
    &IID_IShComponentUtilities,
    &IID_IChangeManager,
    &IID_IShDragAndDropUtilities,
    &IID_IShPersonalityUtilities,
    &IID_IShPartUtilities,
    &IID_IShMenuUtilities,
    &IID_IShActionManager,
    &IID_IShThreadUtilities,
    &IID_IShMouseUtilities,
    &IID_IShSoundUtilities,
    &IID_IShParamUtilities,
    &IID_IMFClipboard,
    &IID_IShRasterLayerUtilities,
    &IID_IShColorConversionUtilities,
    &IID_IShImageUtilities,
    &IID_IShPixelBucketUtilities,
    &IID_I3DShUtilities,
    &IID_IShMovieUtilities,
    &IID_I3DDBActionServer,
};

// Asks the root for each identifier twice over: once from the root itself, then from the object
// that came back, so an object that does not know its own identifier fails here.
TEST(RefHost, RootAnswersAllUtilityIdentifiersWithDistinctObjects) {
    RefHost host;
    std::set<void*> seen;
    for (const QXGUID* iid : kUtilityIDs) {
        void* utility = nullptr;
        ASSERT_EQ(host.GetRoot()->QueryInterface(*iid, &utility), QX_S_OK);
        ASSERT_NE(utility, nullptr);
        // insert reports false for an address already in the set, so two identifiers answered with
        // the same pointer fail at the second one.
        EXPECT_TRUE(seen.insert(utility).second);
        // Each utility answers its own identifier with itself.
        void* again = nullptr;
        EXPECT_EQ(static_cast<IQXUnknown*>(utility)->QueryInterface(*iid, &again), QX_S_OK);
        EXPECT_EQ(again, utility);
        // Both queries handed out a reference, so two releases balance them. The set keeps the
        // bare addresses, which are compared and not dereferenced.
        static_cast<IQXUnknown*>(again)->Release();
        static_cast<IQXUnknown*>(utility)->Release();
    }
    EXPECT_EQ(seen.size(), 28u);
    constexpr QXGUID unknown = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
    // It starts as null, so the check after the refused query shows that no pointer was written.
    void* nothing = nullptr;
    EXPECT_EQ(host.GetRoot()->QueryInterface(unknown, &nothing), QX_E_NOINTERFACE);
    EXPECT_EQ(nothing, nullptr);
}

// The outer block ends the host's life before the test does, so that the globals can be looked at
// again once the host is gone.
TEST(RefHost, PointsItsOwnFrameCopyAtItsUtilities) {
    {
        RefHost host;
        // The cast gives the address of the host's memory object as the interface, which is the
        // type the global is compared in.
        EXPECT_EQ(static_cast<IShMemoryUtilities*>(&host.GetMemory()), gMemoryUtilities);
        // Taken once the host is up, so its own allocations are part of the baseline and the
        // checks below see just the string's block.
        const int64_t blocks = host.GetMemory().LiveBlocks();
        {
            TQXDynamicString text("allocated by the host");
            EXPECT_EQ(host.GetMemory().LiveBlocks(), blocks + 1);
        }
        EXPECT_EQ(host.GetMemory().LiveBlocks(), blocks);
        EXPECT_NE(gShellUtilities, nullptr);
        EXPECT_NE(gShell3DUtilities.Get(), nullptr);
    }
    // The host's destructor has run by now; a global still set here would dangle.
    EXPECT_EQ(gMemoryUtilities, nullptr);
    EXPECT_EQ(gShellUtilities, nullptr);
    EXPECT_EQ(gShell3DUtilities.Get(), nullptr);
}

TEST(RefRandom, FollowsThePcg32SequenceOfTheHost) {
    const struct {
        int32_t fSeed;
        std::vector<int32_t> fValues;
    } cases[] = {
        {1, {1303768788, 102301220, 1733033079, 1091961322, 1243563641}},
        {777, {521659857, 2081051446, 376373100, 1054488694, 1593727061}},
        {-5, {451960182, 883588377, 443015738}},
    };
    // The host has to exist before the first seed is set, because QXSetRandomSeed reaches the
    // generator through the utilities that the host installs.
    RefHost host;
    for (const auto& c : cases) {
        // Setting the seed restarts the sequence, so each row stands alone and does not depend on
        // how many values the row before it drew.
        QXSetRandomSeed(c.fSeed); // through the shell utilities
        for (size_t i = 0; i < c.fValues.size(); ++i)
            EXPECT_EQ(QXRandom(), c.fValues[i]) << "seed " << c.fSeed << " value " << i;
    }
}

// Uses no host: the generator's functions are called directly. The first thread sets no seed, yet
// must draw the values listed for seed 1 in the test above.
TEST(RefRandom, EachThreadStartsAsAfterSeedOneAndIsUndisturbedByOthers) {
    std::vector<int32_t> fresh(3);
    std::thread first([&] {
        for (int32_t& value : fresh)
            value = RefRandom();
    });
    // The thread writes into the vector, so it must be joined before the values are read.
    first.join();
    EXPECT_EQ(fresh, (std::vector<int32_t>{1303768788, 102301220, 1733033079}));

    // This thread draws the first value for seed 777, lets another thread seed and draw a hundred
    // times, then draws again. It must get the second value of that same sequence; state shared
    // between threads would give something else.
    RefSetRandomSeed(777);
    EXPECT_EQ(RefRandom(), 521659857);
    std::thread other([] {
        RefSetRandomSeed(5);
        for (int i = 0; i < 100; ++i)
            RefRandom();
    });
    other.join();
    EXPECT_EQ(RefRandom(), 2081051446);
}

TEST(RefResources, GasStringListAnswersWhileItsResourcesAreCurrent) {
    RefHost host;
    const struct {
        int16_t fIndex;
        const char* fText;
    } cases[] = {{2, "Computing self-shadows"}, {3, "Plasma"}, {4, "Turbulence"},
                 {5, "Ridged Multifractal"},    {6, "Sum"},    {8, "None"}};
    // Begin fills in the token, and End needs that same token to take these resources away again.
    int32_t token = -1;
    ASSERT_EQ(gResourceUtilities->BeginComponentResources(kGasResourceKind, kGasResourceID, &token),
              QX_S_OK);
    EXPECT_EQ(host.GetResourceDepth(), 1);
    for (const auto& c : cases) {
        TQXString255 text;
        EXPECT_EQ(gResourceUtilities->GetIndexedString(text, kGasStringList, c.fIndex), QX_S_OK);
        EXPECT_STREQ(text.StrGet(), c.fText);
    }
    for (int16_t index = 1; index <= 8; ++index) {
        TQXString255 text;
        EXPECT_EQ(gResourceUtilities->GetIndexedString(text, kGasStringList, index), QX_S_OK);
        EXPECT_FALSE(text.IsEmpty()) << index;
    }
    // The text put in beforehand shows that a lookup that fails, by index or by list, leaves the
    // caller's string alone.
    TQXString255 untouched("keep");
    EXPECT_NE(gResourceUtilities->GetIndexedString(untouched, kGasStringList, 9), QX_S_OK);
    EXPECT_NE(gResourceUtilities->GetIndexedString(untouched, 301, 3), QX_S_OK);
    EXPECT_STREQ(untouched.StrGet(), "keep");

    // Another component's resources hide the gas texts until they are ended.
    int32_t inner = -1;
    gResourceUtilities->BeginComponentResources(QXFourCC("shdr"), QXFourCC("Rims"), &inner);
    EXPECT_NE(gResourceUtilities->GetIndexedString(untouched, kGasStringList, 3), QX_S_OK);
    // The inner resources end first, which makes the gas texts current again; once the outer token
    // is ended too, the same lookup fails.
    gResourceUtilities->EndComponentResources(inner);
    EXPECT_EQ(gResourceUtilities->GetIndexedString(untouched, kGasStringList, 3), QX_S_OK);
    gResourceUtilities->EndComponentResources(token);
    EXPECT_EQ(host.GetResourceDepth(), 0);
    EXPECT_NE(gResourceUtilities->GetIndexedString(untouched, kGasStringList, 3), QX_S_OK);
}

TEST(RefShellUtilities, ProgressGoesToTheInterrupterWithPercentages) {
    RefHost host;
    // The interrupter asks for an abort from its third report on.
    CountingInterrupter counter(3);
    host.SetInterrupter(&counter);
    IQXUnknown* progress = nullptr;
    // The total is 200, so an advance of 50 is reported as 25 percent. Advances add up: after
    // three of them, 150 of 200 gives 75.
    ASSERT_EQ(gShellUtilities->CreateProgress(TQXString255("Work"), &progress, 200.0f), QX_S_OK);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(host.GetOpenProgressCount(), 1);
    gShellUtilities->AdvanceProgress(progress, 50.0f);
    EXPECT_FLOAT_EQ(counter.fLastPercent, 25.0f);
    EXPECT_FALSE(gShellUtilities->IsAbortRequested());
    gShellUtilities->AdvanceProgress(progress, 50.0f);
    gShellUtilities->AdvanceProgress(progress, 50.0f);
    EXPECT_FLOAT_EQ(counter.fLastPercent, 75.0f);
    EXPECT_TRUE(gShellUtilities->IsAbortRequested()); // after three reports
    gShellUtilities->EndProgress(progress);
    progress->Release();
    EXPECT_EQ(host.GetOpenProgressCount(), 0);
    ASSERT_EQ(counter.fTitles.size(), 1u);
    EXPECT_EQ(counter.fTitles[0], "Work");
    EXPECT_EQ(counter.fEnds, 1);
    // The counter is declared after the host and so is destroyed before it; detaching it keeps the
    // host from holding a dangling pointer. The abort request goes away with it.
    host.SetInterrupter(nullptr);
    EXPECT_FALSE(gShellUtilities->IsAbortRequested());
}

TEST(RefHost, CountsYieldsAndReportsProcessors) {
    RefHost host;
    host.SetProcessorCount(6);
    EXPECT_EQ(gShellSMPUtilities->GetProcessorCount(), 6);
    EXPECT_EQ(gShellSMPUtilities->GetThreadLocalStorageIndex(), -1);
    // Only the growth is checked, so yields counted before this point do not matter.
    const int64_t before = host.GetYieldCount();
    gShellThreadUtilities->YieldProcessing(15);
    gShellThreadUtilities->YieldProcessing(15);
    EXPECT_EQ(host.GetYieldCount(), before + 2);
}

} // namespace
