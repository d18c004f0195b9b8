// ControlCity building controllers through their ICU. Reads take the present values and status
// words of the objects a per-port list file names; writes send a value, override or release to
// one object. Every exchange is a request, the controller's acknowledgement packet, its data
// packet and the driver's acknowledgement.
//
// Packet (numbers little-endian): two source blocks of 16 bytes and two destination blocks of 12
// in turn, a command block of 12, the payload length (u32 at 68) and the payload. An object is
// "device.module.type.channel", on the wire device * 2^21 + module * 2^17 + type * 2^10 +
// channel plus station * 2^26.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "drivers/framework/driver.h"

namespace {

constexpr int32_t kHeader = 72;
constexpr int32_t kReceiveLimit = 1024;
constexpr int kLists = 256;
constexpr int kListIds = 320;
constexpr int kListLines = 258;
constexpr uint32_t kFixedObject = 0x04200401;  // 1.0.1.1 of station 1, asked when the list is empty

struct ObjectIdList {
    uint16_t count = 0;
    uint32_t ids[kListIds] = {};
};

struct PortState {
    uint8_t sourceId = 51;
    bool ackReceived = false;
    uint8_t tns = 0;
    uint8_t packetSequence = 0;
    uint8_t echoByte = 0;
    ObjectIdList lists[kLists];
    uint8_t transmit[1400] = {};
    drv::ReplyBuffer<1400> reply;
};

struct ObjectId {
    uint8_t device = 1, module = 0, type = 1;
    uint16_t channel = 1;
    uint32_t Wire() const {
        return uint32_t{device} * (1u << 21) + uint32_t{module} * (1u << 17) + uint32_t{type} * (1u << 10) + channel;
    }
};

// "device.module.type.channel"; a missing field keeps its default (an empty text is 1.0.1.1).
ObjectId ParseObjectId(const char* text) {
    ObjectId id;
    CommaBlockString fields(text ? text : "");
    fields.SetSeparator('.');
    if (!fields.IsEnd()) fields.GetByte(id.device);
    if (!fields.IsEnd()) fields.GetByte(id.module);
    if (!fields.IsEnd()) fields.GetByte(id.type);
    if (!fields.IsEnd()) fields.GetUShort(id.channel);
    return id;
}

uint32_t WithStation(uint32_t id, uint32_t station) { return id + station * (1u << 26); }

// "%s\SCAN\OBJID%03d_%03d.ini": object IDs separated by commas over at most 258 lines.
void LoadList(const LOCAL_PORT_STRUCT* port, int number, ObjectIdList& list) {
    const std::string path =
        drv::ProjectFilePathFor(drv::ProjectFolderRule::Registry, "SCAN\\OBJID%03d_%03d.ini", port->portNumber, number);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    char line[5000];
    for (int n = 0; n < kListLines && list.count < kListIds && ReadTextLine(f, line, sizeof line) == 1; ++n) {
        CommaBlockString fields(line);
        while (!fields.IsEnd() && list.count < kListIds) {
            char field[80];
            fields.GetToken(field, sizeof field);
            list.ids[list.count++] = ParseObjectId(field).Wire();
        }
    }
    std::fclose(f);
}

enum class Packet { ReadRequest, ReadAck, WriteRequest, WriteAck };

struct Destination {
    uint8_t station = 0, selector = 0, device = 0, unit = 0;
};

void PutSource(uint8_t* b, const PortState& st, uint32_t code, bool first) {
    b[0] = 0x01;
    b[1] = st.sourceId;
    b[7] = first ? st.packetSequence : 0;
    drv::PutDword(b + 8, code, drv::ByteOrder::LittleEndian);
    b[12] = first ? st.tns : 0;
}

void PutDestination(uint8_t* b, const Destination& d, uint32_t code) {
    b[0] = 0x03;
    b[1] = d.station;
    b[2] = d.selector;
    b[3] = d.device;
    b[4] = d.unit;
    drv::PutDword(b + 8, code, drv::ByteOrder::LittleEndian);
}

// Builds and sends a packet with its payload; a request starts a new transaction.
void SendPacket(LOCAL_PORT_STRUCT* port, PortState& st, Packet kind, const Destination& d, const uint8_t* payload,
                uint32_t length) {
    const bool request = kind == Packet::ReadRequest || kind == Packet::WriteRequest;
    const bool read = kind == Packet::ReadRequest || kind == Packet::ReadAck;
    ++st.packetSequence;
    if (request) ++st.tns;
    static constexpr uint32_t kSourceCode[] = {0xFF, 0x33, 0x0C, 0x00};
    static constexpr uint32_t kDestinationCode[] = {0x33, 0xFF, 0x3B, 0x00};
    static constexpr uint8_t kA[] = {0x01, 0x03, 0x01, 0x03}, kB[] = {0x00, 0x00, 0x01, 0x02},
                             kC[] = {0xFF, 0x01, 0xFF, 0x01};
    const int k = static_cast<int>(kind);
    uint8_t* b = st.transmit;
    std::memset(b, 0, kHeader);
    PutSource(b, st, kSourceCode[k], true);
    PutDestination(b + 16, d, kDestinationCode[k]);
    PutSource(b + 28, st, kSourceCode[k], false);
    PutDestination(b + 44, d, kDestinationCode[k]);
    const uint8_t command[12] = {0x21, 0x00, 0x01, static_cast<uint8_t>(read ? 1 : 2), 0, 0, kA[k], kB[k], kC[k], 0,
                                 static_cast<uint8_t>(request ? 0 : st.echoByte), 0};
    std::memcpy(b + 56, command, sizeof command);
    drv::PutDword(b + 68, length, drv::ByteOrder::LittleEndian);
    if (length) std::memcpy(b + kHeader, payload, length);
    drv::SendFrame(port, b, kHeader + static_cast<int32_t>(length), true);
    st.ackReceived = false;
    drv::ResetReply(st.reply.State(), kHeader);
}

// The packet's whole length from its header: the acknowledgement awaited first is taken at its
// 72-byte header; after it, header and payload.
int32_t PacketLength(const uint8_t* a, int32_t, void* context) {
    if (!static_cast<const PortState*>(context)->ackReceived) return kHeader;
    const uint64_t total = uint64_t{drv::GetLittleEndianDword(a + 68)} + kHeader;
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

// Reads and writes test the time-out before the receive limit.
drv::FrameRule PacketRule(PortState& st) {
    drv::FrameRule rule;
    rule.start = drv::StartFilter::Byte(0x03);
    rule.end = drv::EndRule::LengthFrom(kHeader, PacketLength, &st);
    rule.capacity = kReceiveLimit;
    return rule;
}

int32_t RefuseTns(LOCAL_PORT_STRUCT* port, const PortState& st, uint8_t received) {
    SetProtocolErrorText(port, "Received Tns Data Mismatched. Need Tns = %d(%02Xh), Received Tns = %d(%02Xh).", st.tns,
                         st.tns, received, received);
    return PROTOCOL_REPLY_REJECTED;
}

// The controller's acknowledgement: kDropFrame for another transaction (its bytes are passed
// over), kFrameComplete when accepted, else 2007.
int32_t CheckAck(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* rx) {
    if (rx[12] != st.tns) return drv::kDropFrame;
    const uint64_t expected = uint64_t{drv::GetLittleEndianDword(rx + 68)} + kHeader;
    if (expected == kHeader && rx[64] == 0x01) return drv::kFrameComplete;
    SetProtocolErrorText(port, "Packet Receive Error. Does Not Received ACK Packet.");
    return PROTOCOL_REPLY_REJECTED;
}

int32_t CheckData(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* rx, int32_t n, bool read) {
    if (n <= 76) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Need Size > 76, Received Size = %d.", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (read && rx[12] != st.tns) return RefuseTns(port, st, rx[12]);
    return drv::kFrameComplete;
}

bool IsValueRead(const SCAN_METHOD_STRUCT& m) { return strncasecmp(drv::TypeText(&m).c_str(), "VAL", 3) == 0; }

void StoreRead(LOCAL_PORT_STRUCT* port, PortState& st, const SCAN_METHOD_STRUCT& m, const ObjectIdList& list,
               const uint8_t* rx, int32_t n) {
    st.echoByte = rx[66];
    const int32_t b = m.bufferAddress;
    PokeWordDwordFloatFromDouble(port, b, drv::GetLittleEndianDword(rx + 72));
    const uint32_t station = static_cast<uint8_t>(m.station);
    const bool values = IsValueRead(m);
    for (int32_t at = 76; at + 12 <= n; at += 12) {
        const uint8_t* e = rx + at;
        const uint32_t id = drv::GetLittleEndianDword(e);
        int32_t i = 0;
        while (i < list.count && WithStation(list.ids[i], station) != id) ++i;
        if (i == list.count) continue;
        const double value = drv::GetFloat(e + 8, drv::ByteOrder::LittleEndian);
        if (values) {
            PokeWordDwordFloatFromDouble(port, b + 1 + i, value);
        } else {
            PokeWordDwordFloatFromDouble(port, b + 1 + 3 * i, drv::GetLittleEndianWord(e + 6));
            PokeWordDwordFloatFromDouble(port, b + 2 + 3 * i, drv::GetLittleEndianWord(e + 4));
            PokeWordDwordFloatFromDouble(port, b + 3 + 3 * i, value);
        }
    }
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t selector, double value, const char* extra1,
                         uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (!extra1 || !*extra1) {
        SetProtocolErrorText(port, "Please Input Object ID(device.module.type.channel) to Extra1. ex) 1.0.1.1");
        return PROTOCOL_DRIVER_ERROR;
    }
    // The command type is range-checked as Extra2 gives it: its low 8 bits would pass 257 as 1
    // (Value Only).
    const uint16_t command = extra2;
    if (command < 1 || command > 4) {
        SetProtocolErrorText(port, "Please Input Proper Command Type to Extra2. \n1 = Value Only,  2 = Override Only,  "
                                   "3 = Override + Value,  4 = Release.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (station < 0 || station > 255) return drv::RefuseStationNumber(port, station, 255);
    const ObjectId object = ParseObjectId(extra1);
    uint8_t payload[12];
    drv::PutDword(payload, WithStation(object.Wire(), static_cast<uint32_t>(station)), drv::ByteOrder::LittleEndian);
    drv::PutDword(payload + 4, command, drv::ByteOrder::LittleEndian);
    drv::PutFloat(payload + 8, static_cast<float>(value), drv::ByteOrder::LittleEndian);
    const Destination d{static_cast<uint8_t>(station), static_cast<uint8_t>(selector), object.device, 0x01};
    SendPacket(port, *st, Packet::WriteRequest, d, payload, sizeof payload);

    // The acknowledgement, then the data packet, each within the write time-out; a packet of
    // another transaction before the acknowledgement starts the time-out again.
    const drv::ReplyState reply = st->reply.State();
    const drv::FrameRule rule = PacketRule(*st);
    int32_t r = drv::AwaitReplyUntil(port, rule, reply, {.minLength = kHeader},
                                     drv::AfterDroppedFrame::RestartTimer,
                                     [&](const uint8_t* rx, int32_t) { return CheckAck(port, *st, rx); });
    if (r != drv::kFrameComplete) return r;
    st->ackReceived = true;
    r = drv::AwaitReplyUntil(port, rule, reply, {.minLength = kHeader},
                             drv::AfterDroppedFrame::KeepDeadline,
                             [&](const uint8_t* rx, int32_t n) { return CheckData(port, *st, rx, n, false); });
    if (r != drv::kFrameComplete) return r;
    SendPacket(port, *st, Packet::WriteAck, d, nullptr, 0);
    return PROTOCOL_OK;
}

// The selector of a write: the whole address as the operator typed it; 3 and 10 are sent as they
// are, anything else as 1.
int32_t WriteHook(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                  uint16_t extra2) {
    int32_t typed = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), typed)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return WriteTransaction(port, station, (typed == 3 || typed == 10) ? typed : 1, value, extra1, extra2);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "ControlCity with ICU"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const auto option = drv::OptionText(port);
    if (!option.empty()) {
        CommaBlockString fields(option.c_str());
        int16_t id = 0;
        fields.GetShort(id);
        st->sourceId = (id < 51 || id > 63) ? 51 : static_cast<uint8_t>(id);
    }
    for (int n = 0; n < kLists; ++n) LoadList(port, n, st->lists[n]);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const ObjectIdList& list = st->lists[m->startAddress & 0xFF];
    const Destination d{static_cast<uint8_t>(m->station), 0, 0, 0};
    const drv::ReplyState reply = st->reply.State();
    if (!port->readPending) {
        if (m->station > 255) return drv::RefuseStationNumber(port, m->station, 255);
        uint8_t payload[4 + 4 * kListIds] = {};
        uint32_t length = 8;
        drv::PutDword(payload + 4, kFixedObject, drv::ByteOrder::LittleEndian);
        if (list.count > 0) {
            for (int i = 0; i < list.count; ++i) {
                drv::PutDword(payload + 4 + 4 * i, WithStation(list.ids[i], d.station), drv::ByteOrder::LittleEndian);
            }
            length = 4 + 4u * list.count;
        }
        SendPacket(port, *st, Packet::ReadRequest, d, payload, length);
        if (port->responseTimer) port->responseTimer->Reset();
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    // Every packet taken before the data packet (a packet of another transaction, or the
    // acknowledgement) starts the response time-out again, within four time-outs.
    const int32_t r = drv::CollectReplyUntil(port, PacketRule(*st), reply, kHeader,
                                             drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t* rx, int32_t n) {
                                                 if (!st->ackReceived) {
                                                     const int32_t ack = CheckAck(port, *st, rx);
                                                     if (ack != drv::kFrameComplete) return ack;
                                                     st->ackReceived = true;
                                                     return drv::kDropFrame;
                                                 }
                                                 if (rx[12] != st->tns) return drv::kDropFrame;
                                                 return CheckData(port, *st, rx, n, true);
                                             });
    if (r != drv::kFrameComplete) return r;
    StoreRead(port, *st, *m, list, reply.area, *reply.count);
    SendPacket(port, *st, Packet::ReadAck, d, nullptr, 0);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteHook(port, station, address, value, extra1, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteHook(port, station, address, value, extra1, extra2);
}

namespace {
const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read type,", "start address,", "buf address,",
                                            "read size(ControlCity with ICU)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns);
}

// The usual row, and below the type text one line per object of the method's list: its value,
// or its two status words and its value.
void DriverDrawMethod(LOCAL_PORT_STRUCT* port, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    if (!m) return;
    drv::DrawMethodRow(dc, x, y, m, kColumns);
    const auto* st = DriverStateOf<PortState>(port);
    if (!st) return;
    const int32_t unit = drv::CharacterUnit(dc);
    const int32_t line = drv::FontHeight(dc);
    const ObjectIdList& list = st->lists[m->startAddress & 0xFF];
    const bool values = IsValueRead(*m);
    const int station = static_cast<uint8_t>(m->station);
    int32_t top = y + line;
    for (int i = 0; i < list.count; ++i) {
        const uint32_t v = list.ids[i];
        char text[64];
        for (const char* what : {"status", "status", "value"}) {
            if (values && std::strcmp(what, "value") != 0) continue;
            std::snprintf(text, sizeof text, "%1d.%1u.%1u.%1u.%1u %s", station, (v >> 21) % 32, (v >> 17) % 16,
                          (v >> 10) % 128, v % 1024, what);
            const VL_RECT r{x + 15 * unit, top, x + 45 * unit, top + line};
            DrawTextInRect(dc, text, &r, VL_DT_LEFT);
            top += line;
        }
    }
}
