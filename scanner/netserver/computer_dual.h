#pragma once
// The duplex link ("ComputerDual"): per port, two panels agree over UDP which of them is active.
// Only the active panel opens the port's device and scans it; it mirrors the port's written scan
// memory to the standby panel, and the standby panel forwards the writes queued on its port to
// the active panel. There is no preferred panel: a panel that hears no active peer takes over
// after 3 s, and when both claim (or neither claims) the port, the first whose takeover delay
// ends wins and tells the other. When the two takeover notices cross, both become standby, and
// the next takeover of each waits a further random time, in a range that doubles while they go on
// crossing, so one of them wins a later round however slow the link between them.
//
// The port table opens and starts a port's link with the port and stops and closes it with the
// port (ConnectNetworkServerToPortTable, server_instance.h); the scan step calls ComputerDualCycle.
// The link's flags live in the port record: ScanPort.computerDualActive is this panel's "active"
// flag, ScanPort.computerDualState.status[] holds peer alive, peer active, this panel's PSTO,
// the peer's PSTO and the armed takeover; the socket, timers and resume positions live in the
// link object that ScanPort.computerDualState.socket points to.
#include <cstdint>

struct ScanPort;

// The link of one port, for a port with ComputerDual on (nothing for any other port).
void ComputerDualCycle(ScanPort* port);
void OpenComputerDualSocket(int port);
void StartComputerDualThread(int port);
void StopComputerDualThread(int port);
void CloseComputerDualSocket(int port);

// Indexes of ScanPort.computerDualState.status.
enum DualStatusFlag : int {
    kDualPeerAlive = 0,
    kDualPeerActive = 1,
    kDualPsto = 2,
    kDualPeerPsto = 3,
    kDualTakeoverPending = 4,
};

// The local address a port's link binds (dotted IPv4 text; null or empty: every local address),
// for a machine that carries both panels of a pair, such as a test bench. Taken at the next
// OpenComputerDualSocket of that port. Without it, the environment variable
// VANTORELISK_DUAL_BIND names the address for every port; without that, every local address.
void SetComputerDualLocalAddress(int port, const char* address);

// 1 when the link of port n has its socket open.
bool ComputerDualLinkOpen(int port);

// Writes between the two panels. A standby panel hands the head of its queue to the active peer
// and keeps it until the peer acknowledges it, sending it again under the same sequence number
// every 3 s while it hears the peer active; it carries the write out itself once it becomes
// active. The active panel queues a write it is handed under a ticket and acknowledges it only
// once it has been carried out; a repeat of it is acknowledged again, never queued again, for a
// minute after it was last heard. One the device did not take is not acknowledged: handed over
// again, it is queued again. When the peer claims the port, the writes it handed over that are
// not carried out yet are dropped unsent: it still holds them.

// What the scan step of a duplex port does with the head of its queue, asked before it carries
// it out (peerTicket: the head's ticket, 0 for a write of this panel).
enum class DualWriteTurn {
    Now,    // carry it out
    Later,  // leave it: the link has not read what the peer sent yet (a panel that was held up,
            // and wakes to its peer's takeover notice, must not write first)
    Drop,   // a write the peer handed over and took back: consume it unsent
};
DualWriteTurn ComputerDualWriteTurn(ScanPort* port, uint32_t peerTicket);
// The scan step carried out the write of peerTicket (the device took it): it is acknowledged to
// the peer now. Any thread.
void ComputerDualPeerWriteDone(ScanPort* port, uint32_t peerTicket);
// The scan step is done with the write of peerTicket, which the device did not take (it timed
// out after its retries, or refused it): it is not acknowledged, so the peer keeps it. Any thread.
void ComputerDualPeerWriteNotTaken(ScanPort* port, uint32_t peerTicket);

// The program's orderly stop: from now on the link of port n takes no new write from the peer
// (the peer keeps it, and carries it out once it has taken the port).
void BeginComputerDualStop(int port);
// true while a write of port n's queue waits for the peer's acknowledgement.
bool ComputerDualHandingOver(int port);

// Tests: false keeps StartComputerDualThread from starting link threads, so a test runs the
// cycle of a port with the own-thread flag itself, beside the port's scan step.
void SetComputerDualThreadsForTest(bool start);
