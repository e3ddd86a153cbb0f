// Sizes that do not fit the host's 32-bit byte counts: refused like a failed
// allocation, never cut to a short block that is then filled to the full size.
#include <cstdint>

#include "HostMemoryFixture.h"
#include "frame/QXArray.h"
#include "frame/QXMemory.h"
#include "frame/QXString.h"

namespace {

// A 52-byte element with a constructor, the size of a swirl record.
struct Record {
    float fValues[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
};
static_assert(sizeof(Record) == 52, "the size of a swirl record");

// Reaches the header, to stand an array at the edge of the 32-bit counts
// without the memory behind it.
template <class Array> struct HeaderProbe : Array {
    void Fake(uint32_t count, uint32_t space) {
        this->fElemCount = count;
        this->fElemSpace = space;
    }
};

} // namespace

using AllocationSize = HostMemoryTest;

TEST_F(AllocationSize, BlocksBeyondThirtyTwoBitsAreRefusedWithoutAskingTheHost) {
    const int64_t before = fMemory.Requests();
    EXPECT_EQ(QXmalloc(size_t(1) << 32), nullptr);
    EXPECT_EQ(QXmalloc(size_t(0x100000000ull) + 56), nullptr);
    EXPECT_EQ(TQXObject::operator new(size_t(1) << 33), nullptr);
    EXPECT_EQ(fMemory.Requests(), before) << "the host must not see a truncated size";
    void* largest32 = QXmalloc(16); // an ordinary size still reaches the host
    EXPECT_NE(largest32, nullptr);
    QXfree(largest32);
}

// The failing input: a swirl count whose byte size passes 4 GiB (82,595,525
// records of 52 bytes are 2^32 + 4 bytes, which a 32-bit cut turned into a
// 4-byte block).
TEST_F(AllocationSize, ElementCountsWhoseByteSizeExceedsThirtyTwoBitsFailAndKeepTheArray) {
    const struct { uint32_t count; } cases[] = {{82595525u}, {100000000u}, {0xFFFFFFFFu}};
    for (const auto& c : cases) {
        TQXClassArray<Record> records(2);
        EXPECT_FALSE(records.SetElemCount(c.count)) << c.count;
        EXPECT_FALSE(records.SetElemSpace(c.count)) << c.count;
        EXPECT_EQ(records.GetElemCount(), 2u) << c.count;
        EXPECT_EQ(records[1].fValues[12], 13.0f);

        TQXClassArray<Record> grown(2);
        EXPECT_FALSE(grown.AddElemCount(c.count)) << c.count;
        EXPECT_EQ(grown.GetElemCount(), 2u) << c.count;
    }
    // Plain values: 2^29 + 1 doubles are 2^32 + 8 bytes.
    for (const uint32_t count : {0x20000001u, 0xFFFFFFFFu}) {
        TQXArray<double> values(3);
        EXPECT_FALSE(values.SetElemCount(count)) << count;
        EXPECT_FALSE(values.SetElemSpace(count)) << count;
        EXPECT_EQ(values.GetElemCount(), 3u);
    }
}

TEST_F(AllocationSize, CountsThatWrapThirtyTwoBitsAreRefused) {
    // Appending to an array whose count would pass 2^32 − 1.
    TQXClassArray<Record> records(4);
    EXPECT_FALSE(records.AddElemCount(0xFFFFFFFFu));
    EXPECT_FALSE(records.AddElemCount(0xFFFFFFFDu));
    EXPECT_EQ(records.GetElemCount(), 4u);

    // A full array at the largest space: one more element would wrap the space to
    // a small number and be written past the block.
    HeaderProbe<TQXArray<uint8_t>> bytes;
    bytes.Fake(0xFFFFFFFFu, 0xFFFFFFFFu);
    EXPECT_FALSE(bytes.AddElem(1));
    EXPECT_EQ(bytes.GetElemSpace(), 0xFFFFFFFFu);
    bytes.Fake(0, 0);

    HeaderProbe<TQXPtrArray<int>> pointers;
    pointers.Fake(0xFFFFFFFFu, 0xFFFFFFFFu);
    EXPECT_FALSE(pointers.AddElem(nullptr));
    pointers.Fake(0, 0);
}

TEST_F(AllocationSize, DynamicStringOfTheLargestCapacityFailsCleanly) {
    TQXDynamicString s;
    s.FromText("abc");
    s.SetMaxLength(0xFFFFFFFFu); // its block would be 2^32 bytes
    EXPECT_EQ(s.GetCapacity(), 0u);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_STREQ(s.StrGet(), "");
}
