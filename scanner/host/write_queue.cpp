#include "scanner/host/write_queue.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "common/system/language.h"
#include "drivers/framework/support/method_fields.h"
#include "scanner/host/last_message.h"
#include "scanner/host/port_system_words.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_memory.h"
#include "scanner/host/scan_options.h"
#include "scanner/host/scan_port.h"
#include "scanner/host/shared_cells.h"

struct WriteQueue {
    std::mutex lock;
    std::atomic<int16_t> tail{0};  // slot of the last entry taken; moved only by consumers
    std::atomic<int16_t> head{0};  // slot of the last entry added; moved only by adders
    // Under `lock`: how many entries were consumed so far (names the head entry), whether the
    // head entry has been copied out to be carried out, and whether the scan step is carrying it
    // out right now (then the duplex link must not hand the same entry to the peer).
    uint32_t taken = 0;
    bool headHandedOut = false;
    bool headInStep = false;
    WriteEntry slots[kWriteQueueSlots];
    // Per slot: 0 for a write of this panel, else the ticket of a write the duplex peer handed over.
    uint32_t tickets[kWriteQueueSlots];
};

namespace {

// Adders hold it shared while they may touch a port's queue or read methods; the port table
// passes through it exclusively (WaitForWriteAdders) before freeing them.
std::shared_mutex g_adders;
std::atomic<bool> g_failAllocations{false};

int Next(int slot) { return (slot + 1) % kWriteQueueSlots; }
int Previous(int slot) { return (slot + kWriteQueueSlots - 1) % kWriteQueueSlots; }

bool SameTypeText(const WriteEntry& a, const WriteEntry& b) {
    for (int i = 0; i < kWriteTypeTextChars; ++i) {
        if (a.typeText[i] != b.typeText[i]) return false;
        if (a.typeText[i] == u'\0') return true;
    }
    return true;
}

bool SameTarget(const WriteEntry& a, const WriteEntry& b) {
    return a.kind == b.kind && a.port == b.port && a.station == b.station && a.address == b.address &&
           a.extra2 == b.extra2 && SameTypeText(a, b);
}

// The first waiting slot that may still take a merge: the head entry no longer can once it has
// been handed out.
int FirstMergeable(const WriteQueue& q, int tail) {
    int first = Next(tail);
    return q.headHandedOut ? Next(first) : first;
}

// Bit writes: the newest waiting write to the same target decides. When it already asks for the
// same value the new one adds nothing; otherwise the new one is queued, so the device always ends
// at the last value requested (a 1, 0, 1 sequence is not cut to 1, 0). A write the duplex peer
// handed over may yet be dropped here (the peer still holds it), so nothing counts on it.
bool BitWriteAlreadyWaiting(const WriteQueue& q, const WriteEntry& entry, int tail, int head) {
    const int stop = Previous(FirstMergeable(q, tail));
    for (int i = head; i != stop && i != tail; i = Previous(i)) {
        const WriteEntry& waiting = q.slots[i];
        if (SameTarget(waiting, entry)) return q.tickets[i] == 0 && waiting.value == entry.value;
    }
    return false;
}

// Word writes: the oldest waiting write to the same target takes the new value. A write the peer
// handed over neither takes it (it may be dropped) nor lets an older one take it past itself (the
// device would end at the peer's value).
bool MergeWordWrite(WriteQueue& q, const WriteEntry& entry, int tail, int head) {
    if (tail == head) return false;
    int target = -1;
    for (int i = FirstMergeable(q, tail);; i = Next(i)) {
        if (i == Next(head)) break;
        if (SameTarget(q.slots[i], entry)) {
            if (q.tickets[i] != 0) {
                target = -1;
            } else if (target < 0) {
                target = i;
            }
        }
        if (i == head) break;
    }
    if (target < 0) return false;
    std::memcpy(&q.slots[target].value, &entry.value, sizeof entry.value);
    return true;
}

int ToInt(double value) {
    int64_t v = DoubleToI64(value);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int>(v);
}

void SetReadDividerHeld(int port, int station, const char* typeText, int address, int divider) {
    int64_t phase = 0;
    const int inUse = PortsInUse();
    const std::size_t textLength = strnlen(typeText, kWriteTypeTextChars + 1);
    for (int p = 0; p < inUse; ++p) {
        if (port != -1 && port != p) continue;
        ScanPort* record = GetScanPort(p);
        // A port being closed may be freeing its read methods.
        if (record == nullptr || !record->acceptWrites.load()) continue;
        LOCAL_PORT_STRUCT& lp = record->localPort;
        for (int i = 0; lp.readMethods != nullptr && i < lp.readMethodCount; ++i) {
            SCAN_METHOD_STRUCT& m = lp.readMethods[i];
            if (station != -1 && station != m.station) continue;
            // A driver may write the start address or the type text back on the port's thread.
            if (address != -1 && address != LoadShared(m.startAddress)) continue;
            char text[sizeof m.typeText + 1];
            if (textLength != 0 &&
                (drv::LoadMethodText(m.typeText, text) != textLength || std::memcmp(text, typeText, textLength) != 0)) {
                continue;
            }
            // The port's own scan step reads and advances these while we set them.
            std::atomic_ref<int8_t>(m.readDivider).store(static_cast<int8_t>(divider), std::memory_order_relaxed);
            std::atomic_ref<int8_t>(m.dividerPhase).store(static_cast<int8_t>(phase), std::memory_order_relaxed);
            if (divider > 0) phase = (phase + 1) % (static_cast<int64_t>(divider) + 1);
        }
    }
}

void ReportQueueFull(int q) {
    char text[200];
    std::snprintf(text, sizeof text,
                  LangIsKorean() ? "쓰기 대기중인 항목이 너무 많습니다.(Port No = %d)"
                                 : "Write items are too many >= 1000. (Port No = %d)",
                  q);
    MessageDisplay(text);
}

// The first request of a kind that does nothing on a port is named in the last message; every
// one is counted on the port.
void DropDeadWrite(ScanPort* port, int q, int kind) {
    if (port->droppedWrites.fetch_add(1, std::memory_order_relaxed) != 0) return;
    char text[200];
    std::snprintf(text, sizeof text,
                  LangIsKorean() ? "알 수 없는 종류의 쓰기 요청은 버립니다.(Port No = %d, Kind = %d)"
                                 : "Write requests of an unknown kind are dropped. (Port No = %d, Kind = %d)",
                  q, kind);
    MessageDisplay(text);
}

bool KindDoesSomething(int8_t kind) {
    return kind == kWriteBit || kind == kWriteWord || kind == kWriteBlock || kind == kWriteSetDivider;
}

}  // namespace

