#pragma once
// What the network memory server, the duplex link, Network Client Multi, the drivers and the write
// dialogs need of the ports' write queues: queueing a write, and the duplex link's hand-over of the
// head entry. Defined in write_queue_callbacks.cpp and write_queue_forwarding.cpp.
#include <cstdint>

struct ScanPort;

// Queue a bit write (kind 0) or a word write (kind 1) on port's write queue, with the type text
// (Extra1) and sub value (Extra2) of the request. The queue ignores a port at or above the
// number of ports in use. A station the entry's 16 bits cannot carry (below -32768 or above
// 65535) is refused unsent, named in the last message. Any thread. Always 1.
int32_t AddWaitWriteDigitalOut(int32_t port, int32_t station, int32_t address, const char* extra1,
                               uint16_t extra2, uint16_t value);
int32_t AddWaitWriteAnalogOut(int32_t port, int32_t station, int32_t address, const char* extra1,
                              uint16_t extra2, double value);

// Queue a write that the duplex peer handed over on port's queue (kind 0 bit, 1 word), under a
// ticket (not 0) by which the duplex link hears that it was carried out (ComputerDualPeerWriteDone)
// or has it dropped. false when it was not queued (a station refused as above too). Any thread.
bool QueuePeerWrite(int32_t port, uint8_t kind, int32_t station, int32_t address, const char* extra1,
                    uint16_t extra2, double value, uint32_t ticket);

// The fields of a queued write that the duplex link forwards to the active panel.
struct ForwardedWrite {
    uint8_t kind;         // 0 bit write; any other kind travels as a word write
    int16_t station;
    int32_t address;
    char16_t extra1[41];  // at most 40 characters, zero-terminated
    uint16_t extra2;
    double value;
    uint32_t peerTicket;  // not 0: a write the peer handed to this panel (QueuePeerWrite)
};

// Copies the entry at the head of the port's queue (the one the scan step would carry out next)
// under the queue's take lock. false when the queue is empty, the port has none, or the scan step
// is carrying the head out. token names the entry for ConsumeWriteQueueHead.
bool CopyWriteQueueHead(ScanPort* port, ForwardedWrite& out, uint32_t& token);
// Under the take lock, removes the head entry when it is still the entry of token (another
// consumer may have taken it meanwhile); otherwise leaves the queue alone.
void ConsumeWriteQueueHead(ScanPort* port, uint32_t token);
