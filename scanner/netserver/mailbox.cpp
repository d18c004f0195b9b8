/*
 * Passes single messages between programs through a named shared-memory block, with one busy byte
 * deciding whose turn it is. The sender opens the block for each message, waits for the byte to be
 * 0, fills in the message and sets it to 1. The receiver keeps its block open in a holder, polls
 * for a message, copies it out and then releases it. Copying does not release, so a receiver that
 * skips the release makes the next send wait and fail.
 */
#include "scanner/netserver/mailbox.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "common/timers.h"
#include "platform/clock.h"

namespace {

constexpr int kMailboxWaitSeconds = 3;

std::u16string SharedName(const char16_t* name) { return std::u16string(u"Share") + (name ? name : u""); }

// The byte stays plain in the shared layout; atomic_ref gives atomic access to it without changing
// that layout.
std::atomic_ref<uint8_t> BusyFlag(MailboxBlock* block) { return std::atomic_ref<uint8_t>(block->busy); }

// Polls until the busy flag reads `wanted` or the wait runs out.
bool WaitBusy(MailboxBlock* block, uint8_t wanted) {
    SecondTimer timer;
    timer.Reset();
    for (;;) {
        // The flag is tested before the timer, so a mailbox already in the wanted state costs no
        // sleep.
        if (BusyFlag(block).load(std::memory_order_acquire) == wanted) return true;
        if (timer.IsExpired(kMailboxWaitSeconds)) return false;
        plat::SleepMs(1);
    }
}

// The view of a block big enough for the mailbox layout, or null.
MailboxBlock* UsableView(SharedMemoryBlock& block) {
    if (block.view == nullptr || block.Size() < sizeof(MailboxBlock)) return nullptr;
    return static_cast<MailboxBlock*>(block.view);
}

}  // namespace

int MailboxSend(const char16_t* name, const void* bytes, int count) {
    if (count < 0 || count > kMailboxDataBytes || (count > 0 && bytes == nullptr)) return 0;
    SharedMemoryBlock block;
    const std::u16string shared = SharedName(name);
    block.Open(shared.c_str());
    MailboxBlock* box = UsableView(block);
    if (box == nullptr) return 0;
    if (!WaitBusy(box, 0)) return 0;  // the previous message is still unread: leave it intact

    box->length = static_cast<uint16_t>(count);
    if (count > 0) std::memcpy(box->data, bytes, static_cast<size_t>(count));
    // Ends a shorter message with a zero: 5 bytes put it in data[5]. A message of 5000 bytes has
    // no room for one, so length is what counts.
    if (count < kMailboxDataBytes) box->data[count] = 0;
    // Must stay last: the release store makes length and data visible to a receiver that sees the
    // 1.
    BusyFlag(box).store(1, std::memory_order_release);

    WaitBusy(box, 0);  // a slow receiver still gets the message later
    return 1;
}

int SendEtcProgramToNetManager(const void* bytes, int count) {
    return MailboxSend(u"EtcProgramToNetManager", bytes, count);
}

int SendNetWorkToViewMain(const void* bytes, int count) { return MailboxSend(u"NetWorkToViewMain", bytes, count); }

void MailboxCreate(MailboxHolder*& slot, const char16_t* name) {
    MailboxClose(slot);
    auto* holder = new (std::nothrow) MailboxHolder();
    if (holder == nullptr) return;
    const std::u16string shared = SharedName(name);
    holder->block.Create(shared.c_str(), sizeof(MailboxBlock));
    // The slot still gets the holder, but without a usable block, so MailboxHasMessage answers
    // false.
    if (UsableView(holder->block) == nullptr) holder->block.Close();
    slot = holder;
}

bool MailboxHasMessage(MailboxHolder* slot) {
    MailboxBlock* box = MailboxData(slot);
    return box != nullptr && BusyFlag(box).load(std::memory_order_acquire) != 0;
}

MailboxBlock* MailboxData(MailboxHolder* slot) { return slot ? UsableView(slot->block) : nullptr; }

int MailboxCopyMessage(MailboxHolder* slot, uint8_t* out, int room) {
    if (!MailboxHasMessage(slot) || out == nullptr || room <= 0) return 0;
    MailboxBlock* box = MailboxData(slot);
    // Read once into a local, so the bounds below hold for the very number the copy uses, whatever
    // the other program writes meanwhile. A length of 60000 with room for 256 becomes 5000, then
    // 256.
    int length = std::atomic_ref<uint16_t>(box->length).load(std::memory_order_relaxed);
    if (length > kMailboxDataBytes) length = kMailboxDataBytes;
    if (length > room) length = room;
    std::memcpy(out, box->data, static_cast<size_t>(length));
    return length;
}

void MailboxRelease(MailboxHolder* slot) {
    MailboxBlock* box = MailboxData(slot);
    // Call it only after copying: from here the sender may overwrite the data.
    if (box != nullptr) BusyFlag(box).store(0, std::memory_order_release);
}

void MailboxClose(MailboxHolder*& slot) {
    if (slot == nullptr) return;
    slot->block.Close();
    delete slot;
    slot = nullptr;
}
