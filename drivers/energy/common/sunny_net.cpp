#include "drivers/energy/common/sunny_net.h"

#include "common/calendar.h"
#include "common/checksum.h"
#include "drivers/energy/common/hdlc_octets.h"
#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace energy::sunny {

namespace {

constexpr uint8_t kPlainStart = 0x68, kPlainEnd = 0x16, kPreamble = 0xAA;
constexpr uint8_t kHdlcHeader[4] = {0xFF, 0x03, 0x40, 0x41};
constexpr uint8_t kResponseBit = 0x40;
// The largest telegram before framing: header, fields and the longest data (set-data, 10 bytes).
constexpr int32_t kMaxCore = 32;

struct Control {
    uint8_t plain;
    uint8_t hdlc;
};

Control ControlOf(uint8_t command) {
    switch (command) {
        case kChannelInfo: return {0x10, 0x10};
        case kTimeSync: return {0x80, 0x90};
        case kSetData: return {0x00, 0x00};
        default: return {0x00, 0x10};
    }
}

bool IsFollowUp(const Request& r) {
    return (r.command == kGetData || r.command == kChannelInfo) && r.channelType == 0;
}

// Source, destination, control, counter, command and data: the part both framings share.
void WriteFields(drv::FrameWriter& f, const Link& link, uint16_t station, const Request& r) {
    const Control control = ControlOf(r.command);
    const bool sync = r.command == kTimeSync;
    f.Word(link.ownAddress, drv::WordOrder::LowFirst);
    f.Word(sync ? 0 : station, drv::WordOrder::LowFirst);
    f.RawByte(link.hdlcFraming ? control.hdlc : control.plain);
    f.RawByte(IsFollowUp(r) || r.command == kChannelInfo ? link.packetCounter : 0);
    f.RawByte(r.command);
    switch (r.command) {
        case kTimeSync: f.Dword(LocalSecondsSince1970(), drv::ByteOrder::LittleEndian); break;
        case kGetData:
            if (!IsFollowUp(r)) f.Word(r.channelType, drv::WordOrder::LowFirst).RawByte(0);
            break;
        case kSetData: {
            f.Word(r.channelType, drv::WordOrder::LowFirst).RawByte(r.channelIndex).RawByte(0x01).RawByte(0x00);
            const int32_t bytes = SetDataValueBytes(r.valueWidth);
            if (bytes == 1) f.RawByte(static_cast<uint8_t>(r.value));
            if (bytes == 2) f.Word(r.value & 0xFFFF, drv::WordOrder::LowFirst);
            if (bytes == 4) f.Dword(r.value, drv::ByteOrder::LittleEndian);
            break;
        }
        default: break;
    }
}

int32_t BuildPlain(const Link& link, uint16_t station, const Request& r, uint8_t* out, int32_t room) {
    drv::FrameWriter f(out, room);
    if (link.preamble) f.RawByte(kPreamble).RawByte(kPreamble);
    const int32_t start = f.Length();
    f.RawByte(kPlainStart).RawByte(0).RawByte(0).RawByte(kPlainStart);
    const int32_t fields = f.Length();
    WriteFields(f, link, station, r);
    if (!f.Ok()) return -1;
    const int32_t dataLength = f.Length() - fields - 7;
    out[start + 1] = out[start + 2] = static_cast<uint8_t>(dataLength);
    const uint16_t sum = Checksum16(out + fields, f.Length() - fields);
    f.Word(sum, drv::WordOrder::LowFirst).RawByte(kPlainEnd);
    return f.LengthOr(1);
}

int32_t BuildHdlc(const Link& link, uint16_t station, const Request& r, uint8_t* out, int32_t room) {
    uint8_t core[kMaxCore];
    drv::FrameWriter f(core, kMaxCore);
    f.Bytes(kHdlcHeader, 4);
    WriteFields(f, link, station, r);
    f.Word(drv::Crc16X25(core, f.Length()), drv::WordOrder::LowFirst);
    if (!f.Ok()) return -1;
    return StuffHdlcFrame(core, f.Length(), out, room);
}

drv::ByteVerdict HdlcFlagPair(const uint8_t* a, int32_t count, void*) {
    // A closing flag followed by an opening one: the reply starts at the second.
    if (count == 2 && a[0] == kHdlcFlag && a[1] == kHdlcFlag) return drv::ByteVerdict::DropLeading(1);
    return drv::ByteVerdict::Next();
}

const drv::FrameRule kPlainRule{.start = drv::StartFilter::Byte(kPlainStart),
                                .end = drv::EndRule::LengthField(2, 1, 1, true, 14)};
const drv::FrameRule kHdlcRule{.start = drv::StartFilter::Byte(kHdlcFlag),
                               .end = drv::EndRule::Terminator(kHdlcFlag),
                               .onByte = {HdlcFlagPair, nullptr}};

uint16_t Word(const uint8_t* rx, int32_t at) { return drv::GetLittleEndianWord(rx + at); }

// The checks both framings make, on the same byte positions; the channel check only where the
// caller says it applies.
int32_t CheckFields(LOCAL_PORT_STRUCT* port, const Link& link, uint16_t station, const uint8_t* rx,
                    bool checkChannel) {
    auto refuse = [&](auto... args) {
        SetProtocolErrorText(port, args...);
        return PROTOCOL_REPLY_REJECTED;
    };
    if (Word(rx, 4) != station) {
        return refuse("Received Destination Station Error. Need Station = %d, Received Station = %d", station,
                      Word(rx, 4));
    }
    if (Word(rx, 6) != link.ownAddress) {
        return refuse("Received Source Station Error. Need Station = %d, Received Station = %d", link.ownAddress,
                      Word(rx, 6));
    }
    if ((rx[8] & kResponseBit) == 0) return refuse("Control Bit Flag Status Error. Contorl Byte Value = %02Xh", rx[8]);
    if (rx[10] != link.command) {
        return refuse("Packet Command Error. Need Command = %d, Received Command = %d", link.command, rx[10]);
    }
    if (!checkChannel) return PROTOCOL_OK;
    if (Word(rx, 11) != link.channelType) {
        return refuse("Received Channel Type No Error. Need Type No = %04Xh, Received Type No = %04Xh",
                      link.channelType, Word(rx, 11));
    }
    if (rx[13] != link.channelIndex) {
        return refuse("Received Channel Index Error. Need Index = %02Xh, Received Index = %02Xh", link.channelIndex,
                      rx[13]);
    }
    return PROTOCOL_OK;
}

bool ChannelCommand(const Link& link) { return link.command == kGetData || link.command == kSetData; }

int32_t RefuseSize(LOCAL_PORT_STRUCT* port, int32_t need, int32_t received) {
    SetProtocolErrorText(port, "Received Data Size Error. Need Size = %d, Received= %d", need, received);
    return PROTOCOL_REPLY_REJECTED;
}

// The length byte a plain reply ends by (byte 1) is not the one its size is checked by (byte
// 2): a reply whose two differ is complete and then refused here. Its sum and second 68h are
// not checked.
int32_t CheckPlain(LOCAL_PORT_STRUCT* port, const Link& link, uint16_t station) {
    const uint8_t* rx = reinterpret_cast<const uint8_t*>(port->replyBuffer);
    const int32_t count = port->receivedCount;
    if (count != rx[2] + 14) return RefuseSize(port, rx[2] + 14, count);
    int32_t r = CheckFields(port, link, station, rx, ChannelCommand(link));
    if (r != PROTOCOL_OK) return r;
    if (rx[count - 1] != kPlainEnd) {
        SetProtocolErrorText(port, "Received End Code Error. Need End Code = 16h, Received End Code = %02Xh",
                             rx[count - 1]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// The channel fields are checked only on the reply to a first request: a follow-up's reply
// (packet counter not 0) does not repeat them. The header FF 03 40 41 is not checked.
int32_t CheckHdlc(LOCAL_PORT_STRUCT* port, const Link& link, uint16_t station) {
    auto* rx = reinterpret_cast<uint8_t*>(port->replyBuffer);
    const int32_t count = UnstuffHdlcFrame(rx, port->receivedCount);
    port->receivedCount = count;
    const bool checkChannel = ChannelCommand(link) && link.packetCounter == 0;
    // The fields checked and the CRC must lie within the unstuffed reply: a shorter one is
    // refused rather than judged by bytes an earlier reply left in the area.
    const int32_t need = (checkChannel ? 14 : 11) + 2;
    if (count < need) return RefuseSize(port, need, count);
    int32_t r = CheckFields(port, link, station, rx, checkChannel);
    if (r != PROTOCOL_OK) return r;
    const uint16_t computed = drv::Crc16X25(rx, count - 2);
    const uint16_t received = Word(rx, count - 2);
    if (computed != received) {
        SetProtocolErrorText(port, "Received CRC Data Error. Need CRC = %02Xh, Received CRC = %02Xh", computed,
                             received);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

}  // namespace

int32_t SetDataValueBytes(int32_t valueWidth) {
    if (valueWidth == 2) return 1;
    if (valueWidth == 1) return 4;
    return 2;
}

int32_t BuildTelegram(const Link& link, uint16_t station, const Request& request, uint8_t* out, int32_t room) {
    if (!out || room <= 0) return -1;
    return link.hdlcFraming ? BuildHdlc(link, station, request, out, room)
                            : BuildPlain(link, station, request, out, room);
}

int32_t SendTelegram(LOCAL_PORT_STRUCT* port, Link& link, uint16_t station, const Request& request) {
    const int32_t length = BuildTelegram(link, station, request, port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    if (length < 0) return drv::RefuseTooLong(port, "Telegram Length", LOCAL_PORT_REQUEST_FRAME + 1,
                                              LOCAL_PORT_REQUEST_FRAME);
    link.command = request.command;
    if (request.command != kTimeSync) link.channelType = request.channelType;
    if (request.command == kGetData) link.channelIndex = 0;
    if (request.command == kSetData) link.channelIndex = request.channelIndex;
    port->requestLength = length;
    drv::SendFrame(port, port->requestFrame, length, true);
    drv::ResetReply(drv::PortReply(port), kMinReplyLength);
    if (port->responseTimer) port->responseTimer->Reset();
    return PROTOCOL_OK;
}

const drv::FrameRule& ReplyRule(const Link& link) { return link.hdlcFraming ? kHdlcRule : kPlainRule; }

int32_t CheckReply(LOCAL_PORT_STRUCT* port, const Link& link, uint16_t station) {
    return link.hdlcFraming ? CheckHdlc(port, link, station) : CheckPlain(port, link, station);
}

uint32_t LocalSecondsSince1970() {
    const plat::LocalTime t = plat::GetLocalTime();
    if (t.year < 1970) return 0;
    const int64_t days = int64_t{DayNumber(t.year, t.month, t.day)} - DayNumber(1970, 1, 1);
    const int64_t seconds = ((days * 24 + t.hour) * 60 + t.minute) * 60 + t.second;
    return static_cast<uint32_t>(seconds);
}

}  // namespace energy::sunny
