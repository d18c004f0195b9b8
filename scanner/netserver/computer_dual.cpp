// Duplex link: socket, thread, timers and the rules that decide which panel is active.
#include "scanner/netserver/computer_dual.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <system_error>
#include <thread>

#include "platform/clock.h"
#include "platform/utf.h"
#include "scanner/host/port_system_words.h"
#include "scanner/host/port_table.h"
#include "scanner/netserver/computer_dual_link.h"
#include "scanner/netserver/net_message.h"

namespace dual {

namespace {

// Local addresses set per port (network order; 0: not set).
std::array<std::atomic<uint32_t>, kPortCount> g_localAddress{};

uint32_t LocalAddressFor(int port) {
    const uint32_t set = g_localAddress[static_cast<size_t>(port)].load();
    if (set != 0) return set;
    if (const char* env = std::getenv("VANTORELISK_DUAL_BIND")) {
        in_addr a{};
        if (inet_pton(AF_INET, env, &a) == 1) return a.s_addr;
    }
    return htonl(INADDR_ANY);
}

bool SystemResolve(const std::string& host, in_addr& out) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
    out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

std::atomic<NameResolver> g_resolver{&SystemResolve};

// The peer's address text (an IPv4 address or a host name) at the link's UDP port. A name is
// looked up on a thread of its own: the lookup may block for many seconds (no name server), and
// the link may be served by the window's thread. The result is taken at a later call.
bool ResolvePeer(ScanPort* port, DualLink& link) {
    const std::string host = plat::Utf16ToUtf8(std::u16string_view(port->computerDualPeer, plat::U16Length(port->computerDualPeer, kPortTextChars)));
    if (host.empty()) return false;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port->computerDualUdpPort));
    if (inet_pton(AF_INET, host.c_str(), &peer.sin_addr) != 1) {
        if (!link.lookup) {
            auto lookup = std::make_shared<PeerLookup>();
            const NameResolver resolve = g_resolver.load();
            try {
                std::thread([lookup, host, resolve] {
                    in_addr found{};
                    const bool ok = resolve(host, found);
                    std::lock_guard<std::mutex> hold(lookup->mutex);
                    lookup->address = found;
                    lookup->found = ok;
                    lookup->done = true;
                }).detach();
            } catch (const std::system_error&) {
                return false;  // tried again at the next status check
            }
            link.lookup = lookup;
            return false;
        }
        std::lock_guard<std::mutex> hold(link.lookup->mutex);
        if (!link.lookup->done) return false;
        const bool found = link.lookup->found;
        peer.sin_addr = link.lookup->address;
        link.lookup.reset();  // a name that did not resolve is looked up again next time
        if (!found) return false;
    }
    link.peer = peer;
    link.peerKnown = true;
    // From now on the socket takes datagrams from the peer's address and the link's port alone:
    // nobody else's, however many, can fill its buffer before the peer's arrive.
    connect(link.fd, reinterpret_cast<const sockaddr*>(&link.peer), sizeof link.peer);
    // Nothing is drawn before the peer is known: only what it says can owe a draw.
    link.tieBreak.Seed(link.localAddress, peer.sin_addr.s_addr, link.portNumber);
    if (!link.startNoticeSent) {
        // A panel that was killed, or crashed, sent no closing notice, and its writes handed over
        // are still on record at the peer: the first thing a new start says is that the link of
        // its earlier life is closed, so the peer takes none of this life's writes for a repeat.
        link.startNoticeSent = true;
        SendClosingNotice(link);
    }
    return true;
}

// The number of a new link's first write handed over, drawn at random. Where the system has no
// entropy source, the process, the port and the time still differ between starts.
uint16_t FirstHandOverSequence(int portNumber) {
    uint32_t entropy = 0;
    try {
        entropy = std::random_device{}();
    } catch (const std::exception&) {
    }
    std::seed_seq seed{entropy, static_cast<uint32_t>(getpid()), static_cast<uint32_t>(portNumber), plat::TickCount()};
    std::minstd_rand draw(seed);
    return static_cast<uint16_t>(draw());
}

bool LinkUsable(ScanPort* port) {
    return port != nullptr && port->computerDual == 1 && port->computerDualState.open == 1 && LinkOf(port) != nullptr;
}

void TakeoverStep(ScanPort* port, DualLink& link, bool fromPsto) {
    if (!Flag(port, kDualTakeoverPending)) {
        SetFlag(port, kDualTakeoverPending, true);
        link.takeoverTimer.Reset();
        return;
    }
    if (!link.takeoverTimer.IsExpired(3) || !link.tieBreak.WaitOver()) return;
    SetFlag(port, kDualTakeoverPending, false);
    SetServerActive(port, true);
    SetFlag(port, kDualPeerActive, false);
    SendToPeer(link, NetCommand::DualTakeover, 0, "", 0);
    link.tieBreak.NoticeSent();
    if (Flag(port, kDualPeerAlive) && link.unheardNotices++ == 0) link.firstUnheardTick = plat::TickCount();
    if (fromPsto) std::atomic_ref<int16_t>(port->timeOutRun).store(0, std::memory_order_relaxed);
}