uint32_t DroppedWriteCount(int q) {
    ScanPort* port = q >= 0 && q < PortsInUse() ? GetScanPort(q) : nullptr;
    return port != nullptr ? port->droppedWrites.load(std::memory_order_relaxed) : 0;
}

WriteQueue* CreateWriteQueue() {
    if (g_failAllocations.load()) return nullptr;
    // calloc hands out fresh zero pages that cost no memory until a slot is first written, so an
    // idle port keeps only the queue's header resident.
    void* memory = std::calloc(1, sizeof(WriteQueue));
    if (memory == nullptr) return nullptr;
    return new (memory) WriteQueue;
}

void FreeWriteQueue(WriteQueue* queue) {
    if (queue == nullptr) return;
    queue->~WriteQueue();
    std::free(queue);
}

void FailWriteQueueAllocationsForTest(bool fail) { g_failAllocations.store(fail); }

void WaitForWriteAdders() { std::unique_lock<std::shared_mutex> barrier(g_adders); }

int WriteQueueLength(const WriteQueue* queue) {
    if (queue == nullptr) return 0;
    int n = queue->head.load(std::memory_order_acquire) - queue->tail.load(std::memory_order_acquire);
    return n < 0 ? n + kWriteQueueSlots : n;
}

namespace {

// Under the queue's lock: a count read and stored outside it could be stored after a newer one
// (an adder's 1 after a taker's 0), and an empty queue would then never correct it.
void PublishLengthLocked(ScanPort* port, const WriteQueue* queue) {
    SetPortSystemWord(port, 9, static_cast<uint16_t>(WriteQueueLength(queue)));
}

// Under the queue's lock: false when the queue is full.
bool AppendLocked(ScanPort* port, WriteQueue* queue, const WriteEntry& entry, uint32_t ticket) {
    const int next = Next(queue->head.load(std::memory_order_relaxed));
    if (next == queue->tail.load(std::memory_order_relaxed)) return false;
    queue->slots[next] = entry;
    queue->tickets[next] = ticket;
    queue->head.store(static_cast<int16_t>(next), std::memory_order_release);
    PublishLengthLocked(port, queue);
    return true;
}

// The head entry copied out under the queue's lock, with the token that names it and its ticket.
bool CopyHead(ScanPort* port, WriteEntry& out, uint32_t& token, uint32_t* peerTicket, bool forStep) {
    WriteQueue* queue = port != nullptr ? port->writeQueue : nullptr;
    if (queue == nullptr) return false;
    // Most steps find the queue empty: answer that without taking the lock.
    if (queue->head.load(std::memory_order_acquire) == queue->tail.load(std::memory_order_relaxed)) return false;
    std::lock_guard<std::mutex> hold(queue->lock);
    const int tail = queue->tail.load(std::memory_order_relaxed);
    if (queue->head.load(std::memory_order_relaxed) == tail) return false;
    if (!forStep && queue->headInStep) return false;
    out = queue->slots[Next(tail)];
    if (peerTicket != nullptr) *peerTicket = queue->tickets[Next(tail)];
    token = queue->taken;
    queue->headHandedOut = true;
    if (forStep) queue->headInStep = true;
    return true;
}

}  // namespace

