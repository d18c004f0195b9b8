// The write-queue services of the duplex link: a standby panel hands the head of a port's queue to
// the active panel and removes it once it has been sent. The link names the entry by the token it
// got with the copy, so the scan step and the link never both remove entries for one write.
// Kept in a file of its own so the network server's test program can bring recording versions.
#include "scanner/host/write_queue_services.h"

#include <cstring>

#include "scanner/host/write_queue.h"

bool CopyWriteQueueHead(ScanPort* port, ForwardedWrite& out, uint32_t& token) {
    WriteEntry entry;
    uint32_t ticket = 0;
    if (!TakeWriteQueueHeadForPeer(port, entry, token, ticket)) return false;
    out = ForwardedWrite{};
    out.peerTicket = ticket;
    out.kind = static_cast<uint8_t>(entry.kind);
    out.station = entry.station;
    out.address = entry.address;
    std::memcpy(out.extra1, entry.typeText, sizeof entry.typeText);
    out.extra1[kWriteTypeTextChars] = u'\0';
    out.extra2 = entry.extra2;
    out.value = entry.value;
    return true;
}

void ConsumeWriteQueueHead(ScanPort* port, uint32_t token) {
    ConsumeWriteQueueEntry(port, token);  // publishes the new length itself
}
