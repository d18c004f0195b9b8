// Duplex link: the writes the peer hands to this panel. Each is queued under a ticket and
// acknowledged only once the scan step has carried it out, so a panel that stops, dies or steps
// down before that loses nothing: the peer still holds the write and carries it out itself once
// it is active. A repeat (the acknowledgement was lost, or came later than the peer's wait) is
// acknowledged again, or left to the acknowledgement still to come, and never queued again.
#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_memory.h"
#include "scanner/host/write_queue_services.h"
#include "scanner/netserver/computer_dual_link.h"
#include "scanner/netserver/net_message.h"

namespace dual {

namespace {

// A repeat carries the same sequence number and the same write. A peer that restarted, or whose
// process-wide counter went round, may bring another write under a number already seen.
bool SameWrite(const PeerWrite& a, const PeerWrite& b) {
    return a.sequence == b.sequence && a.command == b.command && a.station == b.station && a.address == b.address &&
           a.extra2 == b.extra2 && a.value == b.value && std::strncmp(a.extra1, b.extra1, sizeof a.extra1) == 0;
}

}  // namespace

void SendAck(DualLink& link, uint16_t sequence) { SendToPeer(link, NetCommand::Ack, sequence, "", 0); }

void TakePeerWrite(ScanPort* port, DualLink& link, const NetMessage& m) {
    PeerWrite incoming;
    incoming.sequence = m.sequence;
    incoming.command = m.command;
    incoming.station = m.station;
    incoming.address = m.address;
    std::memcpy(incoming.extra1, m.extra1, sizeof incoming.extra1);
    incoming.extra1[sizeof incoming.extra1 - 1] = '\0';
    incoming.extra2 = m.extra2;
    incoming.value = m.value;
    const uint32_t now = plat::TickCount();
    bool acknowledgeAgain = false;
    uint32_t ticket = 0;
    {
        PeerWrites& writes = link.peerWrites;
        std::lock_guard<std::mutex> hold(writes.mutex);
        std::erase_if(writes.records,
                      [&](const PeerWrite& r) { return r.done && now - r.heardTick >= kCarriedOutMemoryMs; });
        auto seen = std::find_if(writes.records.begin(), writes.records.end(),
                                 [&](const PeerWrite& r) { return SameWrite(r, incoming); });
        if (seen != writes.records.end()) {
            seen->heardTick = now;
            acknowledgeAgain = seen->done;  // one still waiting is acknowledged once carried out
        } else if (!link.stopping.load()) {
            // The peer hands over its next write only once the one before is acknowledged: none
            // of those carried out can come again.
            std::erase_if(writes.records, [](const PeerWrite& r) { return r.done; });
            incoming.ticket = ++writes.lastTicket;
            incoming.heardTick = now;
            ticket = incoming.ticket;
            writes.records.push_back(incoming);
        }
    }
    if (acknowledgeAgain) {
        SendAck(link, m.sequence);
        return;
    }
    if (ticket == 0) return;  // stopping: the peer keeps it
    const bool bit = m.command == NetCommand::WriteBit;
    const double value = bit ? static_cast<double>(static_cast<uint16_t>(DoubleToI64(m.value) & 0xFFFF)) : m.value;
    if (!QueuePeerWrite(port->localPort.portNumber, bit ? 0 : 1, m.station, m.address, m.extra1, m.extra2, value,
                        ticket)) {
        // Not queued (the port closes, or its queue is full): unacknowledged, it comes again.
        std::lock_guard<std::mutex> hold(link.peerWrites.mutex);
        std::erase_if(link.peerWrites.records, [&](const PeerWrite& r) { return r.ticket == ticket && !r.done; });
    }
}

void DropPeerWrites(DualLink& link) {
    std::lock_guard<std::mutex> hold(link.peerWrites.mutex);
    link.peerWrites.droppedUpTo = link.peerWrites.lastTicket;
    std::erase_if(link.peerWrites.records, [](const PeerWrite& r) { return !r.done; });
}

void ForgetPeerWrites(DualLink& link) {
    std::lock_guard<std::mutex> hold(link.peerWrites.mutex);
    std::erase_if(link.peerWrites.records, [](const PeerWrite& r) { return r.done; });
}

}  // namespace dual

DualWriteTurn ComputerDualWriteTurn(ScanPort* port, uint32_t peerTicket) {
    dual::DualLink* link = dual::LinkOf(port);
    if (link == nullptr || port->computerDualState.open != 1) return DualWriteTurn::Now;
    // The tick first: the link makes this panel standby before it marks the socket read.
    const uint32_t empty = link->emptyTick.load(std::memory_order_acquire);
    if (plat::TickCount() - empty > dual::kBacklogLimitMs || !dual::ServerActive(port)) return DualWriteTurn::Later;
    if (peerTicket == 0) return DualWriteTurn::Now;
    std::lock_guard<std::mutex> hold(link->peerWrites.mutex);
    return peerTicket <= link->peerWrites.droppedUpTo ? DualWriteTurn::Drop : DualWriteTurn::Now;
}

void ComputerDualPeerWriteDone(ScanPort* port, uint32_t peerTicket) {
    dual::DualLink* link = dual::LinkOf(port);
    if (link == nullptr || peerTicket == 0) return;
    uint16_t sequence = 0;
    bool found = false;
    {
        std::lock_guard<std::mutex> hold(link->peerWrites.mutex);
        for (dual::PeerWrite& r : link->peerWrites.records) {
            if (r.ticket != peerTicket || r.done) continue;
            r.done = true;
            r.heardTick = plat::TickCount();
            sequence = r.sequence;
            found = true;
            break;
        }
    }
    if (found) dual::SendAck(*link, sequence);
}