std::atomic<bool> g_startThreads{true};

void ComputerDualThread(ScanPort* port) {
    while (port->computerDualState.run.load(std::memory_order_acquire)) {
        plat::SleepMs(1);
        ComputerDualCycle(port);
    }
    port->computerDualState.stopped.store(1, std::memory_order_release);
}

ScanPort* ActiveDualPort(int n) {
    ScanPort* port = GetScanPort(n);
    if (port == nullptr || !port->active.load() || port->computerDual != 1) return nullptr;
    return port;
}

}  // namespace

DualLink* LinkOf(ScanPort* port) { return port ? static_cast<DualLink*>(port->computerDualState.socket) : nullptr; }

bool ServerActive(ScanPort* port) { return port->computerDualActive.load(std::memory_order_acquire) != 0; }

void SetServerActive(ScanPort* port, bool on) {
    if ((port->computerDualActive.exchange(on ? 1 : 0) != 0) != on) SetPortStatusBit(port, 65, on ? 1 : 0);
}

bool Flag(ScanPort* port, DualStatusFlag flag) { return port->computerDualState.status[flag].load() != 0; }

void SetFlag(ScanPort* port, DualStatusFlag flag, bool on) {
    static constexpr uint16_t kBits[] = {64, 66, 67, 68, 0};
    if ((port->computerDualState.status[flag].exchange(on ? 1 : 0) != 0) == on) return;
    if (flag != kDualTakeoverPending) SetPortStatusBit(port, kBits[flag], on ? 1 : 0);
}

void PeerTookOver(ScanPort* port, DualLink& link) {
    SetServerActive(port, false);
    SetFlag(port, kDualPeerActive, true);
    link.tieBreak.PeerNotice(Flag(port, kDualPsto));
    link.unheardNotices = 0;
    link.steppedDown = false;
    DropPeerWrites(link);
}

void PeerGone(ScanPort* port, DualLink& link) {
    SetFlag(port, kDualPeerAlive, false);
    // The first takeover after a silent peer keeps its plain 3 s: no tie is left to break.
    link.tieBreak.Settle();
    link.unheardNotices = 0;
    link.steppedDown = false;
}

void PeerSaysActive(ScanPort* port, DualLink& link, bool peerActive) {
    if (!peerActive) {
        link.unheardNotices = 0;  // it stepped down, or never claimed the port
        link.steppedDown = false;
        return;
    }
    // It carries out its own writes now, those it handed over included.
    DropPeerWrites(link);
    // Its every status still says it is active, however often this panel took over since: its
    // notices do not reach it, while it is heard. Taking over again cannot settle that, and both
    // would poll the device for as long as the link works one way only; so this panel steps down.
    // A slow link may bring one status sent before the notice arrived, hence two notices and a
    // few seconds first.
    if (ServerActive(port) && link.unheardNotices >= kUnheardNotices &&
        plat::TickCount() - link.firstUnheardTick >= kUnheardNoticesMs) {
        SetServerActive(port, false);
        link.unheardNotices = 0;
        link.steppedDown = true;
        link.tieBreak.Settle();
    }
}

// The random time starts once the 3 s are over, so it adds to them.
bool TieBreak::WaitOver() {
    if (!owed) return true;
    if (!waiting) {
        waiting = true;
        delay.Reset();
    }
    return delay.IsExpired(delayMs);
}

void TieBreak::NoticeSent() {
    lastOwed = owed;
    Settle();
    claimed = true;
}

void TieBreak::PeerNotice(bool reportingPsto) {
    // A notice that found this panel standby, and one that may be the peer's takeover by rule 2,
    // settle the tie: the peer won. A peer that takes over again before it has seen this panel's
    // notice is still crossing it.
    const bool crossing = (claimed || crossed) && !reportingPsto;
    Settle();
    crossed = crossing;
}

void TieBreak::PeerStatus(bool peerActive, bool active) {
    if (claimed) {
        if (peerActive) {
            peerSaidActive = true;
        } else if (peerSaidActive) {
            Settle();  // it stepped down: it has seen this panel's notice
        }
        return;
    }
    if (crossed) {
        // Still active, it may not have seen this panel's notice yet: its next words tell.
        if (peerActive) return;
        crossed = false;
        owed = true;
        waiting = false;
        rangeMs = lastOwed ? std::min(rangeMs * 2, kMaxRangeMs) : kFirstRangeMs;
        delayMs = std::uniform_int_distribution<uint32_t>(0, rangeMs)(draw);
        return;
    }
    if (peerActive != active) Settle();
}

