// Mitsubishi wind turbines over C-NET, a UDP protocol: the plug-in opens sockets of its own and the
// port's host device carries no traffic (it is only cleared before each request).
//
// A port serves one group of 23 turbines (nodes 1-23 are group 0, 24-46 group 1 ...), fixed by its
// first enabled read method. Turbine n is reached at a.b.c.n of the node address (option field 1);
// its last octet d is the panel's own node number. UDP ports, g the group:
//
//   read request 3021+g   first read reply 3031+g   second read reply 3071+g
//   DATA write   3011+g   alarm request    3041+g   alarm reply       3051+g   TIME 3061+g
//
// A request leaves from the local port of its use and goes to the same port at the turbine.
// Frame, every number little-endian:
//
//   0 source node  1 10h  2-3 body length  4-5 body length  6 UDP port - 3000  7-17 zero
//   18-21 sequence number  22-23 check word  24-25 data code  26.. data
//
// The check word is the XOR of the 16-bit words from byte 24 to the end (an odd last byte left
// out), complemented. Codes: 12 read request, 13 read reply, 2 DATA, 14 alarm request, 15 alarm
// reply, 18 TIME. The first request of each kind to a turbine goes out twice.
//
// Options: node address, float limit (310: all), await the second read reply (1), keep alarms of
// state 0 (1). Setting: value "LocalAddress" of application "Mitsubishi Wind Turbine C-NET" binds
// the sockets to that one local address (a panel on two networks); empty, the default, binds them
// on every local address.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/system/registry_settings.h"
#include "drivers/energy/common/method_rows.h"
#include "drivers/energy/pdrv018_cnet_wind/udp_slots.h"
#include "drivers/framework/driver.h"
#include "platform/clock.h"
#include "platform/utf.h"

namespace {

using cnet::UdpSlots;

constexpr int32_t kHeader = 18;
constexpr int32_t kArea = 5000;
constexpr int kGroupSize = 23;
constexpr int kLastNode = 230;
constexpr uint16_t kFloatsAll = 310;
// The list of a turbine ends with a page marked FFFFFFFFh; a turbine that never marks one would
// hold the port's scan step page after page.
constexpr int kMostAlarmPages = 100;

enum Slot { kReadSlot, kFirstReplySlot, kSecondReplySlot, kDataSlot, kAlarmSlot, kAlarmReplySlot, kTimeSlot };
enum Kind { kRead, kData, kAlarm, kTime };
enum Code : uint16_t { kDataWrite = 2, kReadRequest = 12, kReadReply = 13, kAlarmRequest = 14, kAlarmReply = 15, kTimeSet = 18 };

uint32_t MakeIpAddress(int a, int b, int c, int d) {
    return uint32_t(a & 0xFF) << 24 | uint32_t(b & 0xFF) << 16 | uint32_t(c & 0xFF) << 8 | uint32_t(d & 0xFF);
}

// A dotted text of four numbers (each kept in 8 bits); 0 with fewer than four.
uint32_t ParseIpAddress(const char* text) {
    CommaBlockString fields(text);
    fields.SetSeparator('.');
    int parts[4] = {};
    for (int& p : parts) {
        if (fields.IsEnd()) return 0;
        uint8_t v = 0;
        fields.GetByte(v);
        p = v;
    }
    return MakeIpAddress(parts[0], parts[1], parts[2], parts[3]);
}

struct PortState {
    drv::ReplyBuffer<kArea> reply;
    UdpSlots link;
    uint8_t frame[64] = {};
    uint32_t nodeAddress = MakeIpAddress(192, 168, 1, 240);
    bool firstReplyDone = false;
    bool awaitSecondReply = true;
    bool keepStateZeroAlarms = true;
    uint16_t currentPort = 3021;
    int32_t firstReplyResult = 0;
    int32_t turbineGroup = 0;
    uint16_t floatLimit = kFloatsAll;
    uint32_t sequenceNumber = 1;
    int32_t storedAlarmCount = 0;
    uint8_t sentOnce[4][256] = {};

