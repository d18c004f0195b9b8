// Duplex link: the writes the peer hands to this panel. Each is queued under a ticket and
// acknowledged only once the scan step has carried it out, so a panel that stops, dies or steps
// down before that loses nothing: the peer still holds the write and carries it out itself once
// it is active. A write the device did not take is not acknowledged either: the peer hands it
// over again, and it is tried again. A repeat (the acknowledgement was lost, came later than the
// peer's wait, or the link delivered a copy late) is acknowledged again, or left to the
// acknowledgement still to come, and never queued again.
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

// A repeat carries the same sequence number and the same write. A peer that numbers its writes
// from a process-wide count (an earlier build, or one on the original rules) may bring another
// write under a number already seen.
bool SameWrite(const PeerWrite& a, const PeerWrite& b) {
    return a.sequence == b.sequence && a.command == b.command && a.station == b.station && a.address == b.address &&
           a.extra2 == b.extra2 && a.value == b.value && std::strncmp(a.extra1, b.extra1, sizeof a.extra1) == 0;
}

bool Remembered(const PeerWrite& r, uint32_t now) { return now - r.heardTick < kCarriedOutMemoryMs; }

// Forgets the writes carried out that were last heard kCarriedOutMemoryMs ago: no copy of them
// can still arrive. At most once every kCarriedOutSweepMs, as the records of a minute may be many.
void SweepCarriedOut(PeerWrites& writes, uint32_t now) {
    if (now - writes.sweptTick < kCarriedOutSweepMs) return;
    writes.sweptTick = now;
    std::erase_if(writes.carriedOut, [&](const auto& r) { return !Remembered(r.second, now); });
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
        SweepCarriedOut(writes, now);
        auto waiting = std::find_if(writes.waiting.begin(), writes.waiting.end(),
                                    [&](const PeerWrite& r) { return r.ofThisLife && SameWrite(r, incoming); });
        auto done = writes.carriedOut.find(incoming.sequence);
        if (waiting != writes.waiting.end()) {
            waiting->heardTick = now;  // acknowledged once carried out
        } else if (done != writes.carriedOut.end() && Remembered(done->second, now) && SameWrite(done->second, incoming)) {
            done->second.heardTick = now;
            acknowledgeAgain = true;
        } else if (!link.stopping.load()) {
            incoming.ticket = ++writes.lastTicket;
            incoming.heardTick = now;
            ticket = incoming.ticket;
            writes.waiting.push_back(incoming);
        }
    }
    if (acknowledgeAgain) {
        SendAck(link, m.sequence);
        return;
    }
    if (ticket == 0) return;  // a repeat of one waiting, or stopping: the peer keeps it
    const bool bit = m.command == NetCommand::WriteBit;
    const double value = bit ? static_cast<double>(static_cast<uint16_t>(DoubleToI64(m.value) & 0xFFFF)) : m.value;
    if (!QueuePeerWrite(port->localPort.portNumber, bit ? 0 : 1, m.station, m.address, m.extra1, m.extra2, value,
                        ticket)) {
        // Not queued (the port closes, or its queue is full): unacknowledged, it comes again.
        std::lock_guard<std::mutex> hold(link.peerWrites.mutex);
        std::erase_if(link.peerWrites.waiting, [&](const PeerWrite& r) { return r.ticket == ticket; });
    }
}

void DropPeerWrites(DualLink& link) {
    std::lock_guard<std::mutex> hold(link.peerWrites.mutex);
    link.peerWrites.droppedUpTo = link.peerWrites.lastTicket;
    link.peerWrites.waiting.clear();
}

void ForgetPeerWrites(DualLink& link) {
    std::lock_guard<std::mutex> hold(link.peerWrites.mutex);
    link.peerWrites.carriedOut.clear();
    for (PeerWrite& r : link.peerWrites.waiting) r.ofThisLife = false;
}

namespace {

// The scan step is done with the write of peerTicket: it leaves the writes waiting; carried out,
// it is acknowledged and remembered, so a copy of it is known.
void PeerWriteFinished(ScanPort* port, uint32_t peerTicket, bool carriedOut) {
    DualLink* link = LinkOf(port);
    if (link == nullptr || peerTicket == 0) return;
    uint16_t sequence = 0;
    bool acknowledge = false;
    {
        std::lock_guard<std::mutex> hold(link->peerWrites.mutex);
        std::vector<PeerWrite>& waiting = link->peerWrites.waiting;
        auto found = std::find_if(waiting.begin(), waiting.end(), [&](const PeerWrite& r) { return r.ticket == peerTicket; });
        if (found == waiting.end()) return;
        PeerWrite record = *found;
        waiting.erase(found);
        if (!carriedOut || !record.ofThisLife) return;
        record.heardTick = plat::TickCount();
        sequence = record.sequence;
        link->peerWrites.carriedOut.insert_or_assign(sequence, record);
        acknowledge = true;
    }
    if (acknowledge) SendAck(*link, sequence);
}

}  // namespace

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

void ComputerDualPeerWriteDone(ScanPort* port, uint32_t peerTicket) { dual::PeerWriteFinished(port, peerTicket, true); }

void ComputerDualPeerWriteNotTaken(ScanPort* port, uint32_t peerTicket) {
    dual::PeerWriteFinished(port, peerTicket, false);
}
