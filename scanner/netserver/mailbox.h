#pragma once
// Mailboxes between programs on the panel: one named shared-memory block carries one message at
// a time. The sender stores length and bytes and then raises the busy flag; the receiver copies
// the message out and then lowers the flag, which frees the mailbox for the next message. The
// flag is the only synchronisation, so both sides order it against the data (release store after
// the data, acquire load before it).
#include <cstddef>
#include <cstdint>

#include "common/system/shared_memory_block.h"

inline constexpr int kMailboxDataBytes = 5000;

// The shared layout ("Share" + the mailbox name), 5004 bytes, little-endian.
struct MailboxBlock {
    uint8_t busy;      // 1 while a message waits for the receiver
    uint8_t spare;
    uint16_t length;   // bytes of the waiting message
    uint8_t data[kMailboxDataBytes];
};
static_assert(sizeof(MailboxBlock) == 5004);
static_assert(offsetof(MailboxBlock, busy) == 0);
static_assert(offsetof(MailboxBlock, length) == 2);
static_assert(offsetof(MailboxBlock, data) == 4);

// Places count bytes (0..5000) in the mailbox named name (without the "Share" prefix). Waits at
// most 3 s for the previous message to be taken, then at most 3 s for the receiver to take this
// one. 1 when the message was placed (taken or not), 0 when it was not: no such mailbox, a block
// too small for the layout, a count over 5000, or the previous message still waiting after 3 s.
int MailboxSend(const char16_t* name, const void* bytes, int count);
int SendEtcProgramToNetManager(const void* bytes, int count);
int SendNetWorkToViewMain(const void* bytes, int count);

// Receiving side: a slot holds a holder or none.
struct MailboxHolder {
    SharedMemoryBlock block;
};

// Creates "Share" + name (or opens it when it exists) into a new holder. The slot stays none when
// the holder cannot be had; a block that exists with less than the mailbox's size is not used.
void MailboxCreate(MailboxHolder*& slot, const char16_t* name);
bool MailboxHasMessage(MailboxHolder* slot);
// The mapped block, or null. Its length field is written by another program: read the message
// through MailboxCopyMessage, which bounds it.
MailboxBlock* MailboxData(MailboxHolder* slot);
// Copies the waiting message (its length held to 5000 and to room) into out; the byte count, or 0
// when nothing waits. Does not release the mailbox.
int MailboxCopyMessage(MailboxHolder* slot, uint8_t* out, int room);
// Lowers the busy flag: the sender may place the next message.
void MailboxRelease(MailboxHolder* slot);
void MailboxClose(MailboxHolder*& slot);
