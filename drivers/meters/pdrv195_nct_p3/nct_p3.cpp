// NAM IL NCT-P3 current measurement unit: fixed 9-byte frames both ways (STX, station, group,
// sub-code, three data bytes, 8-bit sum of the bytes before it, ETX). Reads name a quantity or
// status by keyword, the start address picking the phase of the group-1 quantities; writes set
// limits and outputs (group 05h) or the unit's date and time from the panel clock (group 06h).
#include <cmath>

#include "common/checksum.h"
#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace {

struct PortState {
    uint32_t commandCode = 0;  // 0..19 reads, 20..27 writes
    uint8_t commandGroup = 0;
    uint8_t subCode = 0;
};

constexpr uint8_t kStx = 0x02, kEtx = 0x03;
constexpr int32_t kFrameLength = 9;

// Keywords compared over their own length, case ignored, first match in this order.
constexpr drv::Keyword kReadKeywords[] = {
    {"P_IT", 2},   {"P_I3", 3},   {"TEMP", 5},  {"HUMI", 6}, {"PIT_D", 11}, {"PIT_T", 12}, {"PI3_D", 13},
    {"PI3_T", 14}, {"IT_D", 7},   {"IT_T", 8},  {"I3_D", 9}, {"I3_T", 10},  {"STS", 15},   {"PORT", 16},
    {"FAN", 17},   {"HEAT", 18},  {"H_HEAT", 19}, {"IT", 0}, {"I3", 1},     {"SC", 4},
};
constexpr drv::KeywordTable kReadTable(kReadKeywords, drv::KeywordCase::IgnoreCase);
// The sub-code of each read code.
constexpr uint8_t kReadSubCode[20] = {0, 1, 2, 3, 4, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4};

enum WriteCode : int32_t { kPit = 20, kPi3, kFan, kHeat, kPort, kDate, kTime, kUnknownWrite };
constexpr drv::Keyword kWriteKeywords[] = {
    {"P_IT", kPit}, {"P_I3", kPi3}, {"FAN", kFan}, {"HEAT", kHeat}, {"PORT", kPort}, {"DATE", kDate}, {"TIME", kTime},
};
constexpr drv::KeywordTable kWriteTable(kWriteKeywords, drv::KeywordCase::IgnoreCase);
constexpr uint8_t kWriteSubCode[] = {0x00, 0x01, 0x04, 0x05, 0x06, 0x00, 0x01};

constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte(kStx),
                                    .end = drv::EndRule::Terminator(kEtx),
                                    .capacity = LOCAL_PORT_REPLY_BUFFER};

uint8_t CommandGroup(int32_t code) {
    if (code >= 7 && code <= 14) return 2;
    if (code >= 15 && code <= 19) return 3;
    return 1;
}

// Phase 1 or 2 of a group-1 read or a group-05h write.
uint8_t PhaseOffset(int32_t address) {
    switch (address & 0xFFFF) {
        case 1: return 0x10;
        case 2: return 0x20;
        default: return 0;
    }
}

int32_t BuildFrame(uint8_t* frame, int32_t station, uint8_t group, uint8_t sub, uint8_t d0, uint8_t d1, uint8_t d2) {
    return drv::FrameWriter(frame, LOCAL_PORT_REQUEST_FRAME)
        .RawByte(kStx).RawByte(static_cast<uint8_t>(station)).RawByte(group).RawByte(sub)
        .RawByte(d0).RawByte(d1).RawByte(d2).Sum8().RawByte(kEtx).Length();
}

