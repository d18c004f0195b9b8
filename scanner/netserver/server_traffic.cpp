// Network memory server traffic: the frames a client sends (port selection, writes,
// acknowledgements) and the senders that stream the written cells of the selected ports.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/hex_text.h"
#include "common/timers.h"
#include "platform/clock.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_memory.h"
#include "scanner/host/shared_cells.h"
#include "scanner/host/write_queue_services.h"
#include "scanner/netserver/net_message.h"
#include "scanner/netserver/server_internal.h"

namespace netserver {

namespace {

constexpr int kAckWaitSeconds = 3;
// What one receive takes at most: a client that never stops sending costs its instance the
// throughput, not the cycle (nor the main timer, which serves the instances without a thread of
// their own). The rest waits in the link for the next call; a frame split there is put together
// from rxBuffer.
constexpr int kReceiveBytesPerCall = 64 * 1024;
constexpr int kTextBytes = 5000;
constexpr int kStringBlockHexLimit = 3479;

enum CellType : int { kWord = 0, kFloat = 1, kDword = 2, kString = 3, kDouble = 4, kInt64 = 5 };

struct TypeSpec {
    uint16_t singleCommand;
    uint16_t blockCommand;
    int elementBytes;  // in a block; STRING elements vary
    int largestBlock;  // elements
};
constexpr TypeSpec kSpecs[6] = {
    {NetCommand::WordItem, NetCommand::WordBlock, 4, 500},
    {NetCommand::FloatItem, NetCommand::FloatBlock, 6, 333},
    {NetCommand::DwordItem, NetCommand::DwordBlock, 6, 333},
    {NetCommand::StringItem, NetCommand::StringBlock, 0, 0},
    {NetCommand::DoubleItem, NetCommand::DoubleBlock, 10, 200},
    {NetCommand::Int64Item, NetCommand::Int64Block, 10, 200},
};

// The cells of one data type of one port, as far as 16-bit element numbers reach.
struct CellView {
    LOCAL_PORT_STRUCT* lp = nullptr;
    CellType type = kWord;
    int32_t count = 0;

    bool Written(int32_t i) const {
        uint8_t* mark = nullptr;
        switch (type) {
            case kWord: mark = &lp->wordMemory[i].written; break;
            case kFloat: mark = &lp->floatMemory[i].written; break;
            case kDword: mark = &lp->dwordMemory[i].written; break;
            case kString: mark = &lp->stringMemory[i].written; break;
            case kDouble: mark = &lp->doubleMemory[i].written; break;
            case kInt64: mark = &lp->int64Memory[i].written; break;
        }
        return IsWrittenMark(*mark);
    }

