#pragma once
// The duplex link's own record of one port, shared by the link's state machine and its messages.
#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "common/timers.h"
#include "scanner/netserver/computer_dual.h"

struct ScanPort;

namespace dual {

inline constexpr int kDatagramBytes = 65536;
inline constexpr int kAckWaitSeconds = 3;
// Bounds the datagrams one cycle handles, so a flood cannot hold the cycle.
inline constexpr int kDatagramsPerCycle = 64;

// A name lookup of the peer running on its own thread; shared with that thread, which may
// outlive the link.
struct PeerLookup {
    std::mutex mutex;
    bool done = false;
    bool found = false;
    in_addr address{};
};

using NameResolver = bool (*)(const std::string& host, in_addr& out);

// Two panels whose takeover notices cross both become standby in the same moment. Their clocks
// agree (one machine, or clocks set from one source), so their next status messages, their next
// takeovers and their next notices come in step again, round after round, and neither polls the
// port. So after a crossing the next takeover of each panel waits a further random time once its
// 3 s are over, counted in milliseconds and drawn by each panel for itself: the panel that draws
// the shorter time wins.
//
// How soon the peer's notice comes says nothing: the link may be a radio or WAN line of seconds,
// or be served only once per slow scan step. A crossing is told by what the peer said, in order
// (datagrams between two panels keep their order):
// - The peer's notice came while this panel was active by its own takeover, and nothing the peer
//   said since showed that it had seen this panel's notice. Only a notice makes a panel standby,
//   so a peer that said it was active and then standby had seen it; one that said standby all
//   along may not have. A notice while this panel reports PSTO may be the peer's takeover by
//   rule 2, which is no tie.
// - And after that notice the peer says it is standby too. Nothing but this panel's notice can
//   have made it so, and that reached the peer after it sent its own: the two crossed. A peer that
//   took over fairly stays active, so a late notice owes nothing, however late it came.
// A link slower than the random range crosses again, so the range doubles with each crossing in a
// row (a crossing of a takeover that waited out the last one), up to kMaxRangeMs. Once the tie is
// settled nothing is owed, so the next takeover waits nothing further and a crossing of it draws
// from kFirstRangeMs again. The tie is settled when the peer won (its notice came while this panel
// was standby, or by rule 2), when it showed it had seen this panel's notice, when a status shows
// one panel active and the other standby while no crossing is in question, and when the peer fell
// silent.
struct TieBreak {
    static constexpr uint32_t kFirstRangeMs = 2000;
    static constexpr uint32_t kMaxRangeMs = 16000;
    // After the takeover delay: false while the further time after a crossing is waited out.
    bool WaitOver();
    // This panel sent its takeover notice.
    void NoticeSent();
    // The peer's takeover notice came; reportingPsto: this panel reports PSTO.
    void PeerNotice(bool reportingPsto);
    // A status of the peer came, saying whether it is active; active: this panel is.
    void PeerStatus(bool peerActive, bool active);
    // The tie is settled: nothing is owed, and no crossing is in question.
    void Settle();
    // Seeds the draw; the peer's address differs by construction between the two panels, so two
    // panels alike in everything else still draw apart.
    void Seed(uint32_t localAddress, uint32_t peerAddress, int portNumber);

    bool claimed = false;         // active by its own takeover; the peer not yet shown to have seen it
    bool peerSaidActive = false;  // while claimed, the peer said it was active
    bool crossed = false;         // the peer's notice met this panel's claim: a crossing if it turns standby
    bool owed = false;            // the notices crossed: the next takeover waits delayMs more
    bool waiting = false;         // the 3 s are over and delayMs is being waited out
    bool lastOwed = false;        // the last takeover of this panel waited out a crossing
    uint32_t rangeMs = 0;         // the range of the last draw
    uint32_t delayMs = 0;
    TickStopwatch delay;
    std::minstd_rand draw;
};

struct DualLink {
    int portNumber = 0;
    int fd = -1;
    sockaddr_in peer{};
    bool peerKnown = false;
    uint32_t localAddress = 0;  // the address the socket is bound to (network order)
    std::shared_ptr<PeerLookup> lookup;  // a lookup of the peer's name under way
    SecondTimer statusTimer;
    SecondTimer silenceTimer;
    SecondTimer takeoverTimer;
    int32_t wordResume = 0;
    int32_t dwordResume = 0;
    int32_t floatResume = 0;
    int32_t stringResume = 0;
    int32_t doubleResume = 0;
    int32_t int64Resume = 0;
    int32_t forwardRetryCount = 0;
    TieBreak tieBreak;
    std::thread thread;
    std::unique_ptr<uint8_t[]> datagram;
};

DualLink* LinkOf(ScanPort* port);

// Flags of the state machine; a change is also written to SYSTEM word 4 (bits 64 to 68).
bool ServerActive(ScanPort* port);
void SetServerActive(ScanPort* port, bool on);
bool Flag(ScanPort* port, DualStatusFlag flag);
void SetFlag(ScanPort* port, DualStatusFlag flag, bool on);

// The peer's takeover notice: this panel becomes standby, and the peer active.
void PeerTookOver(ScanPort* port, DualLink& link);
// The peer fell silent or closed its link.
void PeerGone(ScanPort* port, DualLink& link);

// Sends one message to the peer; the result is not used.
void SendToPeer(DualLink& link, uint16_t command, uint16_t sequence, const char* text, int length);
// The status message ("ServerActive=%d,PSTO=%d").
void SendStatus(ScanPort* port, DualLink& link);
// Sends the status when 2 s have passed since the last one.
void StatusCheck(ScanPort* port, DualLink& link);

// Messages (computer_dual_messages.cpp).
// Handles the datagram waiting on the socket, if any; 1 when the acknowledgement of `awaited`
// came in it.
int ReceiveComputerDual(ScanPort* port, DualLink& link, uint16_t awaited);
// Handles the datagrams waiting on the socket, at most kDatagramsPerCycle of them. A link served
// by a scan step of 2 s or more gets the peer's status once a step and every notice on top: taking
// one datagram a cycle, it would fall one datagram further behind with each notice and never
// catch up, so that the panels decide on ever older news.
void ReceiveWaiting(ScanPort* port, DualLink& link);
// Waits (1-ms steps, at most 3 s) for the acknowledgement of sequence, handling every other
// message meanwhile. true when it came.
bool AwaitAck(ScanPort* port, DualLink& link, uint16_t sequence);
void MirrorMemory(ScanPort* port, DualLink& link);
void ForwardQueuedWrite(ScanPort* port, DualLink& link);

}  // namespace dual

// Tests: the blocking name lookup the link's lookups run (null: the system's).
void SetDualNameResolverForTest(dual::NameResolver resolver);
