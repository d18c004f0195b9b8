#pragma once
// The duplex link's own record of one port, shared by the link's state machine and its messages.
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/timers.h"
#include "scanner/host/write_queue_services.h"
#include "scanner/netserver/computer_dual.h"

struct ScanPort;
struct NetMessage;

namespace dual {

inline constexpr int kDatagramBytes = 65536;
inline constexpr int kAckWaitSeconds = 3;
// WORD blocks that may wait for their acknowledgement at one time (see MirrorMemory).
inline constexpr int kBlocksInFlight = 2;
// Bounds the datagrams one cycle handles, so a flood cannot hold the cycle.
inline constexpr int kDatagramsPerCycle = 64;
// A write handed to the peer goes again this long after it was last sent, while unacknowledged.
inline constexpr uint32_t kHandOverResendMs = 3000;
// A standby whose write has had no acknowledgement, and that has had no memory from the active
// peer, this long says that the peer does not hear it.
inline constexpr uint32_t kNotHeardMs = 10000;
// The queue of a duplex port waits while the link last found its socket empty longer ago.
inline constexpr uint32_t kBacklogLimitMs = 1000;
// Every write the peer handed over that was carried out is remembered this long after it was
// last heard, as long as a datagram may live on the link: a copy of it (its acknowledgement was
// lost, its sender was held up, or the link delivered it twice) is acknowledged again rather than
// carried out again, however many later writes came meanwhile.
inline constexpr uint32_t kCarriedOutMemoryMs = 60000;
// How often the records of writes carried out are swept for those past kCarriedOutMemoryMs.
inline constexpr uint32_t kCarriedOutSweepMs = 1000;
// A standby whose write has had no acknowledgement this long, while the active peer hears it,
// says that the peer has not carried it out (its device did not take it, or is slow to).
inline constexpr uint32_t kNotCarriedOutMs = 10000;
// A panel whose takeover notices leave the peer saying it is active, two notices and this long
// after the first, steps down: the peer does not hear it (a link that works one way only).
inline constexpr int kUnheardNotices = 2;
inline constexpr uint32_t kUnheardNoticesMs = 5000;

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

struct BlockInFlight {
    uint16_t sequence = 0;
    uint32_t sentTick = 0;
};

// This panel's write handed to the peer, until the peer acknowledges it.
struct HandOver {
    bool pending = false;
    ForwardedWrite entry{};
    uint32_t token = 0;       // names the entry at the head of the queue
    uint16_t sequence = 0;    // kept for every repeat, so the peer tells a repeat from a new write
    uint32_t sentTick = 0;    // last sent
    uint32_t firstTick = 0;   // first sent
    bool notCarriedOutSaid = false;
};

// A write the peer handed to this panel.
struct PeerWrite {
    uint16_t sequence = 0;
    uint16_t command = 0;     // NetCommand::WriteBit or WriteWord
    int32_t station = 0;
    int32_t address = 0;
    char extra1[40] = {};
    uint16_t extra2 = 0;
    double value = 0;
    uint32_t ticket = 0;      // of its queue entry
    uint32_t heardTick = 0;   // last received (or carried out)
    // false: handed over by an earlier life of the peer's link (it closed since). Still carried
    // out, but neither acknowledged nor taken for a repeat: the peer's next life numbers its
    // writes anew, so its numbers say nothing of these.
    bool ofThisLife = true;
};

// The writes the peer handed over: shared by the link's context and the scan step, which reports
// each one carried out or not taken.
struct PeerWrites {
    std::mutex mutex;
    std::vector<PeerWrite> waiting;  // queued, not carried out yet (at most a queue's worth)
    // Those carried out and acknowledged, by sequence number. The peer numbers its writes one by
    // one, so within kCarriedOutMemoryMs no two of its writes share a number; a write under a
    // number already here with other content replaces it.
    std::unordered_map<uint16_t, PeerWrite> carriedOut;
    uint32_t sweptTick = 0;
    uint32_t lastTicket = 0;
    uint32_t droppedUpTo = 0;        // tickets up to this one were taken back by the peer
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
    TieBreak tieBreak;
    std::thread thread;
    std::unique_ptr<uint8_t[]> datagram;