    // The cell's text, at most 255 characters whatever the cell holds; returns its length.
    int Text(int32_t i, char* out) const { return CopyStringCell(lp->stringMemory[i], out); }
};

CellView ViewOf(LOCAL_PORT_STRUCT& lp, CellType type) {
    CellView v;
    v.lp = &lp;
    v.type = type;
    switch (type) {
        case kWord: v.count = lp.wordMemory ? lp.wordCount : 0; break;
        case kFloat: v.count = lp.floatMemory ? lp.floatCount : 0; break;
        case kDword: v.count = lp.dwordMemory ? lp.dwordCount : 0; break;
        case kString: v.count = lp.stringMemory ? lp.stringCount : 0; break;
        case kDouble: v.count = lp.doubleMemory ? lp.doubleCount : 0; break;
        case kInt64: v.count = lp.int64Memory ? lp.int64Count : 0; break;
    }
    if (v.count < 0) v.count = 0;
    if (v.count > 65536) v.count = 65536;  // element numbers travel in 16 bits
    return v;
}

void SendText(ServerInstance& s, uint16_t command, uint16_t sequence, const char* text, int length) {
    NetFrameBuffer frame;
    BuildNetMessage(frame, command, sequence, text, static_cast<uint16_t>(length));
    if (frame.frame && s.gate) s.gate->Write(frame.frame.get(), frame.length);
}

void TakeSelection(ServerInstance& s, const NetMessage& m, uint32_t sender) {
    s.idleTimer.Reset();
    s.clientVersionMajor = static_cast<int16_t>(m.versionMajor);
    s.clientVersionMinor = static_cast<int16_t>(m.versionMinor);
    if (s.gate && s.gate->Kind() == kLinkUdp) {
        s.clientAddress = sender;
        s.gate->SetDestination(sender);
        PublishLinkState(s);
    }
    SetServerStreaming(s, true);
}

// Acts on one accepted frame; true for the awaited acknowledgement.
bool HandleFrame(ServerInstance& s, const NetMessage& m, uint16_t awaited, uint32_t sender) {
    switch (m.command) {
        // A write request is handed on as it came, for any port (our own client queues writes
        // directly on a Network Client Multi port, with that port's number, selected or not);
        // the write queue ignores ports not in use. Who may send is the link's business
        // ("Allowed Clients", "Bind Address").
        case NetCommand::WriteBit:
            AddWaitWriteDigitalOut(m.port, m.station, m.address, m.extra1, m.extra2,
                                   static_cast<uint16_t>(DoubleToI64(m.value) & 0xFFFF));
            break;
        case NetCommand::WriteWord:
            AddWaitWriteAnalogOut(m.port, m.station, m.address, m.extra1, m.extra2, m.value);
            break;
        case NetCommand::SelectPort:
            for (auto& word : s.portMask) word = 0;
            if (m.broadCastPort >= 0 && m.broadCastPort <= 255) {
                s.portMask[m.broadCastPort / 16] = static_cast<uint16_t>(1u << (m.broadCastPort % 16));
            }
            TakeSelection(s, m, sender);
            break;
        case NetCommand::SelectPorts:
            // The version is taken here as well: our own client selects with 010Ch and announces
            // 8.7, and must get DOUBLE and INT64 values.
            for (int w = 0; w < 16; ++w) s.portMask[w] = m.broadCastPorts[w];
            TakeSelection(s, m, sender);
            break;
        case NetCommand::Stop:
            SetServerStreaming(s, false);
            break;
        case NetCommand::Ack:
            return m.sequence == awaited;
        default:
            break;
    }
    return false;
}

// ---- Senders ----------------------------------------------------------------------------------

uint16_t NextCursor(uint32_t cursor, int32_t count) { return static_cast<uint16_t>(cursor + 1 >= static_cast<uint32_t>(count) ? 0 : cursor + 1); }

int SingleText(const CellView& v, int port, int32_t i, char* text) {
    const unsigned address = static_cast<uint16_t>(i);
    LOCAL_PORT_STRUCT& lp = *v.lp;
    switch (v.type) {
        case kWord:
            return std::snprintf(text, kTextBytes, "Port=%d,Address=%u,Value=%d,", port, address,
                                 static_cast<int>(LoadShared(lp.wordMemory[i].value)));
        case kFloat:
            return std::snprintf(text, kTextBytes, "Port=%d,Address=%u,Value=%.5E,", port, address,
                                 static_cast<double>(LoadShared(lp.floatMemory[i].value)));
        case kDword:
            return std::snprintf(text, kTextBytes, "Port=%d,Address=%u,Value=%d,", port, address,
                                 static_cast<int32_t>(LoadShared(lp.dwordMemory[i].value)));
        case kString: {
            char cell[SCAN_STRING_CELL_TEXT];
            const int n = v.Text(i, cell);
            int at = std::snprintf(text, kTextBytes, "Port=%d,Address=%u,BlockSize=%d,Block=", port, address, n);
            at += AppendHex(text + at, reinterpret_cast<const uint8_t*>(cell), n);
            text[at++] = ',';
            text[at] = '\0';
            return at;
        }
        case kDouble:
            return std::snprintf(text, kTextBytes, "Port=%d,Address=%u,Value=%.5E,", port, address,
                                 LoadShared(lp.doubleMemory[i].value));
        case kInt64:
            return std::snprintf(text, kTextBytes, "Port=%d,Address=%u,Value=%lld,", port, address,
                                 static_cast<long long>(LoadShared(lp.int64Memory[i].value)));
    }
    return 0;
}

// Block bytes of one element (not STRING): u16 element number, then the value, little-endian.
int BlockElement(const CellView& v, int32_t i, uint8_t* out) {
    LOCAL_PORT_STRUCT& lp = *v.lp;
    const uint16_t number = static_cast<uint16_t>(i);
    out[0] = static_cast<uint8_t>(number);
    out[1] = static_cast<uint8_t>(number >> 8);
    switch (v.type) {
        case kWord: {
            const uint16_t value = LoadShared(lp.wordMemory[i].value);
            out[2] = static_cast<uint8_t>(value);
            out[3] = static_cast<uint8_t>(value >> 8);
            return 4;
        }
        case kFloat: {
            const float value = LoadShared(lp.floatMemory[i].value);
            std::memcpy(out + 2, &value, 4);
            return 6;
        }
        case kDword: {
            const uint32_t value = LoadShared(lp.dwordMemory[i].value);
            std::memcpy(out + 2, &value, 4);
            return 6;
        }
        case kDouble: {
            const double value = LoadShared(lp.doubleMemory[i].value);
            std::memcpy(out + 2, &value, 8);
            return 10;
        }
        case kInt64: {
            const int64_t value = LoadShared(lp.int64Memory[i].value);
            std::memcpy(out + 2, &value, 8);
            return 10;
        }
        case kString: break;
    }
    return 0;
}

// STRING block element as hexadecimal text: number, length (both "%04X") and the characters.
int StringElementHex(const CellView& v, int32_t i, char* out) {
    char cell[SCAN_STRING_CELL_TEXT];
    const int n = v.Text(i, cell);
    std::snprintf(out, 9, "%04X%04X", static_cast<unsigned>(static_cast<uint16_t>(i)), static_cast<unsigned>(n));
    return 8 + AppendHex(out + 8, reinterpret_cast<const uint8_t*>(cell), n);
}

// True once the TCP client has gone: the link is then reopened at the start of the next cycle,
// and nothing more is sent to it or awaited from it in this one.
bool ClientGone(ServerInstance& s) {
    if (s.reopenPending) return true;
    if (!s.gate || s.gate->Kind() != kLinkTcp || !s.gate->PeerClosed()) return false;
    s.reopenPending = 1;
    return true;
}

// Waits (at most 3 s) for the acknowledgement of a block, carrying out what arrives meanwhile.
// A client that closes meanwhile ends the wait at once, so the instance listens again without
// waiting out an acknowledgement that cannot come.
void AwaitAck(ServerInstance& s, uint16_t sequence) {
    SecondTimer timer;
    timer.Reset();
    for (;;) {
        plat::SleepMs(1);
        if (timer.IsExpired(kAckWaitSeconds) || CycleShouldYield(s)) return;
        if (ReceiveServerFrames(s, sequence)) return;
        if (ClientGone(s)) return;
    }
}

bool CanSend(ServerInstance& s, int port) {
    return s.linkUp && s.streaming && port < PortsInUse() && s.traffic != nullptr && !ClientGone(s);
}

void SendChangedItem(ServerInstance& s, int port, CellType type) {
    if (!CanSend(s, port)) return;
    ScanPort* record = GetScanPort(port);
    if (record == nullptr) return;
    const CellView v = ViewOf(record->localPort, type);
    if (v.count == 0) return;
    uint16_t& cursor = s.traffic->sendCursor[type][port];
    if (cursor >= v.count) cursor = 0;  // the port was remade smaller
    const uint16_t start = cursor;
    for (;;) {
        cursor = NextCursor(cursor, v.count);
        const bool written = v.Written(cursor);
        if (cursor == start && !written) return;
        if (written) break;
    }
    char text[kTextBytes];
    const int length = SingleText(v, port, cursor, text);
    SendText(s, kSpecs[type].singleCommand, NextNetSequence(), text, length);
}

void SendChangedBlock(ServerInstance& s, int port, CellType type) {
    if (!CanSend(s, port)) return;
    ScanPort* record = GetScanPort(port);
    if (record == nullptr) return;
    const CellView v = ViewOf(record->localPort, type);
    if (v.count == 0) return;
    uint16_t& cursor = s.traffic->sendCursor[type][port];
    if (cursor >= v.count) cursor = 0;

    const TypeSpec& layout = kSpecs[type];
    uint8_t data[2000];              // the largest block: 500 WORD elements of 4 bytes
    char elementsHex[kTextBytes];    // STRING elements as text
    int dataBytes = 0;
    int hexLength = 0;
    int elements = 0;
    int first = -1;
    for (int32_t step = 0; step < v.count; ++step) {
        cursor = NextCursor(cursor, v.count);
        if (first < 0) {
            first = cursor;
        } else if (cursor == first) {
            break;
        }
        if (!v.Written(cursor)) continue;
        if (type == kString) {
            hexLength += StringElementHex(v, cursor, elementsHex + hexLength);
        } else {
            dataBytes += BlockElement(v, cursor, data + dataBytes);
        }
        ++elements;
        if (elements >= s.sendBlockSize) break;
        if (type == kString ? hexLength > kStringBlockHexLimit : elements >= layout.largestBlock) break;
    }
    if (elements == 0) return;

    char text[kTextBytes];
    int length = 0;
    if (type == kString) {
        length = std::snprintf(text, kTextBytes, "Port=%d,BlockSize=%d,Block=%04X", port, hexLength / 2 + 2,
                               static_cast<unsigned>(elements));
        std::memcpy(text + length, elementsHex, static_cast<size_t>(hexLength));
        length += hexLength;
    } else {
        length = std::snprintf(text, kTextBytes, "Port=%d,BlockSize=%d,Block=", port, dataBytes);
        length += AppendHex(text + length, data, dataBytes);
    }
    const uint16_t sequence = NextNetSequence();
    SendText(s, layout.blockCommand, sequence, text, length);
    AwaitAck(s, sequence);
}

}  // namespace

bool ReceiveServerFrames(ServerInstance& s, uint16_t awaited) {
    if (!s.traffic) return false;
    ServerTraffic& t = *s.traffic;
    SecondTimer timer;
    timer.Reset();
    for (int taken = 0; taken < kReceiveBytesPerCall; ++taken) {
        if (timer.IsExpired(kAckWaitSeconds) || CycleShouldYield(s)) return false;
        uint8_t byte = 0;
        if (!s.gate || s.gate->Read(&byte, 1) != 1) return false;
        const uint32_t sender = s.gate->CurrentSender();
        // A frame is collected from one sender only: bytes of another datagram's sender start over.
        if (t.rxCount > 0 && sender != t.rxSender) t.rxCount = 0;
        if (byte == kNetStx) t.rxCount = 0;
        if (t.rxCount == 0) t.rxSender = sender;
        // The count is checked where the byte is stored, not only after: the store then never
        // depends on what an earlier pass left in the record.
        if (t.rxCount < 0 || t.rxCount >= kServerRxBytes) t.rxCount = 0;
        t.rxBuffer[t.rxCount++] = byte;
        if (t.rxCount >= kServerRxBytes) t.rxCount = 0;  // longer than any frame a client sends
        if (byte != kNetEtx || t.rxCount <= 6) continue;

        NetMessage m;
        InitNetMessage(m);
        bool acknowledged = false;
        if (ParseNetMessage(m, t.rxBuffer, t.rxCount)) {
            s.heardTimer.Reset();
            acknowledged = HandleFrame(s, m, awaited, t.rxSender);
        }
        t.rxCount = 0;
        FreeNetMessage(m);
        if (acknowledged) return true;
    }
    return false;
}

void SendPortValues(ServerInstance& s, int port) {
    ScanPort* record = GetScanPort(port);
    if (record == nullptr || !record->active.load()) return;
    const bool withDouble = ClientSupportsDouble(s);
    for (CellType type : {kWord, kFloat, kDword, kString, kDouble, kInt64}) {
        if ((type == kDouble || type == kInt64) && !withDouble) break;
        if (CycleShouldYield(s)) return;
        if (s.sendBlockSize == 1) {
            SendChangedItem(s, port, type);
        } else {
            SendChangedBlock(s, port, type);
        }
    }
}

}  // namespace netserver