void TieBreak::Settle() {
    claimed = false;
    peerSaidActive = false;
    crossed = false;
    owed = false;
    waiting = false;
}

void TieBreak::Seed(uint32_t localAddress, uint32_t peerAddress, int portNumber) {
    uint32_t entropy = 0;
    try {
        entropy = std::random_device{}();
    } catch (const std::exception&) {
        // no entropy source: the addresses, the process and the time still tell the panels apart
    }
    std::seed_seq seed{entropy, peerAddress, localAddress, static_cast<uint32_t>(getpid()),
                       static_cast<uint32_t>(portNumber), plat::TickCount()};
    draw.seed(seed);
}

void SendToPeer(DualLink& link, uint16_t command, uint16_t sequence, const char* text, int length) {
    if (link.fd < 0 || !link.peerKnown) return;
    NetFrameBuffer frame;
    BuildNetMessage(frame, command, sequence, text, static_cast<uint16_t>(length));
    if (!frame.frame) return;
    sendto(link.fd, frame.frame.get(), static_cast<size_t>(frame.length), MSG_DONTWAIT | MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&link.peer), sizeof link.peer);
}

void SendClosingNotice(DualLink& link) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, "Port=%d,BroadCastPort=%d,", link.portNumber, link.portNumber);
    SendToPeer(link, NetCommand::DualClosing, 0, text, length);
}

// Writes handed over take the link's own count rather than the process-wide one, which also
// numbers the memory messages of every active duplex port and the network server's blocks and may
// come round well within the minute the peer remembers the writes it carried out: a write there
// under a number come round, with the content of one before, would be taken for its repeat. Counted
// one per write, numbers come round only after 65536 writes, far beyond that minute's worth. The
// first is drawn at random when the link opens, so that where the start notice is lost a new life's
// numbers still all but never meet its earlier life's.
uint16_t NextHandOverSequence(DualLink& link) {
    // 0 numbers the link-control messages; the last WORD blocks this panel sent, while it was
    // active, may still come back acknowledged, and that must not count for a write.
    do {
        ++link.handOverSequence;
    } while (link.handOverSequence == 0 || BlockNumber(link, link.handOverSequence));
    return link.handOverSequence;
}

void SendStatus(ScanPort* port, DualLink& link) {
    char text[48];
    const int n = std::snprintf(text, sizeof text, "ServerActive=%d,PSTO=%d", ServerActive(port) ? 1 : 0,
                                Flag(port, kDualPsto) ? 1 : 0);
    SendToPeer(link, NetCommand::DualStatus, 0, text, n);
}

void StatusCheck(ScanPort* port, DualLink& link) {
    // A lookup under way is looked at every cycle, so its answer is used as soon as it is there.
    if (!link.peerKnown && link.lookup) ResolvePeer(port, link);
    if (!link.statusTimer.IsExpired(2)) return;
    link.statusTimer.Reset();
    if (!link.peerKnown && !link.lookup) ResolvePeer(port, link);  // a name that did not resolve yet
    SendStatus(port, link);
}

}  // namespace dual

using dual::DualLink;
using dual::Flag;
using dual::LinkOf;
using dual::ServerActive;
using dual::SetFlag;

void SetDualNameResolverForTest(dual::NameResolver resolver) {
    dual::g_resolver.store(resolver != nullptr ? resolver : &dual::SystemResolve);
}

void SetComputerDualLocalAddress(int port, const char* address) {
    if (port < 0 || port >= kPortCount) return;
    in_addr a{};
    const bool parsed = address != nullptr && inet_pton(AF_INET, address, &a) == 1;
    dual::g_localAddress[static_cast<size_t>(port)] = parsed ? a.s_addr : 0;
}

bool ComputerDualLinkOpen(int n) {
    ScanPort* port = GetScanPort(n);
    return port != nullptr && port->computerDualState.open == 1;
}

void OpenComputerDualSocket(int n) {
    ScanPort* port = dual::ActiveDualPort(n);
    if (port == nullptr || LinkOf(port) != nullptr) return;
    auto* link = new (std::nothrow) DualLink();
    if (link == nullptr) return;
    link->portNumber = n;
    link->handOverSequence = dual::FirstHandOverSequence(n);
    link->statusTimer.Reset();
    link->silenceTimer.Reset();
    link->takeoverTimer.Reset();
    link->datagram.reset(new (std::nothrow) uint8_t[dual::kDatagramBytes]);
    port->computerDualState.socket = link;
    port->computerDualState.open = 0;

    const int32_t udpPort = port->computerDualUdpPort;
    if (!link->datagram || udpPort <= 0 || udpPort > 65535) return;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = dual::LocalAddressFor(n);
    local.sin_port = htons(static_cast<uint16_t>(udpPort));
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return;
    }
    link->fd = fd;
    link->localAddress = local.sin_addr.s_addr;
    port->computerDualState.open = 1;
    dual::ResolvePeer(port, *link);
    dual::SendStatus(port, *link);
}

