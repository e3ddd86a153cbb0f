// Arrays: growth, element handling of the four kinds, failed allocations and
// reference counting of counted-pointer elements.
#include <cstring>
#include <string>
#include <vector>

#include "HostMemoryFixture.h"
#include "frame/QXArray.h"

namespace {

// Counts live instances, so that construction and destruction in place show.
struct Tracked {
    // Shared by the whole test program, so ArrayTest::SetUp resets it before each test and
    // TearDown expects it back at 0.
    static int sLive;
    int fValue = 7;
    Tracked() { ++sLive; }
    explicit Tracked(int v) : fValue(v) { ++sLive; }
    // A copy is one more live instance, so elements copied into a new block are counted until the
    // old ones are destroyed. Assignment leaves the count alone, because both sides already exist.
    Tracked(const Tracked& o) : fValue(o.fValue) { ++sLive; }
    Tracked& operator=(const Tracked& o) = default;
    ~Tracked() { --sLive; }
};
int Tracked::sLive = 0;

// A reference-counted object as a counted-pointer array sees it.
struct CountedProbe {
    // Starts at 1 for the test's own reference, so the references held by arrays are fRefs - 1.
    // Release only counts down and deletes nothing, which lets the tests keep probes on the stack
    // and read fRefs after the arrays are gone.
    int32_t fRefs = 1;
    uint32_t AddRef() { return uint32_t(++fRefs); }
    uint32_t Release() { return uint32_t(--fRefs); }
};

// An element of exactly N bytes, used to check limits that depend on the element size.
template <size_t N> struct Bytes { uint8_t b[N]; };

} // namespace

class ArrayTest : public HostMemoryTest {
protected:
    // The base class installs the host memory first. The reset keeps a leak in one failed test
    // from upsetting the next.
    void SetUp() override {
        HostMemoryTest::SetUp();
        Tracked::sLive = 0;
    }
    // Runs after the test body, when its local arrays have been destroyed, so any instance still
    // counted was never destroyed by its array.
    void TearDown() override {
        EXPECT_EQ(Tracked::sLive, 0) << "elements not destroyed";
        HostMemoryTest::TearDown();
    }
};

TEST_F(ArrayTest, HeaderIsTwentyFourBytesWithoutVtable) {
    EXPECT_EQ(sizeof(TQXArray<uint8_t>), 24u);
    EXPECT_EQ(sizeof(TQXClassArray<Tracked>), 24u);
    EXPECT_EQ(sizeof(TQXPtrArray<int>), 24u);
    EXPECT_EQ(sizeof(TQXCountedPtrArray<CountedProbe>), 24u);
}

// A full array of n elements grows to n + n/5 + 1 with integer division: 5 gives 5 + 1 + 1 = 7,
// and 39 gives 39 + 7 + 1 = 47. Below 5 elements the fifth is 0 and the space grows by one.
TEST_F(ArrayTest, SmartGrowthAddsAFifthOfTheCountPlusOne) {
    TQXArray<uint32_t> a;
    std::vector<uint32_t> spaces;
    for (uint32_t i = 0; i < 47; ++i) {
        ASSERT_TRUE(a.AddElem(i));
        // Notes a space only when it changes, so the list holds one entry per reallocation. The 47
        // appends end exactly when the last space is full.
        if (spaces.empty() || spaces.back() != a.GetElemSpace()) spaces.push_back(a.GetElemSpace());
    }
    EXPECT_EQ(spaces, (std::vector<uint32_t>{1, 2, 3, 4, 5, 7, 9, 11, 14, 17, 21, 26, 32, 39, 47}));
    for (uint32_t i = 0; i < 47; ++i)
        EXPECT_EQ(a[i], i);
}

