// Mailboxes between programs: the sender's handshake and the bounds of what either side accepts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "scanner/netserver/mailbox.h"

namespace {

TEST(MailboxTest, SendToAMailboxNobodyCreatedFailsAtOnce) {
    const uint8_t byte = 1;
    EXPECT_EQ(MailboxSend(u"NoSuchBox", &byte, 1), 0);
    EXPECT_EQ(SendNetWorkToViewMain(&byte, 1), 0);
}

TEST(MailboxTest, MessageLayoutAndWaitForAnUnreadMessage) {
    plat::ScopedFakeClock clock;  // the 3-s waits pass on the fake clock
    MailboxHolder* box = nullptr;
    MailboxCreate(box, u"EtcProgramToNetManager");
    ASSERT_NE(MailboxData(box), nullptr);
    MailboxBlock* block = MailboxData(box);

    std::memset(block->data, 0x55, sizeof block->data);
    EXPECT_EQ(SendEtcProgramToNetManager(nullptr, 0), 1);  // receiver too slow: still placed
    EXPECT_TRUE(MailboxHasMessage(box));
    EXPECT_EQ(block->length, 0);
    EXPECT_EQ(block->data[0], 0);

    // The mailbox is still busy: the next message is refused and the waiting one left intact.
    const uint8_t other[3] = {7, 8, 9};
    EXPECT_EQ(SendEtcProgramToNetManager(other, 3), 0);
    EXPECT_EQ(block->length, 0);
    EXPECT_EQ(block->data[1], 0x55);

    MailboxRelease(box);
    std::vector<uint8_t> full(kMailboxDataBytes, 0xA5);
    EXPECT_EQ(SendEtcProgramToNetManager(full.data(), kMailboxDataBytes), 1);
    EXPECT_EQ(block->length, kMailboxDataBytes);
    EXPECT_EQ(block->data[kMailboxDataBytes - 1], 0xA5);

    std::vector<uint8_t> out(kMailboxDataBytes + 10);
    EXPECT_EQ(MailboxCopyMessage(box, out.data(), static_cast<int>(out.size())), kMailboxDataBytes);
    MailboxRelease(box);
    EXPECT_FALSE(MailboxHasMessage(box));
    MailboxClose(box);
    EXPECT_EQ(box, nullptr);
}

TEST(MailboxTest, ReceiverThatTakesAtOnceLetsTheSenderReturnEarly) {
    MailboxHolder* box = nullptr;
    MailboxCreate(box, u"NetWorkToViewMain");
    ASSERT_NE(MailboxData(box), nullptr);
    std::atomic<bool> done{false};
    std::vector<uint8_t> received;
    std::thread receiver([&] {
        while (!done) {
            if (MailboxHasMessage(box)) {
                uint8_t out[kMailboxDataBytes];
                const int n = MailboxCopyMessage(box, out, sizeof out);
                received.assign(out, out + n);
                MailboxRelease(box);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const uint8_t message[] = {'h', 'i'};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendNetWorkToViewMain(message, 2), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    done = true;
    receiver.join();
    EXPECT_EQ(received, std::vector<uint8_t>({'h', 'i'}));
    MailboxClose(box);
}

TEST(MailboxTest, OutsideSizesAreRefusedOrBounded) {
    MailboxHolder* box = nullptr;
    MailboxCreate(box, u"Bounds");
    ASSERT_NE(MailboxData(box), nullptr);
    std::vector<uint8_t> tooLong(kMailboxDataBytes + 1, 1);
    EXPECT_EQ(MailboxSend(u"Bounds", tooLong.data(), kMailboxDataBytes + 1), 0);
    EXPECT_EQ(MailboxSend(u"Bounds", tooLong.data(), -1), 0);
    EXPECT_FALSE(MailboxHasMessage(box));

    // Another program left a length beyond the data area: the copy stays inside it.
    MailboxBlock* block = MailboxData(box);
    block->length = 60000;
    block->busy = 1;
    std::vector<uint8_t> out(70000);
    EXPECT_EQ(MailboxCopyMessage(box, out.data(), static_cast<int>(out.size())), kMailboxDataBytes);
    MailboxClose(box);

    // A block of that name too small for the layout is never written or read.
    SharedMemoryBlock tiny;
    tiny.Create(u"ShareTiny", 100);
    ASSERT_NE(tiny.view, nullptr);
    const uint8_t byte = 1;
    EXPECT_EQ(MailboxSend(u"Tiny", &byte, 1), 0);
    MailboxCreate(box, u"Tiny");
    EXPECT_EQ(MailboxData(box), nullptr);
    EXPECT_FALSE(MailboxHasMessage(box));
    MailboxClose(box);
}

}  // namespace
