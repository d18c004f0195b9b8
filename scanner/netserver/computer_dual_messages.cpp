// Duplex link: the messages between the two panels, the mirroring of the active panel's memory
// and the forwarding of the standby panel's queued writes.
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "common/hex_text.h"
#include "common/system/language.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"
#include "platform/utf.h"
#include "scanner/host/last_message.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_memory.h"
#include "scanner/host/shared_cells.h"
#include "scanner/host/scan_options.h"
#include "scanner/host/write_queue_services.h"
#include "scanner/netserver/computer_dual_link.h"
#include "scanner/netserver/net_message.h"

namespace dual {

namespace {

constexpr int kWordBlockEntries = 500;

// Cells reachable by 16-bit indexes; cells beyond 65535 are never mirrored (they cannot be named
// in a message, and must not land in other cells).
int32_t Reachable(const void* memory, int32_t count) {
    if (memory == nullptr || count <= 0) return 0;
    return count > 65536 ? 65536 : count;
}

float ToFloat(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    if (value > kMax) return std::numeric_limits<float>::infinity();
    if (value < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

void HandleComputerDualMessage(ScanPort* port, DualLink& link, const uint8_t* frame, int length) {
    NetMessage m;
    InitNetMessage(m);
    if (!ParseNetMessage(m, frame, length)) {
        FreeNetMessage(m);
        return;
    }
    LOCAL_PORT_STRUCT* lp = &port->localPort;
    const uint16_t index = static_cast<uint16_t>(m.address);
    switch (m.command) {
        case NetCommand::DualStatus:
            SetFlag(port, kDualPeerAlive, true);
            link.silenceTimer.Reset();
            SetFlag(port, kDualPeerActive, m.serverActive != 0);
            SetFlag(port, kDualPeerPsto, m.psto != 0);
            link.tieBreak.PeerStatus(m.serverActive != 0, ServerActive(port));
            PeerSaysActive(port, link, m.serverActive != 0);
            break;
        case NetCommand::DualClosing:
            PeerGone(port, link);
            ForgetPeerWrites(link);
            break;
        case NetCommand::DualTakeover: PeerTookOver(port, link); break;
        case NetCommand::WordBlock:
            HeardBack(link);
            SendAck(link, m.sequence);
            if (NetBlockUsable(m) && m.blockSize > 0 && m.blockSize % 4 == 0) {
                for (int at = 0; at < m.blockSize; at += 4) {
                    const uint8_t* e = m.block.get() + at;
                    PokeWORD(lp, static_cast<uint16_t>(e[0] | (e[1] << 8)), static_cast<uint16_t>(e[2] | (e[3] << 8)));
                }
            }
            break;
        case NetCommand::DwordItem:
            HeardBack(link);
            // Sent as a signed number: a negative text stands for a value of 2^31 or more.
            PokeDWORD(lp, index, static_cast<uint32_t>(static_cast<uint64_t>(m.valueInt64)));
            break;
        case NetCommand::FloatItem:
            HeardBack(link);
            PokeFLOAT(lp, index, ToFloat(m.value));
            break;
        case NetCommand::StringItem:
            HeardBack(link);
            if (NetBlockUsable(m) && m.blockSize >= 0 && m.blockSize <= 255) {
                char text[256];
                if (m.blockSize > 0) std::memcpy(text, m.block.get(), static_cast<size_t>(m.blockSize));
                text[m.blockSize] = '\0';
                PokeSTRING(lp, index, text);
            }
            break;
        case NetCommand::DoubleItem:
            HeardBack(link);
            PokeDOUBLE(lp, index, m.value);
            break;
        case NetCommand::Int64Item:
            HeardBack(link);
            PokeINT64(lp, index, m.valueInt64);
            break;
        case NetCommand::Ack:
            HandOverAcknowledged(port, link, m.sequence);
            BlockAcknowledged(link, m.sequence);
            break;
        case NetCommand::WriteBit:
        case NetCommand::WriteWord: TakePeerWrite(port, link, m); break;
        default: break;
    }
    FreeNetMessage(m);
}

void MirrorWordBlock(ScanPort* port, DualLink& link) {
    LOCAL_PORT_STRUCT& lp = port->localPort;
    const int32_t n = Reachable(lp.wordMemory, lp.wordCount);
    if (n == 0) return;
    uint8_t block[kWordBlockEntries * 4];
    int entries = 0;
    int32_t resume = link.wordResume;
    for (int32_t visit = 0; visit < n && entries < kWordBlockEntries; ++visit) {
        resume = ((resume % n + n) % n + 1) % n;
        WordCell& cell = lp.wordMemory[resume];
        if (!IsWrittenMark(cell.written)) continue;
        const uint16_t value = LoadShared(cell.value);
        uint8_t* e = block + 4 * entries++;
        e[0] = static_cast<uint8_t>(resume);
        e[1] = static_cast<uint8_t>(resume >> 8);
        e[2] = static_cast<uint8_t>(value);
        e[3] = static_cast<uint8_t>(value >> 8);
    }
    link.wordResume = resume;
    if (entries == 0) return;
    char text[32 + kWordBlockEntries * 8];
    int length = std::snprintf(text, sizeof text, "BlockSize=%d,Block=", entries * 4);
    length += AppendHex(text + length, block, entries * 4);
    link.blockSequence = NextNetSequence();
    SendToPeer(link, NetCommand::WordBlock, link.blockSequence, text, length);
    if (link.blocksOutstanding < kBlocksInFlight) {
        link.blocksInFlight[link.blocksOutstanding++] = {link.blockSequence, plat::TickCount()};
    }
}

// Advances resume to the next written cell (or once round to where it started); true when the
// cell it stops at is written.
template <typename Cell>
bool NextWritten(Cell* cells, int32_t n, int32_t& resume) {
    const int32_t start = ((resume % n) + n) % n;
    resume = start;
    do {
        resume = (resume + 1) % n;
        if (IsWrittenMark(cells[resume].written)) return true;
    } while (resume != start);
    return false;
}

void MirrorCells(ScanPort* port, DualLink& link) {
    LOCAL_PORT_STRUCT& lp = port->localPort;
    char text[600];
    int32_t n = Reachable(lp.floatMemory, lp.floatCount);
    if (n > 0 && NextWritten(lp.floatMemory, n, link.floatResume)) {
        const int len = std::snprintf(text, sizeof text, "Address=%d,Value=%.5E,", link.floatResume,
                                      static_cast<double>(LoadShared(lp.floatMemory[link.floatResume].value)));
        SendToPeer(link, NetCommand::FloatItem, NextNetSequence(), text, len);
    }
    n = Reachable(lp.dwordMemory, lp.dwordCount);
    if (n > 0 && NextWritten(lp.dwordMemory, n, link.dwordResume)) {
        const int len = std::snprintf(text, sizeof text, "Address=%d,Value=%d,", link.dwordResume,
                                      static_cast<int32_t>(LoadShared(lp.dwordMemory[link.dwordResume].value)));
        SendToPeer(link, NetCommand::DwordItem, NextNetSequence(), text, len);
    }
    n = Reachable(lp.stringMemory, lp.stringCount);
    if (n > 0 && NextWritten(lp.stringMemory, n, link.stringResume)) {
        char chars[SCAN_STRING_MAX_CHARS + 1];
        const int count = CopyStringCell(lp.stringMemory[link.stringResume], chars);
        int len = std::snprintf(text, sizeof text, "Address=%d,BlockSize=%d,Block=", link.stringResume, count);
        len += AppendHex(text + len, reinterpret_cast<const uint8_t*>(chars), count);
        text[len++] = ',';
        SendToPeer(link, NetCommand::StringItem, NextNetSequence(), text, len);
    }
    n = Reachable(lp.doubleMemory, lp.doubleCount);
    if (n > 0 && NextWritten(lp.doubleMemory, n, link.doubleResume)) {
        const int len = std::snprintf(text, sizeof text, "Address=%d,Value=%.5E,", link.doubleResume,
                                      LoadShared(lp.doubleMemory[link.doubleResume].value));
        SendToPeer(link, NetCommand::DoubleItem, NextNetSequence(), text, len);
    }
    n = Reachable(lp.int64Memory, lp.int64Count);
    if (n > 0 && NextWritten(lp.int64Memory, n, link.int64Resume)) {
        const int len = std::snprintf(text, sizeof text, "Address=%d,Value=%lld,", link.int64Resume,
                                      static_cast<long long>(LoadShared(lp.int64Memory[link.int64Resume].value)));
        SendToPeer(link, NetCommand::Int64Item, NextNetSequence(), text, len);
    }
}

// A command text travels inside a comma-separated frame without escapes: it is cut where a field
// would end, so it can never add fields (another Address=, say) to the forwarded write.
std::string SafeTypeText(const char16_t (&wide)[41]) {
    return NetFieldText(plat::Utf16ToUtf8(std::u16string_view(wide, plat::U16Length(wide, 40))));
}

}  // namespace

namespace {

// Handles one datagram waiting on the socket: false when none waits.
bool ReceiveDatagram(ScanPort* port, DualLink& link) {
    if (link.fd < 0 || !link.datagram) return false;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = recvfrom(link.fd, link.datagram.get(), kDatagramBytes, MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            link.emptyTick.store(plat::TickCount(), std::memory_order_release);
            return false;
        }
        // A connected socket reports a datagram the peer's machine refused (nobody at the link's
        // port there) at the next receive: nothing to read, and the datagrams behind it wait.
        return errno == ECONNREFUSED;
    }
    // The socket is connected to the peer once it is known; until then nothing counts.
    if (n == 0 || !link.peerKnown || from.sin_addr.s_addr != link.peer.sin_addr.s_addr ||
        from.sin_port != link.peer.sin_port) {
        return true;
    }
    int start = 0;
    const uint8_t* bytes = link.datagram.get();
    for (int i = 0; i < n; ++i) {
        if (bytes[i] != kNetEtx) continue;
        HandleComputerDualMessage(port, link, bytes + start, i + 1 - start);
        start = i + 1;
    }
    return true;
}

}  // namespace

void ReceiveWaiting(ScanPort* port, DualLink& link) {
    StatusCheck(port, link);
    for (int i = 0; i < kDatagramsPerCycle && ReceiveDatagram(port, link); ++i) {
    }
}

// The acknowledgements of the WORD blocks pace the rounds, at about the rate at which a link that
// waited for each acknowledgement sent, without holding the cycle (the takeover rules and the
// peer's notices wait for nothing). A round goes while the block of the round before may still be
// on its way back, and waits only while two are: where the link is served once a scan step, an
// acknowledgement that comes a little after the next step would otherwise keep that step's round
// back to the step after, and the standby's memory would lag by two steps. After 3 s without an
// acknowledgement the blocks in flight are given up, as an unacknowledged block was.
void MirrorMemory(ScanPort* port, DualLink& link) {
    if (link.blocksOutstanding > 0 &&
        plat::TickCount() - link.blocksInFlight[0].sentTick >= kAckWaitSeconds * 1000u) {
        link.blocksOutstanding = 0;
    }
    if (link.blocksOutstanding >= kBlocksInFlight) return;
    MirrorWordBlock(port, link);
    MirrorCells(port, link);
}

void BlockAcknowledged(DualLink& link, uint16_t sequence) {
    for (int i = 0; i < link.blocksOutstanding; ++i) {
        if (link.blocksInFlight[i].sequence != sequence) continue;
        // Those sent before it are taken as in too: datagrams between the panels keep their order,
        // so their acknowledgements were lost.
        const int left = link.blocksOutstanding - (i + 1);
        for (int j = 0; j < left; ++j) link.blocksInFlight[j] = link.blocksInFlight[i + 1 + j];
        link.blocksOutstanding = left;
        return;
    }
}

bool BlockNumber(const DualLink& link, uint16_t sequence) {
    if (sequence == link.blockSequence) return true;
    for (int i = 0; i < link.blocksOutstanding; ++i) {
        if (link.blocksInFlight[i].sequence == sequence) return true;
    }
    return false;
}

namespace {

void SendHandOver(ScanPort* port, DualLink& link) {
    const ForwardedWrite& entry = link.handOver.entry;
    const std::string type = SafeTypeText(entry.extra1);
    char text[1024];
    int length = 0;
    uint16_t command = NetCommand::WriteWord;
    if (entry.kind == 0) {
        command = NetCommand::WriteBit;
        length = std::snprintf(text, sizeof text, "Port=%d,Station=%d,Address=%d,Value=%lld,Extra1=%s,Extra2=%d,",
                               port->localPort.portNumber, entry.station, entry.address,
                               static_cast<long long>(DoubleToI64(entry.value)), type.c_str(), entry.extra2);
    } else {
        length = std::snprintf(text, sizeof text, "Port=%d,Station=%d,Address=%d,Value=%f,Extra1=%s,Extra2=%d,",
                               port->localPort.portNumber, entry.station, entry.address, entry.value, type.c_str(),
                               entry.extra2);
    }
    if (length < 0) return;
    if (length >= static_cast<int>(sizeof text)) length = static_cast<int>(sizeof text) - 1;
    SendToPeer(link, command, link.handOver.sequence, text, length);
    link.handOver.sentTick = plat::TickCount();
}

// Said once while it lasts: the peer is heard, and active, but neither acknowledges this panel's
// write nor sends memory (which it mirrors only to a peer it hears).
void SayNotHeard(ScanPort* port) {
    char text[300];
    std::snprintf(text, sizeof text,
                  LangIsKorean() ? "Port:%03d 이중화 활성 패널이 이 패널의 메시지를 받지 못합니다. 쓰기는 순서대로 대기합니다."
                                 : "Port:%03d the active duplex panel does not hear this panel; its writes wait in order.",
                  port->localPort.portNumber);
    MessageDisplay(text);
    plat::ReportPlatformError(text);
}

// Said once for each write: the peer hears this panel (it sends memory), has been handed the write
// again every 3 s, and still has not acknowledged it. Its device does not take it (it times out,
// or refuses it), or its queue is long; the write stays here and waits, in order with those behind
// it, until the peer carries it out or this panel has the port and carries it out itself.
void SayNotCarriedOut(ScanPort* port, const ForwardedWrite& entry) {
    const std::string type = SafeTypeText(entry.extra1);
    char text[400];
    std::snprintf(text, sizeof text,
                  LangIsKorean() ? "이중화 활성 패널이 넘겨받은 쓰기를 수행하지 않았습니다. 쓰기는 순서대로 대기합니다-port:%d, station:%d, addr:%04X, extra1:%s"
                                 : "Write handed to the active duplex panel, not carried out there yet; the writes wait in order-port:%d, station:%d, addr:%04X, extra1:%s",
                  port->localPort.portNumber, entry.station, static_cast<unsigned>(entry.address), type.c_str());
    MessageDisplay(text);
    plat::ReportPlatformError(text);
}

}  // namespace

// One write at a time, in the order put: the next goes once that one is acknowledged. Nothing is
// given up: a peer that does not answer, or whose device did not take the write, is either heard
// again (and gets the write again), or it falls silent or reports time-outs, and this panel takes
// the port and carries the write out itself.
void ForwardQueuedWrite(ScanPort* port, DualLink& link) {
    const uint32_t now = plat::TickCount();
    HandOver& out = link.handOver;
    if (!out.pending) {
        ForwardedWrite entry{};
        uint32_t token = 0;
        if (!CopyWriteQueueHead(port, entry, token)) return;
        if (entry.peerTicket != 0) {
            // A write the peer handed over while this panel was active: the peer still holds it.
            ConsumeWriteQueueHead(port, token);
            return;
        }
        out.entry = entry;
        out.token = token;
        out.sequence = NextHandOverSequence(link);
        out.firstTick = now;
        out.notCarriedOutSaid = false;
        out.pending = true;
        link.handingOver.store(true);
        SendHandOver(port, link);
        return;
    }
    if (now - out.sentTick >= kHandOverResendMs) SendHandOver(port, link);
    if (!link.notHeardSaid && now - out.firstTick >= kNotHeardMs && now - link.heardBackTick >= kNotHeardMs) {
        link.notHeardSaid = true;
        SayNotHeard(port);
    }
    if (!out.notCarriedOutSaid && now - out.firstTick >= kNotCarriedOutMs && link.heardBack &&
        now - link.heardBackTick < kNotHeardMs) {
        out.notCarriedOutSaid = true;
        SayNotCarriedOut(port, out.entry);
    }
}

void HandOverAcknowledged(ScanPort* port, DualLink& link, uint16_t sequence) {
    if (!link.handOver.pending || sequence != link.handOver.sequence) return;
    ConsumeWriteQueueHead(port, link.handOver.token);
    link.handOver.pending = false;
    link.handingOver.store(false);
    HeardBack(link);
}

void HeardBack(DualLink& link) {
    link.heardBack = true;
    link.heardBackTick = plat::TickCount();
    link.notHeardSaid = false;
    link.steppedDown = false;  // it hears this panel again
}

}  // namespace dual
