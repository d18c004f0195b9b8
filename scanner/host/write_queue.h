#pragma once
// The write queue: one per port, 1000 slots of WriteEntry (at most 999 waiting). Writes are added
// from any thread (drivers' callbacks, the shared write ring, the network server, the duplex link,
// the dialogs, Network Client Virtual forwarding) and carried out only by the port's own scan step,
// one per step, between reads.
//
// Adders and the taker share one small lock per queue, held only for the merge scan, a slot copy
// and an index move, never while a write is on the wire. The entry at the head, once copied out to
// be carried out, is no longer a merge target: a newer value for the same target is queued behind
// it instead of being folded into a write that has already left.
#include <cstdint>

#include "scanner/host/write_entry.h"

struct ScanPort;
struct WriteQueue;

inline constexpr int kWriteQueueSlots = 1000;

// A new empty queue, or null when it cannot be allocated.
WriteQueue* CreateWriteQueue();
void FreeWriteQueue(WriteQueue* queue);
// Returns once no adder can still be inside a queue of a port whose acceptWrites it saw set. The
// port table calls it after clearing a port's acceptWrites and before freeing what adders touch.
void WaitForWriteAdders();
// Number of entries waiting (0 without a queue).
int WriteQueueLength(const WriteQueue* queue);

// Adds an entry to the queue of port q under the merge rules ("NewValueOnWrite"); kind 100 sets
// read dividers instead. Dropped silently when q is not a port in use, does not accept writes or
// has no queue; a full queue drops it with a message. Any thread.
// A request of a kind that does nothing (not 0, 1, 2 or 100) is dropped at once, counted on the
// port (DroppedWriteCount) and named in the last message the first time.
void EnqueueWrite(int q, const WriteEntry* entry);
uint32_t DroppedWriteCount(int q);
// Host callbacks of every driver (also the write dialogs, the network server and the duplex link):
// queue a bit write (kind 0) or a word write (kind 1) on `port`. Always 1.
int32_t AddWaitWriteDigitalOut(int32_t port, int32_t station, int32_t address, const char* extra1,
                               uint16_t extra2, uint16_t value);
int32_t AddWaitWriteAnalogOut(int32_t port, int32_t station, int32_t address, const char* extra1,
                              uint16_t extra2, double value);

// Read dividers of the matching read methods (port -1, station -1, address -1 and "" match any),
// staggered in read-method order.
void SetReadDivider(int port, int station, const char* typeText, int address, int divider);
// Arms the fast re-read of the read method that covers the entry's VIP cell.
void ArmVipRescan(const WriteEntry* entry);
// SYSTEM word 9 := the number of waiting entries.
void PublishWriteQueueLength(ScanPort* port);

// A write that the duplex peer handed over, queued behind the others under a ticket (not 0) that
// names it to the duplex link: the link hears when it has been carried out and may have it
// dropped unsent, since the peer holds it until then. Such an entry takes no part in the merge
// rules in either direction (a write of this panel folded into it would be dropped with it).
// Bit and word writes only. false when it was not queued: q not in use, closing or without a
// queue, or the queue full (said as for any write). Any thread.
bool EnqueuePeerWrite(int q, const WriteEntry* entry, uint32_t ticket);

// The scan step's take: the head entry (the next to be carried out) copied out under the queue's
// lock, with the token that names it and its peer ticket (0 for a write of this panel); marks it
// as being carried out. false when the queue is empty or missing.
bool TakeWriteQueueHead(ScanPort* port, WriteEntry& out, uint32_t& token, uint32_t* peerTicket = nullptr);
// The scan step leaves the head it took for a later pass (a write tried again, or one that must wait).
void ReleaseWriteQueueHead(ScanPort* port, uint32_t token);
// The duplex link's take, to hand the head to the peer: as TakeWriteQueueHead, but false while the
// scan step carries the head out (a panel that has just become standby may still be writing it).
bool TakeWriteQueueHeadForPeer(ScanPort* port, WriteEntry& out, uint32_t& token, uint32_t& peerTicket);
// Removes the head entry when it is still the one token names, and publishes the new length;
// false when another consumer took it meanwhile (then nothing is removed).
bool ConsumeWriteQueueEntry(ScanPort* port, uint32_t token);

// Tests: makes CreateWriteQueue answer null, as when the memory is not there.
void FailWriteQueueAllocationsForTest(bool fail);
