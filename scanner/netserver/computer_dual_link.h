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
// port. So when the peer's notice comes within one status period of this panel's own, the next
// takeover of this panel waits a further random time once its 3 s are over, counted in
// milliseconds and drawn by each panel for itself: the panel that draws the shorter time wins.
struct TieBreak {
    static constexpr uint32_t kCrossingMs = 2000;  // one status period
    static constexpr uint32_t kMaxDelayMs = 2000;
    // After the takeover delay: false while the further time after a crossing is waited out.
    bool WaitOver();
    // This panel sent its takeover notice.
    void NoticeSent();
    // The peer's takeover notice came: a crossing when it came within kCrossingMs of our own.
    void PeerNotice();

    bool noticeSent = false;   // this panel has sent a takeover notice
    TickStopwatch sinceNotice;
    bool owed = false;         // the notices crossed: the next takeover waits delayMs more
    bool waiting = false;      // the 3 s are over and delayMs is being waited out
    uint32_t delayMs = 0;
    TickStopwatch delay;
    std::minstd_rand draw;
};

struct DualLink {
    int portNumber = 0;
    int fd = -1;
    sockaddr_in peer{};
    bool peerKnown = false;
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
// Waits (1-ms steps, at most 3 s) for the acknowledgement of sequence, handling every other
// message meanwhile. true when it came.
bool AwaitAck(ScanPort* port, DualLink& link, uint16_t sequence);
void MirrorMemory(ScanPort* port, DualLink& link);
void ForwardQueuedWrite(ScanPort* port, DualLink& link);

}  // namespace dual

// Tests: the blocking name lookup the link's lookups run (null: the system's).
void SetDualNameResolverForTest(dual::NameResolver resolver);
