#pragma once
// The shared write ring "SHARE_MAIN_TARVISK": other programs on the panel place WriteEntry records
// in it, and a thread of ours drains it every millisecond (each sleep may end up to half a
// millisecond late) into the write queues of the ports the entries name. Alongside it the event "EventNetServerToTarvisk" and the mailbox
// "ShareNetServerTarvisk" are created for partner programs and closed at shut-down; nothing here
// uses them otherwise.
//
// The ring is written by other processes without a lock: each index has one writer (the write
// index the producers, the read index us), and everything read from the block is range-checked.
#include <cstddef>
#include <cstdint>

#include "scanner/host/write_entry.h"

inline constexpr int kSharedRingSlots = 1000;
inline constexpr int32_t kSharedRingBytes = 632008;

struct SharedWriteRing {
    int32_t validityMark;  // must hold 632008; never written by us
    int16_t readIndex;     // slot of the last entry taken; written only by us
    int16_t writeIndex;    // slot of the last entry placed; written only by producers
    WriteEntry slots[kSharedRingSlots];
};
static_assert(sizeof(SharedWriteRing) == kSharedRingBytes);
static_assert(offsetof(SharedWriteRing, readIndex) == 4);
static_assert(offsetof(SharedWriteRing, writeIndex) == 6);
static_assert(offsetof(SharedWriteRing, slots) == 8);

// Creates or opens the ring and skips what already waits in it, starts the drain thread, creates
// the event and the mailbox. Start-up, after the ports are initialised.
void OpenSharedWriteChannel();
// Closes the event and the mailbox, stops the drain thread, unmaps the ring. First thing at
// shut-down.
void CloseSharedWriteChannel();
// Moves waiting entries (at most 1000) into the ports' write queues. An index outside 0..999 is
// reported once and the ring left alone until it is sane again.
void DrainSharedWriteRing(SharedWriteRing* ring);