void SetComputerDualThreadsForTest(bool start) { dual::g_startThreads.store(start); }

void BeginComputerDualStop(int n) {
    DualLink* link = LinkOf(GetScanPort(n));
    if (link != nullptr) link->stopping.store(true);
}

bool ComputerDualHandingOver(int n) {
    DualLink* link = LinkOf(GetScanPort(n));
    return link != nullptr && link->handingOver.load();
}

void StartComputerDualThread(int n) {
    ScanPort* port = dual::ActiveDualPort(n);
    if (port == nullptr || port->computerDualOwnThread != 1 || !dual::g_startThreads.load()) return;
    DualLink* link = LinkOf(port);
    if (link == nullptr || link->thread.joinable()) return;
    // Set before the thread exists, so a stop that comes before its first cycle still ends it.
    port->computerDualState.run = 1;
    port->computerDualState.stopped = 0;
    link->thread = std::thread(dual::ComputerDualThread, port);
    port->computerDualState.thread = &link->thread;
    port->computerDualState.threadId = static_cast<uint32_t>(std::hash<std::thread::id>{}(link->thread.get_id()));
}

void StopComputerDualThread(int n) {
    ScanPort* port = GetScanPort(n);
    DualLink* link = LinkOf(port);
    if (link == nullptr || !link->thread.joinable()) return;
    port->computerDualState.run = 0;
    // A cycle blocks for at most a few 3-s waits; the thread is joined in any case, so the socket
    // and timers are never freed under it.
    for (int waited = 0; waited < 30000 && !port->computerDualState.stopped.load(std::memory_order_acquire); ++waited) {
        plat::SleepMs(1);
    }
    link->thread.join();
    port->computerDualState.thread = nullptr;
    port->computerDualState.threadId = 0;
}

void CloseComputerDualSocket(int n) {
    ScanPort* port = GetScanPort(n);
    DualLink* link = LinkOf(port);
    if (link == nullptr) return;
    StopComputerDualThread(n);  // never free what a running thread still uses
    if (link->fd >= 0) {
        dual::SendClosingNotice(*link);
        close(link->fd);
    }
    port->computerDualState.socket = nullptr;
    port->computerDualState.open = 0;
    delete link;
}

void ComputerDualCycle(ScanPort* port) {
    if (!dual::LinkUsable(port)) return;
    DualLink& link = *LinkOf(port);

    dual::StatusCheck(port, link);
    if (link.silenceTimer.IsExpired(10) && Flag(port, kDualPeerAlive)) {
        // A panel that was held up (stopped, starved) reads what came meanwhile before it judges
        // the peer silent: the peer may well have spoken, and a takeover made on old news would
        // depose an active peer.
        dual::ReceiveWaiting(port, link);
        if (link.silenceTimer.IsExpired(10) && Flag(port, kDualPeerAlive)) dual::PeerGone(port, link);
    }

    // Rule 1: both claim the port, neither does, or nobody is heard and this panel is standby.
    const bool active = ServerActive(port);
    const bool peerActive = Flag(port, kDualPeerActive);
    if (active == peerActive || (!Flag(port, kDualPeerAlive) && !active)) dual::TakeoverStep(port, link, false);

    if (port->computerDualTimeOutCount > 0) {
        std::atomic_ref<int16_t> timeOuts(port->timeOutRun);
        if (port->deviceOpen == 0) timeOuts.store(0, std::memory_order_relaxed);
        SetFlag(port, kDualPsto, timeOuts.load(std::memory_order_relaxed) >= port->computerDualTimeOutCount);
    }

    // Rule 2: the active peer reports time-outs this panel does not have. Not while the peer has
    // shown that it does not hear this panel's notices: the takeover would only make both active.
    if (Flag(port, kDualPeerAlive) && Flag(port, kDualPeerActive) && !Flag(port, kDualPsto) &&
        Flag(port, kDualPeerPsto) && !link.steppedDown) {
        dual::TakeoverStep(port, link, true);
    }

    dual::ReceiveWaiting(port, link);
    if (Flag(port, kDualPeerAlive) && ServerActive(port)) dual::MirrorMemory(port, link);
    // Writes are forwarded only by a standby panel: while both panels claim the port this one's
    // scan step carries out its own queue, and the two must not both take the same entry. An
    // active panel carries out the write it was handing over itself.
    if (ServerActive(port) && link.handOver.pending) {
        link.handOver.pending = false;
        link.handingOver.store(false);
    }
    if (Flag(port, kDualPeerAlive) && Flag(port, kDualPeerActive) && !ServerActive(port)) {
        dual::ForwardQueuedWrite(port, link);
    }
}