    // The WORD blocks sent that the peer has not acknowledged yet, oldest first, and the number of
    // the last one sent.
    BlockInFlight blocksInFlight[kBlocksInFlight] = {};
    int blocksOutstanding = 0;
    uint16_t blockSequence = 0;
    HandOver handOver;
    std::atomic<bool> handingOver{false};  // handOver.pending, for the stop's thread
    // The number of this panel's next write handed over: its own count, drawn anew when the link
    // opens (see NextHandOverSequence).
    uint16_t handOverSequence = 0;
    bool startNoticeSent = false;
    bool heardBack = false;
    uint32_t heardBackTick = 0;            // the peer's last acknowledgement or memory message
    bool notHeardSaid = false;
    PeerWrites peerWrites;
    // When the socket was last found empty, every datagram before handled.
    std::atomic<uint32_t> emptyTick{0};
    std::atomic<bool> stopping{false};
    // This panel's takeover notices, in a row, that the peer has not answered by stepping down;
    // and whether this panel stepped down for that, until the peer shows it hears it again.
    int unheardNotices = 0;
    uint32_t firstUnheardTick = 0;
    bool steppedDown = false;
};

DualLink* LinkOf(ScanPort* port);

// Flags of the state machine; a change is also written to SYSTEM word 4 (bits 64 to 68).
bool ServerActive(ScanPort* port);
void SetServerActive(ScanPort* port, bool on);
bool Flag(ScanPort* port, DualStatusFlag flag);
void SetFlag(ScanPort* port, DualStatusFlag flag, bool on);

// The peer's takeover notice: this panel becomes standby, and the peer active.
void PeerTookOver(ScanPort* port, DualLink& link);
// A status of the peer saying whether it is active (after the flags are set).
void PeerSaysActive(ScanPort* port, DualLink& link, bool peerActive);
// The peer fell silent or closed its link.
void PeerGone(ScanPort* port, DualLink& link);

// Sends one message to the peer; the result is not used.
void SendToPeer(DualLink& link, uint16_t command, uint16_t sequence, const char* text, int length);
// The status message ("ServerActive=%d,PSTO=%d").
void SendStatus(ScanPort* port, DualLink& link);
// Sends the status when 2 s have passed since the last one.
void StatusCheck(ScanPort* port, DualLink& link);
// The closing notice ("Port=%d,BroadCastPort=%d,").
void SendClosingNotice(DualLink& link);
// The sequence number of this panel's next write handed to the peer.
uint16_t NextHandOverSequence(DualLink& link);

// Messages (computer_dual_messages.cpp).
// Handles the datagrams waiting on the socket, at most kDatagramsPerCycle of them. A link served
// by a scan step of 2 s or more gets the peer's status once a step and every notice on top: taking
// one datagram a cycle, it would fall one datagram further behind with each notice and never
// catch up, so that the panels decide on ever older news.
void ReceiveWaiting(ScanPort* port, DualLink& link);
void MirrorMemory(ScanPort* port, DualLink& link);
// The peer acknowledged sequence: the WORD block sent under it, and any sent before it, are in.
void BlockAcknowledged(DualLink& link, uint16_t sequence);
// Whether sequence is that of a WORD block whose acknowledgement may still come.
bool BlockNumber(const DualLink& link, uint16_t sequence);
void ForwardQueuedWrite(ScanPort* port, DualLink& link);
// The peer acknowledged sequence: the write handed over under it leaves the queue.
void HandOverAcknowledged(ScanPort* port, DualLink& link, uint16_t sequence);
// The peer sent memory: it hears this panel.
void HeardBack(DualLink& link);

// Writes the peer handed over (computer_dual_peer_writes.cpp).
// A forwarded write (8100h or 8101h) of the peer.
void TakePeerWrite(ScanPort* port, DualLink& link, const NetMessage& m);
// The peer claims the port: the writes it handed over that wait are dropped when their turn
// comes (it still holds them).
void DropPeerWrites(DualLink& link);
// The peer closed its link (it stops, or a new start of it says so first): what it handed over
// and was carried out is forgotten, since its next life numbers its writes anew. What waits is
// still carried out, and no longer acknowledged.
void ForgetPeerWrites(DualLink& link);
void SendAck(DualLink& link, uint16_t sequence);

}  // namespace dual

// Tests: the blocking name lookup the link's lookups run (null: the system's).
void SetDualNameResolverForTest(dual::NameResolver resolver);