void PublishWriteQueueLength(ScanPort* port) {
    if (port == nullptr) return;
    WriteQueue* queue = port->writeQueue;
    if (queue == nullptr) {
        SetPortSystemWord(port, 9, 0);
        return;
    }
    std::lock_guard<std::mutex> hold(queue->lock);
    PublishLengthLocked(port, queue);
}

void EnqueueWrite(int q, const WriteEntry* entry) {
    if (entry == nullptr) return;
    std::shared_lock<std::shared_mutex> adding(g_adders);
    if (q < 0 || q >= PortsInUse()) return;
    ScanPort* port = GetScanPort(q);
    if (port == nullptr || !port->acceptWrites.load()) return;
    WriteQueue* queue = port->writeQueue;
    if (queue == nullptr) return;

    // A request of any other kind would be taken from the queue and do nothing: taking a slot
    // and a scan step each, a faulty producer's junk would crowd out real writes.
    if (!KindDoesSomething(entry->kind)) {
        DropDeadWrite(port, q, entry->kind);
        return;
    }

    if (entry->kind == kWriteSetDivider) {
        char text[kWriteTypeTextChars + 1];
        NarrowTypeText(entry->typeText, text);
        SetReadDividerHeld(entry->port, entry->station, text, entry->address, ToInt(entry->value));
        return;
    }

    bool full = false;
    {
        std::lock_guard<std::mutex> hold(queue->lock);
        const int tail = queue->tail.load(std::memory_order_relaxed);
        const int head = queue->head.load(std::memory_order_relaxed);
        if (entry->kind == kWriteBit && ScanOptions.bUseNewValueOnDigitalOut.load()) {
            if (BitWriteAlreadyWaiting(*queue, *entry, tail, head)) return;
        } else if (entry->kind == kWriteWord && ScanOptions.bUseNewValueOnAnalogOut.load()) {
            if (MergeWordWrite(*queue, *entry, tail, head)) return;
        }
        full = !AppendLocked(port, queue, *entry, 0);
    }
    if (full) ReportQueueFull(q);
}