// 1, drv::kDropFrame (another station, group or sub-code), or a refusal.
int32_t CheckReplyFrame(LOCAL_PORT_STRUCT* port, const uint8_t* f, int32_t n, bool write) {
    const uint8_t* request = port->requestFrame;
    if (n != kFrameLength) {
        SetProtocolErrorText(port, "Received Data Size too Short. Recv Size = %1d, Need Size >= 9", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (f[1] != request[1] || (f[2] & 0x7F) != (request[2] & 0x7F) || f[3] != request[3]) return drv::kDropFrame;
    const uint8_t bcc = ByteSum8(f, 7);
    if (bcc != f[7]) {
        SetProtocolErrorText(port, "Received BCC Data Error. Recv BCC = %02Xh, Need BCC = %02Xh", f[7], bcc);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (write && f[6] == 0x00) {
        SetProtocolErrorText(port, "Received Write Error Code. Received Error code = 00h");
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

void StoreReplyValues(LOCAL_PORT_STRUCT* port, uint8_t group, const uint8_t* f, int32_t a) {
    if (group == 2) {
        for (int i = 0; i < 3; ++i) PokeWordDwordFloatDoubleFromDouble(port, a + i, f[4 + i]);
        return;
    }
    PokeWordDwordFloatDoubleFromDouble(port, a, f[5] * 256.0 + f[6]);
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    st->commandCode = static_cast<uint32_t>(kWriteTable.Lookup(extra1 ? extra1 : "", kUnknownWrite));
    if (st->commandCode == kUnknownWrite) {
        SetProtocolErrorText(port,
                             "Please Input Write Command(Extra1). Command = P_IT, P_I3, FAN, HEAT, PORT, DATE, TIME.");
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t sub = kWriteSubCode[st->commandCode - kPit];
    int32_t length = 0;
    if (st->commandCode == kDate || st->commandCode == kTime) {
        const plat::LocalTime t = plat::GetLocalTime();
        length = st->commandCode == kDate
                     ? BuildFrame(port->requestFrame, station, 0x06, sub, static_cast<uint8_t>(t.year % 100),
                                  static_cast<uint8_t>(t.month), static_cast<uint8_t>(t.day))
                     : BuildFrame(port->requestFrame, station, 0x06, sub, static_cast<uint8_t>(t.hour),
                                  static_cast<uint8_t>(t.minute), static_cast<uint8_t>(t.second));
    } else {
        // The address picks the phase; cut to 16 bits, one above 65535 would pick another.
        if (address < 0 || address > 0xFFFF) {
            return drv::RefuseTooLong(port, "Write Address", address, 0xFFFF, PROTOCOL_BAD_ADDRESS);
        }
        // The value goes out as 16 bits, which NaN and the infinities have not.
        if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
        const uint16_t v = drv::WrapToU16(value);
        length = BuildFrame(port->requestFrame, station, 0x05, static_cast<uint8_t>(sub + PhaseOffset(address)), 0x00,
                            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF));
    }
    // Frames of another station or command are forgotten; the wait goes on against the write
    // time-out started with the send.
    const int32_t r = drv::ExchangeUntil(port, port->requestFrame, length, kReplyRule, drv::PortReply(port),
                                         {.clearInputFirst = true, .minLength = kFrameLength},
                                         drv::AfterDroppedFrame::KeepDeadline,
                                         [&](const uint8_t* f, int32_t n) { return CheckReplyFrame(port, f, n, true); });
    return r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "NAM IL NCT-P3 Current Measurement"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method || !st) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    // The request goes out and collection starts in the same call.
    if (!port->readPending) {
        st->commandCode = static_cast<uint32_t>(kReadTable.Lookup(drv::TypeText(method).c_str(), 0));
        st->commandGroup = CommandGroup(static_cast<int32_t>(st->commandCode));
        st->subCode = kReadSubCode[st->commandCode];
        if (st->commandGroup == 1) st->subCode = static_cast<uint8_t>(st->subCode + PhaseOffset(method->startAddress));
        const int32_t length = BuildFrame(port->requestFrame, method->station, st->commandGroup, st->subCode, 0, 0, 0);
        drv::StartRead(port, port->requestFrame, length, reply, kFrameLength, true);
    }
    // A frame of another station or command is forgotten and the response timer starts again.
    const int32_t r = drv::CollectReplyUntil(port, kReplyRule, reply, kFrameLength, drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t* f, int32_t n) { return CheckReplyFrame(port, f, n, false); });
    if (r != PROTOCOL_OK) return r;
    StoreReplyValues(port, st->commandGroup, reinterpret_cast<const uint8_t*>(port->replyBuffer), method->bufferAddress);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    return WriteTransaction(port, station, address, static_cast<double>(value), extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    return WriteTransaction(port, station, address, value, extra1);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "Phase,", "buf address,",
                                            "read Size(NAM IL NCT-P3 Current Measurement)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}
