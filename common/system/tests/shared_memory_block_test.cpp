#include "common/system/shared_memory_block.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

TEST(SharedMemoryBlock, CreateTwiceSharesTheBytesAndTheFirstSize) {
    SharedMemoryBlock a, b;
    uint8_t createdNew = 7;
    a.CreateEx(u"HalvorenSystemStatusMemory", 304, &createdNew);
    ASSERT_NE(a.view, nullptr);
    EXPECT_EQ(createdNew, 1);
    EXPECT_EQ(a.Size(), 304u);
    std::memcpy(a.view, "\x01\x02", 2);

    b.CreateEx(u"HalvorenSystemStatusMemory", 5004, &createdNew);
    ASSERT_NE(b.view, nullptr);
    EXPECT_EQ(createdNew, 0);
    EXPECT_EQ(b.Size(), 304u);
    EXPECT_EQ(std::memcmp(b.view, "\x01\x02", 2), 0);

    // Opening by name from a third holder, the way the tag library does.
    NamedMapping* m = OpenNamedMapping(0, 0, u"HalvorenSystemStatusMemory");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(NamedMappingView(m))[1], 2);
    CloseNamedMapping(m);
}

TEST(SharedMemoryBlock, OpenCloseAndRecreate) {
    SharedMemoryBlock block;
    block.Open(u"ShareTarviskNetClient");
    EXPECT_EQ(block.mapping, nullptr);
    EXPECT_EQ(block.view, nullptr);
    EXPECT_EQ(OpenNamedMapping(0, 0, u"ShareTarviskNetClient"), nullptr);
    block.Close();
    block.Close();

    block.Create(u"ShareTarviskNetClient", 5004);
    ASSERT_NE(block.view, nullptr);
    static_cast<char*>(block.view)[0] = 1;
    // Creating again on a held block lets go of the old mapping first; being the only holder,
    // the old block went away and the new one starts zeroed.
    uint8_t createdNew = 0;
    block.CreateEx(u"ShareTarviskNetClient", 5004, &createdNew);
    ASSERT_NE(block.view, nullptr);
    EXPECT_EQ(createdNew, 1);
    EXPECT_EQ(static_cast<char*>(block.view)[0], 0);

    SharedMemoryBlock none;
    none.Create(u"", 10);
    EXPECT_EQ(none.view, nullptr);
    none.Create(u"ZeroSized", 0);
    EXPECT_EQ(none.view, nullptr);
}

}  // namespace