// The limit is 131072 bytes divided by the element size, rounded down: 131072 / 4 = 32768 and
// 131072 / 20 = 6553. The value for pointers, 16384, assumes 8-byte pointers.
TEST_F(ArrayTest, SmartGrowthMaximumIs128KiBOfElements) {
    TQXArray<uint32_t> four;
    TQXPtrArray<int> pointers;
    TQXArray<Bytes<20>> twenty;
    TQXClassArray<Bytes<32>> thirtyTwo;
    const struct {
        uint32_t flags;
        uint32_t maximum;
    } cases[] = {{four.GetFlags(), 32768},
                 {pointers.GetFlags(), 16384},
                 {twenty.GetFlags(), 6553},
                 {thirtyTwo.GetFlags(), 4096}};
    // One flags word carries the maximum in its low mask and the growth and allocation bits beside
    // it, so each part has to be tested through its own mask.
    for (const auto& c : cases) {
        EXPECT_EQ(c.flags & kQXArrayIncrementMask, c.maximum);
        EXPECT_TRUE(c.flags & kQXArraySmartGrow);
        EXPECT_TRUE(c.flags & kQXArrayAllocated);
    }
    EXPECT_TRUE(four.GetFlags() & kQXArrayZeroFill);
    EXPECT_FALSE(thirtyTwo.GetFlags() & kQXArrayZeroFill);

    // Large counts are capped by the maximum.
    TQXArray<Bytes<64>> big(100000, false);
    // A fifth of 100000 plus one would be 20001, but 131072 / 64 allows only 2048.
    EXPECT_EQ(big.GetCurrentIncrement(), 2048u);
}

// The arguments are count, space, increment and zero fill. A count of 3 in a space of 2 is refused
// before the header is touched, so flags and space stay 0 and the same array can then be set up
// properly.
TEST_F(ArrayTest, ArrayAllocRejectsCountAboveSpace) {
    TQXArray<int> a;
    EXPECT_FALSE(a.ArrayAlloc(3, 2, 1, true));
    EXPECT_EQ(a.GetFlags(), 0u);
    EXPECT_EQ(a.GetElemSpace(), 0u);
    EXPECT_TRUE(a.ArrayAlloc(2, 5, 3, true));
    EXPECT_EQ(a.GetElemCount(), 2u);
    EXPECT_EQ(a.GetElemSpace(), 5u);
    EXPECT_EQ(a.GetCurrentIncrement(), 3u);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 0);
}

TEST_F(ArrayTest, FixedIncrementGrowsByIncrement) {
    TQXArray<int> a;
    // With a fixed increment of 4 the first append makes room for 4 and the fifth for 8; the smart
    // rule would have given 7.
    a.ArrayAlloc(0, 0, 4, true);
    for (int i = 0; i < 5; ++i)
        a.AddElem(i);
    EXPECT_EQ(a.GetElemSpace(), 8u);
    EXPECT_EQ(a.GetElemCount(), 5u);
}

