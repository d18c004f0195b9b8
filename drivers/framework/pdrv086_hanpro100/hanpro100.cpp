// HANPRO-100 master unit: relays requests to its slave stations and answers with one value byte.
// The reference driver: a typed per-port state, a non-blocking read, a write that waits for its
// echo inside the call (station 0 only), checks in a fixed order with a text for the host.
//
// Frames (XOR = exclusive or of every byte after the start byte up to the XOR byte):
//   read, first number 0 or missing          E0 11 00 00 XOR E1
//   read, first number f, no second          E0 01 00 st 00 00 fH fL XOR E1
//   read, first number f, second number s    E0 01 00 st fH fL sH sL XOR E1
//   write, no second number                  E0 12 00 st vH vL XOR E1
//   write, second number present             E0 02 00 st fH fL sH sL vL XOR E1
//   reply                                    F0 ... F1 (F0 15 15 ... F1: master-slave link failed)
#include "drivers/framework/driver.h"

namespace {

// The per-port state: the receive area (replies may be longer than the port's own 1024 bytes).
struct PortState {
    drv::ReplyBuffer<2048> reply;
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

constexpr uint8_t kStart = 0xE0, kEnd = 0xE1, kLinkFail = 0x15;

// A reply runs from F0 to F1; bytes before F0 are not skipped, so such a reply ends in the
// time-out or the receive limit.
constexpr drv::FrameRule kReplyRule{.end = drv::EndRule::StartAndEnd(0xF0, 0xF1), .capacity = 2048};

int32_t Finish(drv::FrameWriter& f) { return f.Xor8(1).RawByte(kEnd).Length(); }

int32_t BuildReadRequest(uint8_t* frame, int32_t room, int32_t station, const CommandPair& c) {
    drv::FrameWriter f(frame, room);
    if (c.first == 0) return Finish(f.RawByte(kStart).RawByte(0x11).RawByte(0).RawByte(0));
    f.RawByte(kStart).RawByte(0x01).RawByte(0).RawByte(static_cast<uint8_t>(station));
    f.Word(static_cast<uint16_t>(c.second == 0 ? 0 : c.first));
    f.Word(static_cast<uint16_t>(c.second == 0 ? c.first : c.second));
    return Finish(f);
}

int32_t BuildWriteRequest(uint8_t* frame, int32_t station, const CommandPair& c, double value) {
    drv::FrameWriter f(frame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kStart).RawByte(c.pair ? 0x02 : 0x12).RawByte(0).RawByte(static_cast<uint8_t>(station));
    if (!c.pair) return Finish(f.Word(drv::WrapToU16(value)));
    f.Word(static_cast<uint16_t>(c.first)).Word(static_cast<uint16_t>(c.second));
    return Finish(f.RawByte(static_cast<uint8_t>(drv::WrapToU32(value))));
}

bool LinkFailed(const drv::ReplyBuffer<2048>& r) {
    return r.count >= 3 && r.bytes[1] == kLinkFail && r.bytes[2] == kLinkFail;
}

int32_t RefuseLinkFailure(LOCAL_PORT_STRUCT* port) {
    SetProtocolErrorText(port, "Master <-> Slave Communication Fail");
    return PROTOCOL_REPLY_REJECTED;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1,
                         double value) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    CommandPair c = ParseCommandPair(extra1);

    // The cell that confirms a station-0 write is the address's hexadecimal digits read as a
    // decimal 16-bit number; an address with a letter in it, or one past 65535, names no cell,
    // so such a write is refused rather than confirmed into another cell.
    int32_t cell = 0;
    if (station == 0 && (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), cell) || cell > 0xFFFF)) {
        SetProtocolErrorText(port, "Write address %04Xh is not a decimal cell number", static_cast<unsigned>(address));
        return PROTOCOL_BAD_ADDRESS;
    }

    int32_t length = BuildWriteRequest(port->requestFrame, station, c, value);
    if (station != 0) {  // slaves send no echo
        drv::SendFrame(port, port->requestFrame, length);
        return PROTOCOL_OK;
    }
    drv::FrameRule rule = kReplyRule;
    if (c.pair) rule.end = drv::EndRule::Fixed();  // the first byte received completes the write
    int32_t r = drv::Exchange(port, port->requestFrame, length, rule, st->reply.State());
    if (r != drv::kFrameComplete || c.pair) return r == drv::kFrameComplete ? PROTOCOL_OK : r;

    if (LinkFailed(st->reply)) return RefuseLinkFailure(port);
    // Station in bytes 2-3 and value in bytes 4-5; a shorter echo cannot carry them.
    const uint8_t* echo = st->reply.bytes;
    bool confirmed = st->reply.count >= 6 && drv::GetBigEndianWord(echo + 2) == static_cast<uint16_t>(station) &&
                     drv::GetBigEndianWord(echo + 4) == drv::WrapToU16(value);
    if (!confirmed) {
        SetProtocolErrorText(port, "ID Change Fail");
        return PROTOCOL_REPLY_REJECTED;
    }
    PokeWordDwordFloatFromDouble(port, cell, 1.0);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "HANPRO-100"); }

// The driver has no options; a given option text is not read.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method || !st) return PROTOCOL_BAD_COMMAND;
    CommandPair c = ParseCommandPair(drv::TypeText(method).c_str());

    int32_t r = drv::ReadStep(port, kReplyRule, st->reply.State(), {.frame = port->requestFrame},
                              [&](uint8_t* frame, int32_t room) {
                                  return BuildReadRequest(frame, room, method->station, c);
                              });
    if (r != drv::kFrameComplete) return r;

    if (LinkFailed(st->reply)) return RefuseLinkFailure(port);
    // The value is byte 3 of a one-number reply and byte 8 of a two-number reply; a frame too
    // short to hold it is rejected rather than read past its end.
    int32_t at = c.pair ? 8 : 3;
    if (st->reply.count <= at) {
        SetProtocolErrorText(port, "Received Data Size Too Small. Recv Data Size = %d", st->reply.count);
        return PROTOCOL_REPLY_REJECTED;
    }
    PokeWordDwordFloatFromDouble(port, method->bufferAddress, st->reply.bytes[at]);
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
    static const char* const kCaptions[] = {"Station,", "Command,", "Start address,", "Buf address,",
                                            "Read Size(HANPRO-100)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}
