#pragma once
// The NetClient kind hands every message a protocol writes to another program on the panel through
// the shared mailbox "ShareTarviskNetClient", and receives nothing. All NetClient ports of the
// process share the one mailbox.
#include <cstddef>
#include <cstdint>

// The mailbox as the reading program sees it.
struct NetClientMailboxBlock {
    uint8_t busy;       // 1 while a message waits; the writer sets it, the reader clears it
    uint8_t reserved;
    uint16_t length;    // data bytes
    uint8_t data[5000];
};
static_assert(sizeof(NetClientMailboxBlock) == 5004, "the mailbox is 5004 bytes");
static_assert(offsetof(NetClientMailboxBlock, length) == 2, "length at 2");
static_assert(offsetof(NetClientMailboxBlock, data) == 4, "data at 4");

inline constexpr const char* kNetClientMailboxName = "ShareTarviskNetClient";
inline constexpr const char16_t* kNetClientMailboxNameW = u"ShareTarviskNetClient";
inline constexpr int kNetClientMailboxData = 5000;

struct NetClientDevice {
    int32_t portNumber = 0;
};

int NetClientOpen(NetClientDevice& device);
// 1 when the message went into the mailbox (also after a reader that did not answer in time);
// 0 when it is longer than the mailbox holds or the mailbox could not be had.
int NetClientWrite(NetClientDevice& device, const uint8_t* data, int length);
int NetClientClose(NetClientDevice& device);

// Test and diagnostics: open NetClient devices of this process.
int NetClientMailboxUsers();