TEST_F(ArrayTest, ZeroFillClearsRemovedAndNewElements) {
    TQXArray<int> a(4);
    for (uint32_t i = 0; i < 4; ++i)
        a[i] = int(i) + 1;
    // Shrinking to 1 drops the values 2, 3 and 4. They must not come back when the count rises
    // again, so the elements from index 1 on have to read 0.
    ASSERT_TRUE(a.SetElemCount(1));
    ASSERT_TRUE(a.SetElemCount(6)); // beyond the space: exactly 6
    EXPECT_EQ(a.GetElemSpace(), 6u);
    const int expected[] = {1, 0, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(a[i], expected[i]) << i;
}

TEST_F(ArrayTest, SetElemSpaceKeepsElementsThatFitAndZeroFreesStorage) {
    TQXArray<int> a;
    for (int i = 0; i < 5; ++i)
        a.AddElem(i * 10);
    // A space below the count also cuts the count: of five elements the first three stay. A space
    // of 0 gives the block back to the host, which the live block count confirms.
    ASSERT_TRUE(a.SetElemSpace(3));
    EXPECT_EQ(a.GetElemCount(), 3u);
    EXPECT_EQ(a[2], 20);
    ASSERT_TRUE(a.SetElemSpace(0));
    EXPECT_EQ(a.GetElemCount(), 0u);
    EXPECT_EQ(a.Data(), nullptr);
    EXPECT_EQ(fMemory.LiveBlocks(), 0);
}

TEST_F(ArrayTest, AddElemOfOwnElementSurvivesReallocation) {
    TQXArray<int> a;
    a.AddElem(42);
    // The array must be full here, or the next append would not reallocate and the test would
    // prove nothing. The argument refers into the block that is being replaced, so its value has
    // to be taken before that block goes.
    ASSERT_EQ(a.GetElemCount(), a.GetElemSpace());
    a.AddElem(a[0]);
    EXPECT_EQ(a[1], 42);

    TQXClassArray<Tracked> c;
    c.AddElem(Tracked(5));
    ASSERT_EQ(c.GetElemCount(), c.GetElemSpace());
    c.AddElem(c[0]);
    EXPECT_EQ(c[1].fValue, 5);
    // Only the two elements remain; the temporary and the elements of the old block must have been
    // destroyed.
    EXPECT_EQ(Tracked::sLive, 2);
}

TEST_F(ArrayTest, FailedAllocationKeepsPreviousContents) {
    TQXArray<int> a;
    for (int i = 0; i < 3; ++i)
        a.AddElem(i + 1);
    // Makes the array exactly full, so that the append below needs a new block.
    a.SetElemSpace(3);
    // Failure stays switched on for the three calls below, until FailAfter(0) turns it off. Each
    // call must report false and leave count, space and values as they were.
    fMemory.FailAfter(1);
    EXPECT_FALSE(a.AddElem(9));
    EXPECT_FALSE(a.SetElemCount(10));
    EXPECT_FALSE(a.SetElemSpace(20));
    fMemory.FailAfter(0);
    ASSERT_EQ(a.GetElemCount(), 3u);
    EXPECT_EQ(a.GetElemSpace(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(a[i], int(i) + 1);

    TQXClassArray<Tracked> c(2);
    fMemory.FailAfter(1);
    EXPECT_FALSE(c.SetElemSpace(1)); // nothing destroyed before the new block exists
    EXPECT_FALSE(c.AddElemCount(3));
    fMemory.FailAfter(0);
    EXPECT_EQ(c.GetElemCount(), 2u);
    EXPECT_EQ(Tracked::sLive, 2);
}

TEST_F(ArrayTest, AssignmentThatCannotAllocateLeavesDestination) {
    TQXArray<int> source;
    for (int i = 0; i < 10; ++i)
        source.AddElem(i);
    TQXArray<int> destination;
    destination.AddElem(99);
    fMemory.FailAfter(1);
    // The destination has room for one element and needs ten. Assignment returns no success flag,
    // so a failure shows only in the unchanged contents.
    destination = source;
    fMemory.FailAfter(0);
    ASSERT_EQ(destination.GetElemCount(), 1u);
    EXPECT_EQ(destination[0], 99);
}

// This form of AddElem returns a pointer to the new element for the caller to fill in, and reports
// a failed growth by throwing TQXException instead of returning false.
TEST_F(ArrayTest, AddElemWithoutArgumentThrowsWhenStorageCannotGrow) {
    struct Record {
        int a;
        float b;
    };
    TQXClassArray<Record> c;
    Record* first = c.AddElem();
    ASSERT_NE(first, nullptr);
    first->a = 3;
    EXPECT_EQ(c.GetElemCount(), 1u);
    EXPECT_EQ(c[0].a, 3);

    // The one element fills the space of 1, so the second call has to allocate and fails. The
    // count must not have been raised by then.
    fMemory.FailAfter(1);
    try {
        c.AddElem();
        FAIL() << "no exception";
    } catch (const TQXException& e) {
        EXPECT_EQ(e.fErrorCode, QX_E_OUTOFMEMORY);
        ASSERT_NE(e.what(), nullptr);
        EXPECT_NE(std::string(e.what()).find("QXArray.h"), std::string::npos);
        EXPECT_GT(e.fLine, 0);
    }
    fMemory.FailAfter(0);
    EXPECT_EQ(c.GetElemCount(), 1u);
}

TEST_F(ArrayTest, AddElemCountRoundsSpaceUpToIncrement) {
    TQXClassArray<Tracked> c;
    ASSERT_TRUE(c.ArrayAlloc(0, 0, 4));
    // The new count is rounded up to a multiple of the increment 4: 3 gives 4, then 3 + 5 = 8
    // stays 8, and 8 + 1 = 9 gives 12.
    ASSERT_TRUE(c.AddElemCount(3));
    EXPECT_EQ(c.GetElemSpace(), 4u);
    EXPECT_EQ(c.GetElemCount(), 3u);
    EXPECT_EQ(Tracked::sLive, 3);
    EXPECT_EQ(c[2].fValue, 7);      // copies of a default element
    ASSERT_TRUE(c.AddElemCount(5)); // target 8 is already a multiple
    EXPECT_EQ(c.GetElemSpace(), 8u);
    ASSERT_TRUE(c.AddElemCount(1));
    EXPECT_EQ(c.GetElemSpace(), 12u);

    TQXClassArray<Tracked> noIncrement;
    // With an increment of 0 there is no multiple to round up to, so adding elements fails. Adding
    // none needs no space and succeeds.
    ASSERT_TRUE(noIncrement.ArrayAlloc(0, 0, 0));
    EXPECT_FALSE(noIncrement.AddElemCount(1));
    EXPECT_TRUE(noIncrement.AddElemCount(0));
}

TEST_F(ArrayTest, ClassArrayConstructsAndDestroysInPlace) {
    {
        TQXClassArray<Tracked> c(3);
        EXPECT_EQ(Tracked::sLive, 3);
        c[1].fValue = 11;
        // Shrinking destroys the two removed elements at once. Growing to 4 then constructs three
        // new ones, so element 1 holds the default 7 and not the earlier 11.
        ASSERT_TRUE(c.SetElemCount(1));
        EXPECT_EQ(Tracked::sLive, 1);
        ASSERT_TRUE(c.SetElemCount(4));
        EXPECT_EQ(Tracked::sLive, 4);
        EXPECT_EQ(c[1].fValue, 7);
        ASSERT_TRUE(c.SetElemSpace(2));
        EXPECT_EQ(c.GetElemCount(), 2u);
        EXPECT_EQ(Tracked::sLive, 2);

        TQXClassArray<Tracked> copy(c);
        EXPECT_EQ(copy.GetElemCount(), 2u);
        EXPECT_EQ(Tracked::sLive, 4);
        // Self-assignment must neither destroy the elements it is about to read nor construct
        // extra ones, so the count stays at 4.
        copy = copy;
        EXPECT_EQ(Tracked::sLive, 4);
        // Destroys only the two elements of c; the copy owns its own two, which go at the end of
        // the block.
        c.ArrayFree();
        EXPECT_EQ(Tracked::sLive, 2);
        EXPECT_EQ(c.GetElemSpace(), 0u);
    }
    EXPECT_EQ(Tracked::sLive, 0);
}

TEST_F(ArrayTest, CopiesTakeSourceElementsAndSmartGrowth) {
    TQXArray<int> source;
    for (int i = 0; i < 6; ++i)
        source.AddElem(i);
    TQXArray<int> copy(source);
    ASSERT_EQ(copy.GetElemCount(), 6u);
    EXPECT_EQ(copy[5], 5);
    EXPECT_TRUE(copy.IsSmartGrow());
    EXPECT_EQ(copy.GetFlags() & kQXArrayIncrementMask, 32768u);

    TQXArray<int> assigned;
    // Gives the destination a fixed increment of 3 without zero fill, so that the smart growth
    // seen after the assignment can only have come from the source.
    assigned.ArrayAlloc(0, 0, 3, false);
    assigned = source;
    EXPECT_TRUE(assigned.IsSmartGrow());
    EXPECT_EQ(assigned.GetElemCount(), 6u);
    EXPECT_EQ(assigned[3], 3);

    int x = 1, y = 2;
    TQXPtrArray<int> pointers;
    pointers.AddElem(&x);
    pointers.AddElem(&y);
    TQXPtrArray<int> pointerCopy(pointers);
    ASSERT_EQ(pointerCopy.GetElemCount(), 2u);
    EXPECT_EQ(pointerCopy[1], &y);
    // The copy has its own block of pointers, so changing an entry there leaves the source's entry
    // alone, though both arrays point at the same integers.
    pointerCopy.SetElem(0, &y);
    EXPECT_EQ(*pointerCopy[0], 2);
    EXPECT_EQ(pointers[0], &x);
}

TEST_F(ArrayTest, CountedPointerElementsHoldOneReferenceEach) {
    CountedProbe a, b;
    {
        TQXCountedPtrArray<CountedProbe> list;
        // Each entry takes its own reference, even for a repeated pointer: a is added twice and
        // goes from 1 to 3, b once and goes to 2.
        ASSERT_TRUE(list.AddElem(&a));
        ASSERT_TRUE(list.AddElem(&b));
        ASSERT_TRUE(list.AddElem(&a));
        EXPECT_EQ(a.fRefs, 3);
        EXPECT_EQ(b.fRefs, 2);

        list.SetElem(0, &a); // same pointer: nothing
        EXPECT_EQ(a.fRefs, 3);
        // Replacing a by b releases one and references the other. The list is now b, b, a, so the
        // copy below adds two references to b and one to a.
        list.SetElem(0, &b);
        EXPECT_EQ(a.fRefs, 2);
        EXPECT_EQ(b.fRefs, 3);

        {
            TQXCountedPtrArray<CountedProbe> copy(list);
            EXPECT_EQ(a.fRefs, 3);
            EXPECT_EQ(b.fRefs, 5);
        }
        EXPECT_EQ(a.fRefs, 2);
        EXPECT_EQ(b.fRefs, 3);

        // Drops one b and one a, which brings b from 3 to 2 and a from 2 to 1.
        ASSERT_TRUE(list.SetElemCount(1)); // releases the removed elements
        EXPECT_EQ(a.fRefs, 1);
        EXPECT_EQ(b.fRefs, 2);
        ASSERT_TRUE(list.SetElemCount(3)); // new elements are null
        EXPECT_EQ(list[1], nullptr);
        EXPECT_EQ(list[2], nullptr);
        // Replaces a null element, so there is nothing to release and only a gains a reference.
        list.SetElem(2, &a);
        EXPECT_EQ(a.fRefs, 2);
    }
    EXPECT_EQ(a.fRefs, 1);
    EXPECT_EQ(b.fRefs, 1);
}

TEST_F(ArrayTest, CountedPointerArrayReleasesOnFreeAndShrink) {
    CountedProbe a;
    TQXCountedPtrArray<CountedProbe> list;
    for (int i = 0; i < 4; ++i)
        list.AddElem(&a);
    EXPECT_EQ(a.fRefs, 5);
    // Two of the four references go with the cut elements, 5 to 3, and ArrayFree releases the
    // other two, leaving the test's own.
    ASSERT_TRUE(list.SetElemSpace(2));
    EXPECT_EQ(list.GetElemCount(), 2u);
    EXPECT_EQ(a.fRefs, 3);
    list.ArrayFree();
    EXPECT_EQ(a.fRefs, 1);
    EXPECT_EQ(list.GetElemCount(), 0u);
    EXPECT_EQ(list.GetElemSpace(), 0u);
}

// Uses no fixture, so no host memory is installed; HostMemoryTest::TearDown sets the pointer back
// to null, which keeps this true after other tests. Growth fails without a host, while a count of
// 0 needs no block and succeeds.
TEST(ArrayWithoutHost, OperationsFailAndLeaveArrayEmpty) {
    ASSERT_EQ(gMemoryUtilities, nullptr);
    TQXArray<int> a;
    EXPECT_FALSE(a.AddElem(1));
    EXPECT_FALSE(a.SetElemCount(2));
    EXPECT_EQ(a.GetElemCount(), 0u);
    EXPECT_TRUE(a.SetElemCount(0));
}
