#include "scanner/host/shared_write_ring.h"

#include <sys/prctl.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "common/system/shared_memory_block.h"
#include "platform/clock.h"
#include "platform/cut_block_guard.h"
#include "platform/named_sync.h"
#include "platform/shared_memory.h"
#include "scanner/host/last_message.h"
#include "scanner/host/port_table.h"
#include "scanner/host/shared_object_report.h"
#include "scanner/host/write_queue.h"

namespace {

constexpr uint32_t kMailboxBytes = 5004;

SharedMemoryBlock g_ringBlock;
SharedWriteRing* g_ring = nullptr;
std::thread g_thread;
std::atomic<uint8_t> g_run{0};
std::atomic<uint8_t> g_alive{0};
plat::NamedEvent g_event;
SharedMemoryBlock g_mailbox;
// Set while the ring's indexes are out of range, so the report is made once, not every ms.
std::atomic<bool> g_badRingReported{false};
// Set when the write index was out of range at open: what waits is skipped (the read index set to
// the write index) as soon as the producer's index is sound again, not before.
std::atomic<bool> g_skipPending{false};

std::atomic_ref<int16_t> ReadIndex(SharedWriteRing* ring) { return std::atomic_ref<int16_t>(ring->readIndex); }
std::atomic_ref<int16_t> WriteIndex(SharedWriteRing* ring) { return std::atomic_ref<int16_t>(ring->writeIndex); }

bool InRange(int index) { return index >= 0 && index < kSharedRingSlots; }

void ReportBadRing(int read, int write) {
    if (g_badRingReported.exchange(true)) return;
    char text[200];
    std::snprintf(text, sizeof text,
                  "Shared write ring SHARE_MAIN_TARVISK: index out of range (read %d, write %d); "
                  "entries are not taken",
                  read, write);
    MessageDisplay(text);
}

// Entries placed before the system started are not ours to carry out. Our read index is only
// ever set to a write index that is in range.
bool SkipWaitingEntries(SharedWriteRing* ring) {
    const int write = WriteIndex(ring).load(std::memory_order_acquire);
    if (!InRange(write)) {
        g_skipPending.store(true);
        ReportBadRing(ReadIndex(ring).load(std::memory_order_relaxed), write);
        return false;
    }
    ReadIndex(ring).store(static_cast<int16_t>(write), std::memory_order_release);
    g_skipPending.store(false);
    return true;
}

// A ring given up on because another process held its guard or its lock file past the wait is
// tried again this often by the drain thread (the only one that touches it while it runs).
constexpr uint32_t kRingRetryMs = 5000;
std::atomic<bool> g_ringPending{false};

// Opens the ring and takes it when it is usable; a ring held up by another process's lock is
// left pending, to be tried again. retry: a later try, said only when it succeeds.
void OpenRing(bool retry) {
    // One that another program cut short (or made so) is made anew, whoever holds it: no
    // producer can use it either.
    g_ringBlock.Create(u"SHARE_MAIN_TARVISK", kSharedRingBytes, kSharedRingBytes);
    const bool busy = g_ringBlock.status.problem == plat::NamedObjectProblem::Busy;
    g_ringPending.store(busy);
    // A partner program of another user that made the ring first may have made it so that we
    // cannot open it, or a stranger may have made it to reach the devices: either way every
    // write placed in it would be lost without a word.
    if (!retry) {
        ReportSharedObject(g_ringBlock.status, busy ? "writes from other programs are not taken until it is "
                                                      "opened (tried again every 5 s)"
                                                    : "writes from other programs are not taken");
    }
    if (g_ringBlock.view != nullptr && g_ringBlock.Size() >= static_cast<std::size_t>(kSharedRingBytes)) {
        g_ring = static_cast<SharedWriteRing*>(g_ringBlock.view);
        g_badRingReported.store(false);
        SkipWaitingEntries(g_ring);
        // Made anew after a cut, the ring holds what its mapping showed: entries that waited in
        // pages the cut took read as zeros, so none that waits is taken.
        // The drain thread makes cut blocks anew, between two drains, so the skip is its own.
        g_ringBlock.mapping->WhenRemade([] { SkipWaitingEntries(g_ring); },
                                        "writes waiting in it are not taken");
        if (retry) {
            plat::ReportNamedObjectNotice("opened:ring", "Shared write ring SHARE_MAIN_TARVISK is opened now; writes from "
                                                         "other programs are taken");
        }
    } else if (g_ringBlock.view != nullptr) {
        // Another program made the block smaller than the ring: reading it would run past its end.
        char text[200];
        std::snprintf(text, sizeof text, "Shared write ring SHARE_MAIN_TARVISK is %zu bytes, not %d; entries are not taken",
                      g_ringBlock.Size(), kSharedRingBytes);
        MessageDisplay(text);
        g_ringBlock.Close();
    }
}

// A 1 ms sleep may end up to half a millisecond late, so its wake-up can share a timer expiry
// with other threads' instead of waking the processor on its own a thousand times a second; the
// ring is then looked at every 1 to 1.5 ms.
constexpr unsigned long kDrainTimerSlackNs = 500000;

// A block another program cut while we have it mapped (the ring, scan memory, the status
// memory, a mailbox) is made anew on this thread, between two drains: the ring never changes under
// a drain of it.
void SharedWriteThread() {
    prctl(PR_SET_TIMERSLACK, kDrainTimerSlackNs, 0, 0, 0);
    g_alive.store(1);
    uint32_t lastTry = plat::TickCount();
    while (g_run.load(std::memory_order_acquire)) {
        plat::SleepMs(1);
        plat::RemakeCutBlocks();
        if (g_ring != nullptr) DrainSharedWriteRing(g_ring);
        if (g_ring == nullptr && g_ringPending.load() && plat::TickCount() - lastTry >= kRingRetryMs) {
            OpenRing(true);
            lastTry = plat::TickCount();
        }
    }
    g_alive.store(0);
}

// While the ring is cut, what a drain reads of it may be the zero pages that took the place of
// the pages the cut took: a zero entry is a write to port 0, so nothing read then is taken.
bool RingCut(const SharedWriteRing* ring) {
    return ring == g_ring && g_ringBlock.mapping != nullptr && g_ringBlock.mapping->cut();
}

}  // namespace