    uint8_t OwnNode() const { return static_cast<uint8_t>(nodeAddress); }
};

int NodeOf(int32_t station) {
    const int n = station & 0xFF;
    return n == 0 || n > kLastNode ? 1 : n;
}
int GroupOf(int node) { return (node - 1) / kGroupSize; }

int32_t CheckStationGroup(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t station) {
    const int node = NodeOf(station);
    if (GroupOf(node) == st.turbineGroup) return PROTOCOL_OK;
    SetProtocolErrorText(port, "Read WTG IP No(Station) Input Error. Need IP = %d ~ %d, Input IP = %d",
                         st.turbineGroup * kGroupSize + 1, st.turbineGroup * kGroupSize + kGroupSize, node);
    return PROTOCOL_REPLY_REJECTED;
}

int32_t OpenSlot(LOCAL_PORT_STRUCT* port, PortState& st, int slot, uint16_t udpPort) {
    switch (st.link.Open(slot, udpPort)) {
        case UdpSlots::Opened::Ok: return PROTOCOL_OK;
        case UdpSlots::Opened::NoSocket: SetProtocolErrorText(port, "Port Oppen error - Port No : %d", udpPort); break;
        case UdpSlots::Opened::NoBind: SetProtocolErrorText(port, "Bind Error - Port No : %d", udpPort); break;
    }
    return PROTOCOL_REPLY_REJECTED;
}

uint16_t ComputeFrameCheck(const uint8_t* frame, int32_t start, int32_t length) {
    if (start < 0 || length < 1) return 0;
    uint16_t x = 0;
    for (int32_t i = 0; i + 1 < length; i += 2) x ^= drv::GetLittleEndianWord(frame + start + i);
    return static_cast<uint16_t>(x ^ 0xFFFF);
}

// The data of a request after its data code.
struct Request {
    uint16_t code;
    uint8_t data[24];
    int32_t dataLength;
};

// Builds the request on the frame, sends it from the slot to the node and shows it. The request
// steps: device cleared, sequence advanced, header, sequence, check word, code and data; the
// reply restarts at its 18-byte header and the response timer with it.
int32_t SendRequest(LOCAL_PORT_STRUCT* port, PortState& st, int slot, int node, const Request& request) {
    CallPlcDeviceClear(&port->device);
    if (++st.sequenceNumber == 0 || st.sequenceNumber >= 0x80000000u) st.sequenceNumber = 1;
    const int32_t length = 26 + request.dataLength;
    uint8_t* f = st.frame;
    std::memset(f, 0, kHeader);
    f[0] = st.OwnNode();
    f[1] = 0x10;
    drv::PutLittleEndianWord(f + 2, static_cast<uint16_t>(length - kHeader));
    drv::PutLittleEndianWord(f + 4, static_cast<uint16_t>(length - kHeader));
    f[6] = static_cast<uint8_t>(st.currentPort - 3000);
    drv::PutDword(f + 18, st.sequenceNumber, drv::ByteOrder::LittleEndian);
    drv::PutLittleEndianWord(f + 24, request.code);
    std::memcpy(f + 26, request.data, static_cast<size_t>(request.dataLength));
    drv::PutLittleEndianWord(f + 22, ComputeFrameCheck(f, 24, length - 24));
    drv::ResetReply(st.reply.State(), kHeader);
    st.link.DropHeld();
    if (port->responseTimer) port->responseTimer->Reset();
    const uint32_t peer = (st.nodeAddress & 0xFFFFFF00u) | static_cast<uint32_t>(node);
    if (!st.link.Send(slot, peer, st.currentPort, f, length)) {
        SetProtocolErrorText(port, "Send Packet Error. Port No = %d", st.currentPort);
        return PROTOCOL_DRIVER_ERROR;
    }
    for (int32_t i = 0; i < length; ++i) CallDisplaySendCode(port->portNumber, f[i]);
    CallDisplaySendCodeNextLine(port->portNumber);
    return PROTOCOL_OK;
}

// The first request of a kind to a node goes out twice.
int32_t SendFirstContact(LOCAL_PORT_STRUCT* port, PortState& st, Kind kind, int slot, int node, const Request& request) {
    int32_t r = SendRequest(port, st, slot, node, request);
    if (r != PROTOCOL_OK || st.sentOnce[kind][node]) return r;
    r = SendRequest(port, st, slot, node, request);
    st.sentOnce[kind][node] = 1;
    return r;
}

Request NodesRequest(const PortState& st, uint16_t code, int node) {
    Request r{code, {}, 8};
    drv::PutDword(r.data, st.OwnNode(), drv::ByteOrder::LittleEndian);
    drv::PutDword(r.data + 4, static_cast<uint32_t>(node), drv::ByteOrder::LittleEndian);
    return r;
}

// ---- Replies --------------------------------------------------------------------------------------

constexpr drv::FrameRule kReplyRule{.end = drv::EndRule::LengthField(kHeader, 2, 2, false, kHeader), .capacity = kArea};

struct SlotSource {
    LOCAL_PORT_STRUCT* port;
    PortState* st;
    int slot;
};

int32_t ReadSlot(void* context, uint8_t* into, int32_t room) {
    auto* s = static_cast<SlotSource*>(context);
    if (s->st->link.HeldCount() == 0) {
        const int32_t n = s->st->link.Receive(s->slot);
        for (int32_t i = 0; i < n; ++i) CallDisplayRecvCode(s->port->portNumber, s->st->link.Held()[i]);
    }
    return s->st->link.Take(into, room);
}

void EndReceivedLine(void* context) { CallDisplayRecvCodeNextLine(static_cast<SlotSource*>(context)->port->portNumber); }

// Checks a complete reply: 1, 1000 (a frame of another turbine: dropped, no text) or 2007.
int32_t CheckReplyFrame(LOCAL_PORT_STRUCT* port, const PortState& st, int node, bool readReply) {
    const uint8_t* r = st.reply.bytes;
    const int32_t n = st.reply.count;
    if (n < 26) {
        SetProtocolErrorText(port, "Received Packet Size is Too Short. Need Size >= %d, Received Size = %d", 26, n);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (r[0] != node) return PROTOCOL_CODE_BAD;
    const uint16_t sum = ComputeFrameCheck(r, 24, n - 24);
    if (sum != drv::GetLittleEndianWord(r + 22)) {
        SetProtocolErrorText(port, "Received Check Sum Data Error. Need Sum = %04Xh, Received Sum = %04Xh", sum,
                             drv::GetLittleEndianWord(r + 22));
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint16_t code = drv::GetLittleEndianWord(r + 24);
    const uint16_t want = readReply ? kReadReply : kAlarmReply;
    if (code != want) {
        SetProtocolErrorText(port, "Received Data Code Error. Need Data Code = %d, Received Data Code = %d(%02Xh)", want,
                             code, code);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (readReply) return PROTOCOL_OK;
    // The nodes and the page marker follow the code: a page too short to hold them is refused
    // rather than judged by bytes that never came.
    if (n < 38) {
        SetProtocolErrorText(port, "Received Packet Size is Too Short. Need Size >= %d, Received Size = %d", 38, n);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t source = r[26], destination = r[30];
    if (source != node) {
        SetProtocolErrorText(port, "Received Source Node No. Error. Need Node = %1d, Received Node = %1d", node, source);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (destination != st.OwnNode()) {
        SetProtocolErrorText(port, "Received Destination Node No. Error. Need Node = %1d, Received Node = %1d",
                             st.OwnNode(), destination);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// Collects a reply of the node on the slot until a frame passes its checks (1), one fails them,
// the deadline passes, the area fills or, without a wait, nothing more has come (2). The sender of
// a datagram is not looked at: a frame of another turbine is told by its node byte, shown like
// any other and dropped, and the wait goes on against the same deadline.
int32_t CollectReply(LOCAL_PORT_STRUCT* port, PortState& st, int slot, int node, bool readReply,
                     const drv::Deadline& deadline, bool wait) {
    SlotSource source{port, &st, slot};
    const drv::ByteSource bytes{ReadSlot, EndReceivedLine, &source};
    for (;;) {
        const int32_t r = wait ? drv::AwaitFrame(bytes, kReplyRule, st.reply.State(), deadline)
                               : drv::CollectFrame(bytes, kReplyRule, st.reply.State(), deadline);
        if (r != drv::kFrameComplete) return r;
        st.link.DropHeld();
        const int32_t checked = CheckReplyFrame(port, st, node, readReply);
        if (checked != PROTOCOL_CODE_BAD) return checked;
        drv::ResetReply(st.reply.State(), kHeader);
    }
}

// ---- Read -----------------------------------------------------------------------------------------

// Each stored value takes the next cell (the same address in WORD, DWORD and FLOAT memory).
int32_t StoreBlock(LOCAL_PORT_STRUCT* port, const PortState& st, uint16_t type, int32_t cell, const uint8_t* d,
                   uint32_t size) {
    switch (type) {
        case 1:
        case 3:
            for (uint32_t i = 0; i + 2 <= size; i += 2) PokeWordDwordFloatFromWord(port, cell++, drv::GetLittleEndianWord(d + i));
            break;
        case 2:
            for (uint32_t i = 0; i < size; ++i) PokeWordDwordFloatFromWord(port, cell++, d[i]);
            break;
        case 4:
            for (uint32_t i = 0; i + 4 <= size; i += 4) PokeWordDwordFloatFromDword(port, cell++, drv::GetLittleEndianDword(d + i));
            break;
        case 5:
            for (uint32_t i = 0; i + 4 <= size; i += 4) {
                PokeWordDwordFloatFromDouble(port, cell++, drv::GetLittleEndianDword(d + i) / 1000.0);
            }
            break;
        case 10:
            for (uint32_t i = 0, index = 0; i + 4 <= size; i += 4, ++index) {
                if (st.floatLimit < kFloatsAll && index >= st.floatLimit) break;
                PokeWordDwordFloatFromDouble(port, cell++, drv::GetFloat(d + i, drv::ByteOrder::LittleEndian));
            }
            break;
        default: break;
    }
    return cell;
}

// Blocks from byte 34: u16, kind (2 takes type word A, any other type word B), u8, size (u32),
// data. A block whose header or data would reach past the bytes received ends the reply.
void StoreReplyBlocks(LOCAL_PORT_STRUCT* port, const PortState& st, const SCAN_METHOD_STRUCT* method, bool second) {
    const uint8_t* r = st.reply.bytes;
    const int64_t n = st.reply.count;
    if (n < 34) return;
    const uint16_t typeA = drv::GetLittleEndianWord(r + 26), typeB = drv::GetLittleEndianWord(r + 28);
    const uint32_t blocks = drv::GetLittleEndianDword(r + 30);
    int32_t cell = method->bufferAddress + (second ? 400 : 0);
    int64_t at = 34;
    for (uint32_t b = 0; b < blocks; ++b) {
        if (at + 8 > n) break;
        const uint8_t kind = r[at + 2];
        const uint32_t size = drv::GetLittleEndianDword(r + at + 4);
        if (at + 8 + int64_t{size} > n) break;
        cell = StoreBlock(port, st, kind == 2 ? typeA : typeB, cell, r + at + 8, size);
        at += 8 + int64_t{size};
    }
}

// The wait of one read reply: 2 while it is on its way, else its result (values stored when good).
int32_t AwaitReadReply(LOCAL_PORT_STRUCT* port, PortState& st, const SCAN_METHOD_STRUCT* method, bool second) {
    const int node = NodeOf(method->station);
    const int32_t r = CollectReply(port, st, second ? kSecondReplySlot : kFirstReplySlot, node, true,
                                   drv::PortReadDeadline(port), false);
    if (r == PROTOCOL_OK) StoreReplyBlocks(port, st, method, second);
    return r;
}

// ---- Writes ---------------------------------------------------------------------------------------

int32_t WriteData(LOCAL_PORT_STRUCT* port, PortState& st, int node, uint16_t address, float value, bool bit) {
    st.currentPort = static_cast<uint16_t>(3011 + GroupOf(node));
    int32_t r = OpenSlot(port, st, kDataSlot, st.currentPort);
    if (r != PROTOCOL_OK) return r;
    Request q{kDataWrite, {}, 24};
    drv::PutLittleEndianWord(q.data, 4);
    drv::PutLittleEndianWord(q.data + 2, 10);
    drv::PutDword(q.data + 4, 1, drv::ByteOrder::LittleEndian);
    drv::PutLittleEndianWord(q.data + 8, address);
    q.data[10] = bit ? 2 : 1;
    q.data[11] = static_cast<uint8_t>(node);
    if (bit) {
        drv::PutDword(q.data + 12, static_cast<uint32_t>(static_cast<int32_t>(value)), drv::ByteOrder::LittleEndian);
    } else {
        drv::PutFloat(q.data + 12, value, drv::ByteOrder::LittleEndian);
    }
    drv::PutDword(q.data + 16, 1, drv::ByteOrder::LittleEndian);
    const uint8_t tail[] = {0xE9, 0x03, 0x02, 0x01};
    std::memcpy(q.data + 20, tail, sizeof tail);
    return SendFirstContact(port, st, kData, kDataSlot, node, q);
}

int32_t SyncTurbineTime(LOCAL_PORT_STRUCT* port, PortState& st, int node) {
    st.currentPort = static_cast<uint16_t>(3061 + GroupOf(node));
    int32_t r = OpenSlot(port, st, kTimeSlot, st.currentPort);
    if (r != PROTOCOL_OK) return r;
    const plat::LocalTime t = plat::GetLocalTime();
    Request q = NodesRequest(st, kTimeSet, node);
    q.dataLength = 16;
    drv::PutDword(q.data + 8, static_cast<uint32_t>(t.year * 10000 + t.month * 100 + t.day), drv::ByteOrder::LittleEndian);
    drv::PutDword(q.data + 12,
                  static_cast<uint32_t>(t.hour * 10000000 + t.minute * 100000 + t.second * 1000 + t.millisecond),
                  drv::ByteOrder::LittleEndian);
    return SendFirstContact(port, st, kTime, kTimeSlot, node, q);
}

Request AlarmRequest(const PortState& st, int node, uint32_t page) {
    Request q = NodesRequest(st, kAlarmRequest, node);
    q.dataLength = 12;
    drv::PutDword(q.data + 8, page, drv::ByteOrder::LittleEndian);
    return q;
}

// "%d WTG No %d Point Alarm on|off, Time = YYYY-MM-DD hh:mm:ss:mmm" into STRING cell `cell`.
void StoreAlarmText(LOCAL_PORT_STRUCT* port, int32_t cell, uint16_t state, uint16_t point, uint8_t turbine,
                    uint32_t date, uint32_t time) {
    char text[160];
    std::snprintf(text, sizeof text, "%d WTG No %d Point Alarm %s, Time = %04u-%02u-%02u %02u:%02u:%02u:%04u", turbine,
                  point, state == 0 ? "on" : "off", date / 10000, date / 100 % 100, date % 100, time / 10000000,
                  time / 100000 % 100, time / 1000 % 100, time % 1000);
    PokeString(port, cell, text);
}

// Only the last page of a list (marker FFFFFFFFh) stores its records: state, point and the byte
// at record offset 4 at A+k..A+k+2, the text in STRING cell k, the count at A.
void StoreAlarmRecords(LOCAL_PORT_STRUCT* port, PortState& st, int32_t a) {
    const uint8_t* r = st.reply.bytes;
    const int64_t n = st.reply.count;
    if (n < 50) return;
    const uint32_t records = drv::GetLittleEndianDword(r + 46);
    int32_t k = 1;
    for (uint32_t i = 0; i < records; ++i) {
        const int64_t at = 50 + int64_t{i} * 14;
        if (at + 14 > n) break;
        const uint8_t* rec = r + at;
        const uint16_t state = drv::GetLittleEndianWord(rec);
        if (!(state == 1 || (state == 0 && st.keepStateZeroAlarms))) continue;
        ++st.storedAlarmCount;
        PokeWordDwordFloatFromWord(port, a + k, state);
        PokeWordDwordFloatFromWord(port, a + k + 1, drv::GetLittleEndianWord(rec + 2));
        PokeWordDwordFloatFromWord(port, a + k + 2, rec[4]);
        StoreAlarmText(port, k, state, drv::GetLittleEndianWord(rec + 2), rec[5], drv::GetLittleEndianDword(rec + 6),
                       drv::GetLittleEndianDword(rec + 10));
        k += 3;
    }
    PokeWordDwordFloatFromDword(port, a, static_cast<uint32_t>(st.storedAlarmCount));
}

// The whole list within the call, page after page, each page within the read time-out of its
// request.
int32_t ReadAlarmList(LOCAL_PORT_STRUCT* port, PortState& st, int node, uint16_t address) {
    st.currentPort = static_cast<uint16_t>(3041 + GroupOf(node));
    int32_t r = OpenSlot(port, st, kAlarmSlot, st.currentPort);
    if (r != PROTOCOL_OK) return r;
    r = SendFirstContact(port, st, kAlarm, kAlarmSlot, node, AlarmRequest(st, node, 1));
    if (r != PROTOCOL_OK) return r;
    r = OpenSlot(port, st, kAlarmReplySlot, static_cast<uint16_t>(st.currentPort + 10));
    if (r != PROTOCOL_OK) return r;
    st.storedAlarmCount = 0;
    SecondTimer pageTimer;
    pageTimer.Reset();
    for (uint32_t page = 1;; ++page) {
        r = CollectReply(port, st, kAlarmReplySlot, node, false, drv::Deadline::Seconds(&pageTimer, port->readTimeoutSec),
                         true);
        if (r != PROTOCOL_OK) return r;
        if (drv::GetLittleEndianDword(st.reply.bytes + 34) == 0xFFFFFFFFu) {
            StoreAlarmRecords(port, st, address);
            return PROTOCOL_OK;
        }
        if (page >= kMostAlarmPages) {
            SetProtocolErrorText(port, "Alarm List Page Error. No Last Page Within %d Pages", kMostAlarmPages);
            return PROTOCOL_REPLY_REJECTED;
        }
        r = SendRequest(port, st, kAlarmSlot, node, AlarmRequest(st, node, page + 1));
        if (r != PROTOCOL_OK) return r;
        pageTimer.Reset();
    }
}

// The command in extra1 (its first 5 or 4 characters, letter case counting).
int32_t WriteCommand(LOCAL_PORT_STRUCT* port, int32_t station, uint32_t tagAddress, float value, bool bit,
                     const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int node = NodeOf(station);
    int32_t r = CheckStationGroup(port, *st, station);
    if (r != PROTOCOL_OK) return r;
    const char* command = extra1 ? extra1 : "";
    const bool alarm = std::strncmp(command, "ALARM", 5) == 0;
    const bool time = !alarm && std::strncmp(command, "TIME", 4) == 0;
    const bool data = !alarm && !time && std::strncmp(command, "DATA", 4) == 0;
    if (!alarm && !time && !data) {
        SetProtocolErrorText(port, "Write Command Input Error. Write Command = DATA, ALARM, TIME");
        return PROTOCOL_REPLY_REJECTED;
    }
    if (time) return SyncTurbineTime(port, *st, node);
    // The tag's hexadecimal digits read as a decimal address: a digit A-F would have cut the
    // number short and named another point or cell.
    int32_t address = 0;
    if (!drv::HexDigitsAsDecimal(tagAddress, address) || address > 0xFFFF) {
        return drv::RefuseNotDecimalAddress(port, tagAddress);
    }
    if (alarm) return ReadAlarmList(port, *st, node, static_cast<uint16_t>(address));
    return WriteData(port, *st, node, static_cast<uint16_t>(address), value, bit);
}

void ParseDriverOptions(LOCAL_PORT_STRUCT* port, PortState& st) {
    const auto option = drv::OptionText(port);
    if (option.empty()) return;
    CommaBlockString fields(option.c_str());
    char address[50] = {};
    fields.GetToken(address, sizeof address);
    if (const uint32_t parsed = ParseIpAddress(address)) st.nodeAddress = parsed;
    int16_t v = 0;
    if (fields.IsEnd()) return;
    fields.GetShort(v);
    st.floatLimit = static_cast<uint16_t>(v < 5 ? 5 : v);
    if (fields.IsEnd()) return;
    fields.GetShort(v);
    st.awaitSecondReply = v != 0;
    if (fields.IsEnd()) return;
    fields.GetShort(v);
    st.keepStateZeroAlarms = v != 0;
}

uint32_t LocalAddressSetting() {
    char16_t text[64] = {};
    RegGetString(u"Mitsubishi Wind Turbine C-NET", nullptr, u"LocalAddress", u"", text, 64);
    return ParseIpAddress(plat::Utf16ToUtf8(text).c_str());
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Mitsubishi Wind Turbine C-NET"); }

// No socket opens here: each opens with the first request that needs it and stays bound until the
// port stops.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    ParseDriverOptions(port, *st);
    st->link.SetLocalAddress(LocalAddressSetting());
    for (int32_t i = 0; i < port->readMethodCount; ++i) {
        const SCAN_METHOD_STRUCT* m = MethodAt(port, i);
        if (m && m->enabled) {
            st->turbineGroup = GroupOf(NodeOf(m->station));
            break;
        }
    }
    return 1;
}

// A request, then the first reply and (option 3) the second one, both timed from the request.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, index);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) {
        int32_t r = CheckStationGroup(port, *st, method->station);
        if (r != PROTOCOL_OK) return r;
        st->firstReplyDone = false;
        const int node = NodeOf(method->station);
        st->currentPort = static_cast<uint16_t>(3021 + GroupOf(node));
        // A slot that cannot open fails the send (slot 0) or receives nothing (the reply slots).
        st->link.Open(kReadSlot, st->currentPort);
        r = SendFirstContact(port, *st, kRead, kReadSlot, node, NodesRequest(*st, kReadRequest, node));
        if (r != PROTOCOL_OK) return r;
        st->link.Open(kFirstReplySlot, static_cast<uint16_t>(st->currentPort + 10));
        st->link.Open(kSecondReplySlot, static_cast<uint16_t>(st->currentPort + 50));
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    if (!st->firstReplyDone) {
        st->firstReplyResult = AwaitReadReply(port, *st, method, false);
        if (st->firstReplyResult == PROTOCOL_PENDING) return PROTOCOL_PENDING;
        drv::ResetReply(st->reply.State(), kHeader);
        st->link.DropHeld();
        st->firstReplyDone = true;
    }
    if (!st->awaitSecondReply) return st->firstReplyResult;
    const int32_t second = AwaitReadReply(port, *st, method, true);
    if (second == PROTOCOL_PENDING) return PROTOCOL_PENDING;
    return st->firstReplyResult == PROTOCOL_OK ? second : st->firstReplyResult;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    return WriteCommand(port, station, static_cast<uint32_t>(address), static_cast<float>(value), true, extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    return WriteCommand(port, station, static_cast<uint32_t>(address), static_cast<float>(value), false, extra1);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "start address,", "buf address,",
                                            "read size(Mitsubish Wind Turbine C-NET)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    energy::DrawMethodCells(dc, x, y, method);
}