bool EnqueuePeerWrite(int q, const WriteEntry* entry, uint32_t ticket) {
    if (entry == nullptr || ticket == 0 || (entry->kind != kWriteBit && entry->kind != kWriteWord)) return false;
    std::shared_lock<std::shared_mutex> adding(g_adders);
    if (q < 0 || q >= PortsInUse()) return false;
    ScanPort* port = GetScanPort(q);
    if (port == nullptr || !port->acceptWrites.load()) return false;
    WriteQueue* queue = port->writeQueue;
    if (queue == nullptr) return false;
    bool queued = false;
    {
        std::lock_guard<std::mutex> hold(queue->lock);
        queued = AppendLocked(port, queue, *entry, ticket);
    }
    if (!queued) ReportQueueFull(q);
    return queued;
}

bool TakeWriteQueueHead(ScanPort* port, WriteEntry& out, uint32_t& token, uint32_t* peerTicket) {
    return CopyHead(port, out, token, peerTicket, true);
}

bool TakeWriteQueueHeadForPeer(ScanPort* port, WriteEntry& out, uint32_t& token, uint32_t& peerTicket) {
    return CopyHead(port, out, token, &peerTicket, false);
}

void ReleaseWriteQueueHead(ScanPort* port, uint32_t token) {
    WriteQueue* queue = port != nullptr ? port->writeQueue : nullptr;
    if (queue == nullptr) return;
    std::lock_guard<std::mutex> hold(queue->lock);
    if (queue->taken == token) queue->headInStep = false;
}

bool ConsumeWriteQueueEntry(ScanPort* port, uint32_t token) {
    WriteQueue* queue = port != nullptr ? port->writeQueue : nullptr;
    if (queue == nullptr) return false;
    std::lock_guard<std::mutex> hold(queue->lock);
    const int tail = queue->tail.load(std::memory_order_relaxed);
    if (queue->head.load(std::memory_order_relaxed) == tail || queue->taken != token) return false;
    queue->tail.store(static_cast<int16_t>(Next(tail)), std::memory_order_release);
    ++queue->taken;
    queue->headHandedOut = false;
    queue->headInStep = false;
    PublishLengthLocked(port, queue);
    return true;
}

void SetReadDivider(int port, int station, const char* typeText, int address, int divider) {
    std::shared_lock<std::shared_mutex> adding(g_adders);
    SetReadDividerHeld(port, station, typeText != nullptr ? typeText : "", address, divider);
}

void ArmVipRescan(const WriteEntry* entry) {
    if (entry == nullptr || !entry->vipFlag) return;
    const int tries = ScanOptions.nVipScanTryCount.load();
    if (tries == 0) return;
    std::shared_lock<std::shared_mutex> adding(g_adders);
    if (entry->vipPort >= PortsInUse()) return;
    ScanPort* port = GetScanPort(entry->vipPort);
    if (port == nullptr || !port->acceptWrites.load()) return;
    LOCAL_PORT_STRUCT& lp = port->localPort;
    const int64_t cell = entry->vipBufferAddress;
    for (int i = 0; lp.readMethods != nullptr && i < lp.readMethodCount; ++i) {
        SCAN_METHOD_STRUCT& m = lp.readMethods[i];
        if (static_cast<int>(m.dataType) != static_cast<int>(entry->vipDataType)) continue;
        // The read size as a driver may set it meanwhile, from its row on the user-interface thread
        // or from its read on the port's own thread.
        const int64_t last = static_cast<int64_t>(m.bufferAddress) + LoadShared(m.readSize) - 1;
        if (cell < m.bufferAddress || cell > last) continue;
        if (std::atomic_ref<uint8_t>(m.enabled).load(std::memory_order_relaxed)) {
            // The index first: the port's step reads the count, then the index.
            std::atomic_ref<int16_t>(port->vipMethodIndex).store(static_cast<int16_t>(i), std::memory_order_relaxed);
            std::atomic_ref<int16_t>(port->vipRescanCount).store(static_cast<int16_t>(tries), std::memory_order_release);
        }
        return;
    }
}
