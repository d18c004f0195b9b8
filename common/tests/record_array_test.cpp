/*
 * Checks the containers that hold fixed-size records as raw memory, the power-of-two helper behind
 * their slot spacing, and the scoped buffer. Records go in and out by pointer, and refused calls
 * must leave both container and caller's record unchanged. CommonHeapFailNextAllocations makes the
 * next allocations fail, so it is called directly before the step under test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/heap.h"
#include "common/record_array.h"
#include "common/scoped_buffer.h"

namespace {

// The containers know a record only by its size, so it has to be plain data that can be copied as
// bytes.
struct Rec {
    int32_t id;
    char name[8];
};

Rec MakeRec(int id) {
    Rec r{};
    r.id = id;
    // snprintf cuts the name to seven characters and a terminator, so a large id cannot overrun
    // it.
    std::snprintf(r.name, sizeof r.name, "r%d", id);
    return r;
}

// Reads each record through GetAt, so every use also checks that all indexes below the count are
// accepted.
std::vector<int> Ids(const RecordArray& a) {
    std::vector<int> ids;
    for (int i = 0; i < a.GetCount(); ++i) {
        Rec r{};
        EXPECT_EQ(a.GetAt(&r, i), 1);
        ids.push_back(r.id);
    }
    return ids;
}

// Zero gives 1 and exact powers stay as they are. Results stop at 2^29, so for larger inputs the
// result is smaller than n.
TEST(NextPowerOfTwo, Table) {
    struct Case {
        unsigned n;
        int expected;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {188, 256}, {1000, 1024}, {1024, 1024},
                 {(1u << 29), 1 << 29}, {(1u << 29) + 1, 1 << 29}, {0xFFFFFFFFu, 1 << 29}};
    for (const auto& c : cases) EXPECT_EQ(NextPowerOfTwo(c.n), c.expected) << c.n;
}

TEST(RecordArray, GrowsByAFifthOfItsCount) {
    RecordArray a(sizeof(Rec));
    std::vector<int> capacities;
    for (int i = 0; i < 16; ++i) {
        const Rec r = MakeRec(i);
        ASSERT_EQ(a.Add(&r), 1);
        capacities.push_back(a.GetCapacity());
    }
    // A full array grows by count / 5 but by at least one slot: single steps up to 10, then 10 + 2
    // = 12, 12 + 2 = 14 and 14 + 2 = 16.
    EXPECT_EQ(capacities, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 12, 14, 14, 16, 16}));
    EXPECT_EQ(a.GetCount(), 16);
    EXPECT_EQ(Ids(a).back(), 15);
}

TEST(RecordArray, SlotsAreOnePowerOfTwoApart) {
    // The expected distances are 256 for 188, 8 for 5, and 1 for both 1 and 0.
    for (int size : {188, 1, 0, 5}) {
        RecordArray a(size);
        // As large as the largest size in the list, so Add never reads past it.
        uint8_t record[188] = {};
        ASSERT_EQ(a.Add(record), 1);
        ASSERT_EQ(a.Add(record), 1);
        // Pointers are taken after both adds, because growth may move the block and leave older
        // ones dangling.
        const auto* first = static_cast<uint8_t*>(a.GetPtr(0));
        const auto* second = static_cast<uint8_t*>(a.GetPtr(1));
        EXPECT_EQ(second - first, NextPowerOfTwo(static_cast<unsigned>(size))) << size;
    }
}

TEST(RecordArray, InsertRemoveKeepOrderInBothGrowthPaths) {
    RecordArray a(sizeof(Rec));
    for (int id : {1, 2, 3}) {
        const Rec r = MakeRec(id);
        a.Add(&r);
    }
    // Capacity 3 is full: this insert grows and copies around the new slot.
    Rec r = MakeRec(9);
    ASSERT_EQ(a.InsertAt(&r, 1), 1);
    EXPECT_EQ(Ids(a), (std::vector<int>{1, 9, 2, 3}));
    // Leaves three records in a block of four slots, which sets up the insert without growth.
    ASSERT_EQ(a.RemoveAt(0), 1);
    // Now there is a spare slot: the insert moves records up in place.
    r = MakeRec(7);
    ASSERT_EQ(a.InsertAt(&r, 0), 1);
    EXPECT_EQ(Ids(a), (std::vector<int>{7, 9, 2, 3}));
    r = MakeRec(8);
    EXPECT_EQ(a.InsertAt(&r, 5), 0);  // beyond count
    EXPECT_EQ(a.InsertAt(&r, -1), 0);
    ASSERT_EQ(a.InsertAt(&r, 4), 1);  // at count: appends
    EXPECT_EQ(Ids(a), (std::vector<int>{7, 9, 2, 3, 8}));
    ASSERT_EQ(a.RemoveAt(2), 1);
    EXPECT_EQ(Ids(a), (std::vector<int>{7, 9, 3, 8}));
    Rec got{};
    ASSERT_EQ(a.GetAt(&got, 3), 1);
    // The name shows that whole records were moved, not just their ids.
    EXPECT_STREQ(got.name, "r8");
}

TEST(RecordArray, OutOfRangeIndexesAreRefused) {
    RecordArray a(sizeof(Rec));
    Rec sentinel = MakeRec(42);
    // Holds id 42, so a refused GetAt that still copied something would show.
    Rec out = sentinel;
    EXPECT_EQ(a.GetAt(&out, 0), 0);  // no block at all
    EXPECT_EQ(a.RemoveAt(0), 0);
    const Rec r = MakeRec(1);
    a.Add(&r);
    EXPECT_EQ(a.GetAt(&out, 1), 0);  // index = count copies nothing
    EXPECT_EQ(out.id, 42);
    EXPECT_EQ(a.GetAt(&out, -1), 0);
    EXPECT_EQ(a.GetPtr(1), nullptr);
    EXPECT_EQ(a.GetPtr(-1), nullptr);
    EXPECT_EQ(a.RemoveAt(1), 0);
    // Index 1 equals the count. Neither call's result is looked at, so the unchanged list below is
    // the proof that they did nothing.
    a.SetAt(&sentinel, 1);
    a.Swap(0, 1);
    EXPECT_EQ(Ids(a), (std::vector<int>{1}));
    a.SetAt(&sentinel, 0);
    EXPECT_EQ(Ids(a), (std::vector<int>{42}));
}

TEST(RecordArray, RemovingTheOnlyRecordReleasesTheBlock) {
    RecordArray a(sizeof(Rec));
    Rec r = MakeRec(1);
    a.Add(&r);
    a.Add(&r);
    ASSERT_EQ(a.RemoveAt(1), 1);
    EXPECT_EQ(a.GetCapacity(), 2);  // never shrunk by other removals
    // Taking out the last record drops the capacity from 2 to 0, and the next Add starts again at
    // 1.
    ASSERT_EQ(a.RemoveAt(0), 1);
    EXPECT_EQ(a.GetCapacity(), 0);
    EXPECT_EQ(a.GetPtr(0), nullptr);
    a.Add(&r);
    EXPECT_EQ(a.GetCapacity(), 1);
}

TEST(RecordArray, SwapAndCopy) {
    RecordArray a(sizeof(Rec));
    for (int id : {1, 2, 3}) {
        const Rec r = MakeRec(id);
        a.Add(&r);
    }
    a.Swap(0, 2);
    EXPECT_EQ(Ids(a), (std::vector<int>{3, 2, 1}));

    RecordArray b(sizeof(Rec));
    // The target already holds a record, so Copy has to replace its contents, not append to them.
    const Rec r = MakeRec(99);
    b.Add(&r);
    b.Copy(a);
    EXPECT_EQ(Ids(b), (std::vector<int>{3, 2, 1}));

    RecordArray empty(sizeof(Rec));
    // Copying an empty array also releases the target's block, hence capacity 0.
    b.Copy(empty);
    EXPECT_EQ(b.GetCount(), 0);
    EXPECT_EQ(b.GetCapacity(), 0);

    a.Copy(a);  // onto itself: unchanged rather than emptied
    EXPECT_EQ(Ids(a), (std::vector<int>{3, 2, 1}));
}

// The source slot is 2 bytes and the target record 64. Only the two source bytes may be read, and
// the byte after them must be zero, not whatever lies behind the source slot.
TEST(RecordArray, CopyBetweenDifferentRecordSizesStaysInBounds) {
    RecordArray small(2);
    const uint8_t two[2] = {0xAB, 0xCD};
    small.Add(two);
    RecordArray large(64);
    large.Copy(small);
    ASSERT_EQ(large.GetCount(), 1);
    // Left uninitialised, so the zero expected at index 2 has to come from the array.
    uint8_t out[64];
    ASSERT_EQ(large.GetAt(out, 0), 1);
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_EQ(out[1], 0xCD);
    EXPECT_EQ(out[2], 0);
}

TEST(RecordArray, FailedGrowthLeavesTheArrayAsItWas) {
    RecordArray a(sizeof(Rec));
    // Three adds fill the capacity of 3 exactly, so the next Add cannot avoid an allocation.
    for (int id : {1, 2, 3}) {
        const Rec r = MakeRec(id);
        a.Add(&r);
    }
    const Rec r = MakeRec(4);
    CommonHeapFailNextAllocations(1);
    EXPECT_EQ(a.Add(&r), 0);
    EXPECT_EQ(Ids(a), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(a.GetCapacity(), 3);
    // The single armed failure is used up, so the same call now succeeds.
    EXPECT_EQ(a.Add(&r), 1);
}

TEST(RecordTable, CopiesInAndOutOfHeldSlotsOnly) {
    RecordTable t(3, sizeof(Rec));
    ASSERT_TRUE(t.IsAllocated());
    const Rec r = MakeRec(5);
    t.Set(&r, 2);
    // Slots run from 0 to 2, so 3 and -1 are ignored without an error result.
    t.Set(&r, 3);
    t.Set(&r, -1);
    Rec out{};
    t.Get(&out, 2);
    EXPECT_EQ(out.id, 5);
    t.Get(&out, 0);
    EXPECT_EQ(out.id, 0);  // slots start zeroed
    out.id = 77;
    t.Get(&out, 3);
    EXPECT_EQ(out.id, 77);
}

TEST(RecordTable, WithoutItsBlockTouchesNothing) {
    // Must come before the constructor, which is where the table allocates its block.
    CommonHeapFailNextAllocations(1);
    RecordTable t(4, sizeof(Rec));
    EXPECT_FALSE(t.IsAllocated());
    const Rec r = MakeRec(5);
    t.Set(&r, 0);
    Rec out = MakeRec(8);
    t.Get(&out, 0);
    EXPECT_EQ(out.id, 8);
}

TEST(ScopedBuffer, OversizedRequestsFailAsOnThePanel) {
    ScopedBuffer<char16_t> negativeWide(-1);
    EXPECT_EQ(negativeWide.get(), nullptr);
    // 0x40000000 ints of four bytes are 2^32 bytes, a size that would wrap to 0 in 32-bit
    // arithmetic.
    ScopedBuffer<int> tooManyInts(0x40000000LL);
    EXPECT_EQ(tooManyInts.get(), nullptr);
    ScopedBuffer<char> negativeChars(-5);
    EXPECT_EQ(negativeChars.get(), nullptr);

    ScopedBuffer<uint8_t> bytes(64);
    ASSERT_NE(bytes.get(), nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(bytes[i], 0);
    // An empty request still yields a pointer, so null means failure and not zero length.
    ScopedBuffer<int> none(0);
    EXPECT_NE(none.get(), nullptr);

    CommonHeapFailNextAllocations(1);
    ScopedBuffer<char> failed(16);
    EXPECT_EQ(failed.get(), nullptr);
}

}  // namespace
