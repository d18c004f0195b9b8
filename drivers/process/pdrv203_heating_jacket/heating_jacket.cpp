// Heating jacket temperature controller. Every exchange is one fixed binary frame each way:
//
//   02 16 code data-high data-low 03 crc-high crc-low
//
// The CRC is CRC-16/XMODEM over code, data and ETX. A read asks for one quantity (data FFFFh) and
// the answer's data word is stored into every numeric memory at the method's buffer address; a
// write sends the setting's data word and is answered with data 0000h, or a device error code.
// The controller is not addressed by station.
#include <cmath>

#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint8_t kStx = 0x02, kLead = 0x16, kEtx = 0x03;
constexpr int32_t kFrameLength = 8;

enum : uint8_t { kReadPv = 0x80, kReadSv = 0x81, kReadAd = 0x82, kReadAm = 0x83, kReadAl = 0x84, kReadOut = 0x85 };
enum : uint8_t { kWriteSv = 0xA0, kWriteAd = 0xA1, kWriteAm = 0xA2, kWriteHhc = 0xA3, kWriteLock = 0xA4 };

constexpr drv::Keyword kReadKeywords[] = {
    {"PV", kReadPv}, {"SV", kReadSv}, {"AD", kReadAd}, {"AM", kReadAm}, {"AL", kReadAl}, {"OUT", kReadOut},
};
constexpr drv::KeywordTable kReadTable{kReadKeywords, drv::KeywordCase::IgnoreCase};

// The A1h switch reads back as "AD" (5555h on); the operator's list names it "AL", so both select it.
constexpr drv::Keyword kWriteKeywords[] = {
    {"SV", kWriteSv}, {"AD", kWriteAd}, {"AL", kWriteAd}, {"AM", kWriteAm}, {"HHC", kWriteHhc}, {"LOCK", kWriteLock},
};
constexpr drv::KeywordTable kWriteTable{kWriteKeywords, drv::KeywordCase::IgnoreCase};

struct PortState {
    uint8_t command = kReadPv;  // of the last frame sent: it chooses how the answer is decoded
};

// Stray bytes before 02 16 are dropped; a 02 in second place may be the real start.
drv::ByteVerdict Resynchronise(const uint8_t* area, int32_t count, void*) {
    if (count == 2 && !(area[0] == kStx && area[1] == kLead)) {
        return drv::ByteVerdict::DropLeading(area[1] == kStx ? 1 : 0);
    }
    return drv::ByteVerdict::Next();
}

// Complete once eight bytes are in and an ETX stands three from the end: an expected length of 6
// puts the first ETX looked at in the sixth place.
constexpr drv::FrameRule kReply{.start = drv::StartFilter::Byte(kStx),
                                .end = drv::EndRule::TerminatorPlusCheck(kEtx, 2),
                                .onByte = {Resynchronise, nullptr}};
constexpr int32_t kReplyMinLength = kFrameLength - 2;

int32_t BuildFrame(uint8_t* frame, int32_t room, uint8_t command, uint16_t data) {
    drv::FrameWriter f(frame, room);
    f.RawByte(kStx).RawByte(kLead).RawByte(command).Word(data).RawByte(kEtx);
    f.Check16(drv::Crc16Xmodem(frame + 2, 4), drv::WordOrder::HighFirst);
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

int32_t CheckReply(LOCAL_PORT_STRUCT* port, const uint8_t* reply, int32_t n) {
    if (n < kFrameLength) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Needed Size >= 8, Received Size = %d", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint16_t need = drv::Crc16Xmodem(reply + 2, n - 4);
    const uint16_t received = drv::GetBigEndianWord(reply + n - 2);
    if (need != received) {
        SetProtocolErrorText(port, "Received crc error. Needed crc = %04X, Received crc = %04X", need, received);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

void StoreAnswer(LOCAL_PORT_STRUCT* port, uint8_t command, const uint8_t* reply, int32_t address) {
    const uint16_t data = drv::GetBigEndianWord(reply + 3);
    switch (command) {
        case kReadAd: PokeWordDwordFloatDoubleInt64FromDouble(port, address, data == 0x5555 ? 1 : 0); break;
        case kReadAm:
            PokeWordDwordFloatDoubleInt64FromDouble(port, address, reply[3]);
            PokeWordDwordFloatDoubleInt64FromDouble(port, address + 1, reply[4]);
            break;
        case kReadAl: PokeWordDwordFloatDoubleInt64FromDouble(port, address, data); break;
        default: PokeWordDwordFloatDoubleInt64FromDouble(port, address, data / 10.0); break;
    }
}

uint16_t WriteData(uint8_t command, double value) {
    const uint16_t whole = drv::WrapToU16(value);
    switch (command) {
        case kWriteSv: return drv::WrapToU16(value * 10.0);
        case kWriteAd: return whole == 1 ? 0x5555 : 0xAAAA;
        case kWriteAm: return whole;
        case kWriteLock: return whole == 1 ? 0xAAAA : 0x5555;
        default: return 0x0000;  // HHC carries no data
    }
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, const char* extra, double value) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t command = kWriteTable.Lookup(extra ? extra : "");
    if (command < 0) {
        SetProtocolErrorText(port, "Please input write command. Write command = SV, AL,AM, HHC, LOCK.");
        return PROTOCOL_REPLY_REJECTED;
    }
    // SV and AM carry the value as a 16-bit number: one that is no finite number has none. AD and
    // LOCK only ask whether it is 1.
    if ((command == kWriteSv || command == kWriteAm) && !std::isfinite(value)) {
        return drv::RefuseNonFiniteValue(port, value);
    }
    st->command = static_cast<uint8_t>(command);
    uint8_t* frame = port->requestFrame;
    const int32_t length = BuildFrame(frame, LOCAL_PORT_REQUEST_FRAME, st->command, WriteData(st->command, value));
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::Exchange(port, frame, length, kReply, reply, {.minLength = kReplyMinLength});
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, reply.area, *reply.count);
    if (r != PROTOCOL_OK) return r;
    const uint16_t error = drv::GetBigEndianWord(reply.area + 3);
    if (error != 0) {
        SetProtocolErrorText(port, "Writing error code received. Error code = %04X", error);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Heating Jacket Controller"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) { return 1; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st || !port || port->readMethodCount <= 0) return PROTOCOL_BAD_COMMAND;
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex % port->readMethodCount);
    if (!m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(port, kReply, reply, {.frame = port->requestFrame, .minLength = kReplyMinLength},
                                    [&](uint8_t* frame, int32_t room) {
                                        // Any other type text reads the present value.
                                        st->command = static_cast<uint8_t>(
                                            kReadTable.Lookup(drv::TypeText(m).c_str(), kReadPv));
                                        return BuildFrame(frame, room, st->command, 0xFFFF);
                                    });
    if (r != drv::kFrameComplete) return r;
    const int32_t checked = CheckReply(port, reply.area, *reply.count);
    if (checked != PROTOCOL_OK) return checked;
    // The answer's command byte is not compared: the request's decides.
    StoreAnswer(port, st->command, reply.area, m->bufferAddress);
    return PROTOCOL_OK;
}

// Station and address play no part: the controller has one of each setting.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t, uint16_t value, const char* extra1, uint16_t,
                       const char*) {
    return WriteTransaction(port, extra1, value);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t, double value, const char* extra1, uint16_t,
                        const char*) {
    return WriteTransaction(port, extra1, value);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"station,", "command,", "start address,", "buf address,",
                                            "read Size(Heating Jacket Controller)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 12, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 12, 50));
}
