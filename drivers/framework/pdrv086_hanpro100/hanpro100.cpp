// HANPRO-100 master unit: relays requests to its slave stations and answers with one value byte.
// The reference driver: a per-port receive area, a non-blocking read, a write that waits for its
// echo inside the call (station 0 only), checks in a fixed order with a text for the host.
//
// Frames (XOR = exclusive or of every byte after the start byte up to the XOR byte):
//   read, first number 0 or missing          E0 11 00 00 XOR E1
//   read, first number f, no second          E0 01 00 st 00 00 fH fL XOR E1
//   read, first number f, second number s    E0 01 00 st fH fL sH sL XOR E1
//   write, no second number                  E0 12 00 st vH vL XOR E1
//   write, second number present             E0 02 00 st fH fL sH sL vL XOR E1
//   reply                                    F0 ... F1 (F0 15 15 ... F1: master-slave link failed)
#include <cstring>

#include "drivers/framework/driver.h"

namespace {

constexpr int32_t kReceiveAreaSize = 2048;

// The per-port receive area; the count lives in the port record's work area.
struct DriverState {
    uint8_t receive[kReceiveAreaSize];
};

struct CommandPair {
    int16_t first = 0;
    int16_t second = 0;
    bool pair = false;
};

// "5" or "5-12". A text with more after the second number is taken as one number.
CommandPair ParseCommandPair(const char* text) {
    CommandPair c;
    CommaBlockString tokens;
    tokens.Set(text ? text : "");
    tokens.SetSeparator('-');
    tokens.GetShort(c.first);
    if (tokens.IsEnd()) return c;
    tokens.GetShort(c.second);
    c.pair = tokens.IsEnd();
    return c;
}

const uint8_t kStart = 0xE0, kEnd = 0xE1, kReplyStart = 0xF0, kReplyEnd = 0xF1, kLinkFail = 0x15;

int32_t FinishFrame(uint8_t* frame, int32_t length) {
    frame[length] = BccXorSkipFirst(frame, length);
    frame[length + 1] = kEnd;
    return length + 2;
}

void PutWord(uint8_t* p, int16_t v) { drv::PutBigEndianWord(p, static_cast<uint16_t>(v)); }

int32_t BuildReadRequest(uint8_t* f, int32_t station, const CommandPair& c) {
    f[0] = kStart;
    if (c.first == 0) {
        f[1] = 0x11;
        f[2] = 0x00;
        f[3] = 0x00;
        return FinishFrame(f, 4);
    }
    f[1] = 0x01;
    f[2] = 0x00;
    f[3] = static_cast<uint8_t>(station);
    if (c.second == 0) {
        PutWord(f + 4, 0);
        PutWord(f + 6, c.first);
    } else {
        PutWord(f + 4, c.first);
        PutWord(f + 6, c.second);
    }
    return FinishFrame(f, 8);
}

int32_t BuildWriteRequest(uint8_t* f, int32_t station, const CommandPair& c, double value) {
    f[0] = kStart;
    f[2] = 0x00;
    f[3] = static_cast<uint8_t>(station);
    if (!c.pair) {
        f[1] = 0x12;
        drv::PutBigEndianWord(f + 4, drv::TruncToU16(value));
        return FinishFrame(f, 6);
    }
    f[1] = 0x02;
    PutWord(f + 4, c.first);
    PutWord(f + 6, c.second);
    f[8] = static_cast<uint8_t>(drv::TruncToU32(value));
    return FinishFrame(f, 9);
}

drv::ReplyState Reply(LOCAL_PORT_STRUCT* port) {
    auto* state = DriverStateOf<DriverState>(port);
    return drv::ReplyState{state->receive, &port->receivedCount, &port->replyLength, nullptr};
}

// A reply runs from F0 to F1; bytes before F0 are not skipped, so such a reply ends in the
// time-out or the receive limit.
drv::FrameRule ReplyRule() {
    drv::FrameRule rule;
    rule.end = drv::EndRule::StartAndEnd(kReplyStart, kReplyEnd);
    rule.capacity = kReceiveAreaSize;
    return rule;
}

bool LinkFailed(const uint8_t* r, int32_t count) {
    return count >= 3 && r[1] == kLinkFail && r[2] == kLinkFail;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address,
                         const char* extra1, double value) {
    CommandPair c = ParseCommandPair(extra1);

    // The cell that confirms a station-0 write is the address's hexadecimal digits read as a
    // decimal 16-bit number; an address with a letter in it, or one past 65535, names no cell,
    // so such a write is refused rather than confirmed into another cell.
    int32_t cell = 0;
    if (station == 0 && (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), cell) || cell > 0xFFFF)) {
        SetProtocolErrorText(port, "Write address %04Xh is not a decimal cell number",
                             static_cast<unsigned>(address));
        return PROTOCOL_BAD_ADDRESS;
    }

    uint8_t* frame = port->requestFrame;
    int32_t length = BuildWriteRequest(frame, station, c, value);
    drv::SendFrame(port, frame, length);
    if (station != 0) return PROTOCOL_OK;  // slaves send no echo

    drv::ReplyState reply = Reply(port);
    drv::ResetReply(reply, 1);
    drv::FrameRule rule = ReplyRule();
    if (c.pair) rule.end = drv::EndRule::Fixed();  // the first byte received completes the write
    int32_t r = drv::AwaitReplyBlocking(port, rule, reply, port->writeTimeoutSec);
    if (r != drv::kFrameComplete) return r;
    if (c.pair) {
        CallDisplayRecvCodeNextLine(port->portNumber);
        return PROTOCOL_OK;
    }

    const uint8_t* echo = reply.area;
    int32_t count = *reply.count;
    if (LinkFailed(echo, count)) {
        SetProtocolErrorText(port, "Master <-> Slave Communication Fail");
        CallDisplayRecvCodeNextLine(port->portNumber);
        return PROTOCOL_REPLY_REJECTED;
    }
    uint16_t written = drv::TruncToU16(value);
    // Station in bytes 2-3 and value in bytes 4-5; a shorter echo cannot carry them.
    bool confirmed = count >= 6 && drv::GetBigEndianWord(echo + 2) == static_cast<uint16_t>(station) &&
                     drv::GetBigEndianWord(echo + 4) == written;
    if (!confirmed) {
        SetProtocolErrorText(port, "ID Change Fail");
        return PROTOCOL_REPLY_REJECTED;
    }
    PokeWordDwordFloatFromDouble(port, cell, 1.0);
    CallDisplayRecvCodeNextLine(port->portNumber);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "HANPRO-100"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    if (!AllocDriverState(port, sizeof(DriverState))) return 0;
    // The driver has no options; a given option text is loaded and not read.
    if (port->optionText[0] != '\0') {
        char option[LOCAL_PORT_OPTION_TEXT + 1] = {};
        std::memcpy(option, port->optionText, LOCAL_PORT_OPTION_TEXT);
        CommaBlockString ignored(option);
    }
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method || !port->driverState) return PROTOCOL_BAD_COMMAND;

    char typeText[sizeof method->typeText + 1] = {};
    std::memcpy(typeText, method->typeText, sizeof method->typeText);
    CommandPair c = ParseCommandPair(typeText);
    drv::ReplyState reply = Reply(port);

    if (!port->readPending) {
        int32_t length = BuildReadRequest(port->requestFrame, method->station, c);
        return drv::StartRead(port, port->requestFrame, length, reply, 1);
    }

    int32_t r = drv::CollectReply(port, ReplyRule(), reply);
    if (r != drv::kFrameComplete) return r;

    const uint8_t* frame = reply.area;
    int32_t count = *reply.count;
    if (LinkFailed(frame, count)) {
        SetProtocolErrorText(port, "Master <-> Slave Communication Fail");
        return PROTOCOL_REPLY_REJECTED;
    }
    // The value is byte 3 of a one-number reply and byte 8 of a two-number reply; a frame too
    // short to hold it is rejected rather than read past its end.
    int32_t at = c.pair ? 8 : 3;
    if (count <= at) {
        SetProtocolErrorText(port, "Received Data Size Too Small. Recv Data Size = %d", count);
        return PROTOCOL_REPLY_REJECTED;
    }
    PokeWordDwordFloatFromDouble(port, method->bufferAddress, frame[at]);
    CallDisplayRecvCodeNextLine(port->portNumber);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value,
                       const char* extra1, uint16_t, const char*) {
    return WriteTransaction(port, station, address, extra1, static_cast<double>(value));
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                        const char* extra1, uint16_t, const char*) {
    return WriteTransaction(port, station, address, extra1, value);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "Start address,",
                                            "Buf address,", "Read Size(HANPRO-100)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}