void DrainSharedWriteRing(SharedWriteRing* ring) {
    if (ring == nullptr) return;
    if (std::atomic_ref<int32_t>(ring->validityMark).load(std::memory_order_acquire) != kSharedRingBytes) return;
    if (g_skipPending.load() && !SkipWaitingEntries(ring)) return;
    for (int taken = 0; taken < kSharedRingSlots; ++taken) {
        const int read = ReadIndex(ring).load(std::memory_order_relaxed);
        // The producer fills the slot before it moves the write index: acquire pairs with that.
        const int write = WriteIndex(ring).load(std::memory_order_acquire);
        if (!InRange(read) || !InRange(write)) {
            ReportBadRing(read, write);
            return;
        }
        g_badRingReported.store(false);
        if (read == write) return;
        const int slot = (read + 1) % kSharedRingSlots;
        WriteEntry entry;
        std::memcpy(&entry, &ring->slots[slot], sizeof entry);
        // A cut met by this copy or before it is marked by now.
        if (RingCut(ring)) return;
        if (entry.port >= 0 && entry.port < PortsInUse()) EnqueueWrite(entry.port, &entry);
        ReadIndex(ring).store(static_cast<int16_t>(slot), std::memory_order_release);
    }
}

void OpenSharedWriteChannel() {
    OpenRing(false);

    g_run.store(1, std::memory_order_release);
    try {
        g_thread = std::thread(SharedWriteThread);
    } catch (const std::system_error&) {
        g_run.store(0);
    }

    g_event.Create("EventNetServerToTarvisk", /*manualReset=*/true, /*initialState=*/false);
    ReportSharedObject(g_event.status(), "partner programs cannot use it");
    g_mailbox.Create(u"ShareNetServerTarvisk", kMailboxBytes, kMailboxBytes);
    ReportSharedObject(g_mailbox.status, "partner programs cannot use it");
}

void CloseSharedWriteChannel() {
    g_event.Close();
    g_mailbox.Close();
    g_run.store(0, std::memory_order_release);
    // The thread is between two 1 ms sleeps or in one drain: it is waited for, since the ring it
    // reads is unmapped next.
    if (g_thread.joinable()) g_thread.join();
    g_thread = std::thread();
    g_ring = nullptr;
    g_ringPending.store(false);
    g_ringBlock.Close();
}
