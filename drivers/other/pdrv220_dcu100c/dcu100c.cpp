// DCU-100C units, up to 16 addresses on one line, on the Sin Young unit family's frames
// (drivers/cards/common/unit_link.h). A read asks one unit for its data (A9h) and stores the
// values of the answer, which carries its own value-type markers, from the read method's buffer
// address on; a write clears the unit (A4h, command text CLEAR) or switches one output (A5h), and
// waits for the unit's acknowledgement (ADh with the data byte 06h).
//
// Value markers in the answer's data: A0h two characters of 6 bits (12 bits), A1h one character
// (a nibble), A2h four characters (16 bits as hexadecimal nibbles), each character counted from
// 30h.
#include <cstring>
#include <strings.h>

#include "drivers/cards/common/card_columns.h"
#include "drivers/cards/common/card_write.h"
#include "drivers/cards/common/unit_link.h"
#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kRead = 0xA9, kClear = 0xA4, kOutput = 0xA5, kAnswerAck = 0xAD, kAck = 0x06;
constexpr uint8_t kTwelveBits = 0xA0, kNibble = 0xA1, kSixteenBits = 0xA2, kNoType = 0xFF;
constexpr int32_t kMinAnswer = 6;
constexpr int32_t kHighestOutput = 0xFF - '0';  // the output character '0' + n stays one byte

// The driver keeps nothing between calls but the receive state in the port's work area; the
// block marks an initialised port.
struct PortState {};

uint8_t AddressCharacter(int32_t station) { return static_cast<uint8_t>('0' + station % 16); }

int32_t CheckReply(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t count, int32_t s, uint8_t op) {
    if (int32_t r = cards::CheckUnitAnswerSize(port, count, kMinAnswer); r != PROTOCOL_OK) return r;
    if (rx[1] != op) {
        SetProtocolErrorText(port, "Received OP Code Data Error. Need OP Code = %02Xh, Received OP Code = %02Xh", op,
                             rx[1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (rx[2] != AddressCharacter(s)) {
        SetProtocolErrorText(port, "Received DCU Address Error. Need Address = %02d, Received Address = %02d", s % 16,
                             rx[2] - 0x30);
        return PROTOCOL_DRIVER_ERROR;
    }
    return cards::CheckUnitAnswerBcc(port, rx, count);
}

uint8_t ValueType(uint8_t b) { return b == kTwelveBits || b == kNibble || b == kSixteenBits ? b : kNoType; }

int32_t Characters(uint8_t type) { return type == kTwelveBits ? 2 : (type == kNibble ? 1 : 4); }

uint32_t DecodeValue(const uint8_t* p, uint8_t type) {
    auto c = [p](int i) { return static_cast<uint32_t>(static_cast<uint8_t>(p[i] - 0x30)); };
    switch (type) {
        case kTwelveBits: return (c(0) & 0x3F) * 64 + (c(1) & 0x3F);
        case kNibble: return c(0) & 0x0F;
        default: return (c(0) & 0x0F) << 12 | (c(1) & 0x0F) << 8 | (c(2) & 0x0F) << 4 | (c(3) & 0x0F);
    }
}

// The data run from byte 3 to the byte before the BCC; byte 3 must be a marker. A value whose
// characters the data do not hold in full (a cut answer) is not stored: the BCC and the EOT are
// not value characters.
int32_t DecodeValues(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t count, const SCAN_METHOD_STRUCT* m) {
    const int32_t end = count - 2;
    uint8_t type = ValueType(rx[3]);
    if (type == kNoType) return PROTOCOL_OK;
    int32_t cell = m->bufferAddress;
    for (int32_t i = 4; i < end;) {
        if (ValueType(rx[i]) != kNoType) {
            type = rx[i++];
            continue;
        }
        const int32_t n = Characters(type);
        if (i + n > end) break;
        PokeWordDwordFloatFromDouble(port, cell++, DecodeValue(rx + i, type));
        i += n;
    }
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "DCU-100C"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

// Every read asks the unit again: the request on the first call, the answer on the following.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!DriverStateOf<PortState>(port) || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
        cards::OpenUnitRequest(f, kRead, AddressCharacter(m->station));
        cards::CloseUnitRequest(f);
        return drv::StartRead(port, port->requestFrame, f.Length(), reply, kMinAnswer, true);
    }
    const int32_t r = drv::CollectReply(port, cards::UnitAnswerRule(false), reply);
    if (r != drv::kFrameComplete) return r;
    if (int32_t c = CheckReply(port, reply.area, *reply.count, m->station & 0xFF, kRead); c != PROTOCOL_OK) return c;
    return DecodeValues(port, reply.area, *reply.count, m);
}

// CLEAR clears the unit; any other text switches output n on for a value other than 0: the low 8
// bits of the whole address as the operator typed it (10005 is output 21). extra2 is not used.
int32_t cards::WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1, double value,
                         uint16_t) {
    if (!DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    const bool clear = strncasecmp(extra1, "CLEAR", 5) == 0;
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    cards::OpenUnitRequest(f, clear ? kClear : kOutput, AddressCharacter(station));
    if (!clear) {
        // The output goes as the one character '0' + n: an n past 207 would wrap round to a
        // control byte (03h would end the frame).
        int32_t typed = 0;
        if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), typed)) {
            return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
        }
        const int32_t n = typed & 0xFF;
        if (n > kHighestOutput) return drv::RefuseTooLong(port, "Output number", n, kHighestOutput);
        f.RawByte('0').RawByte(static_cast<uint8_t>('0' + n)).RawByte(drv::WrapToU16(value) != 0 ? '1' : '0');
    }
    cards::CloseUnitRequest(f);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, port->requestFrame, f.Length(), cards::UnitAnswerRule(true), reply,
                                    {.clearInputFirst = true, .minLength = kMinAnswer});
    if (r != drv::kFrameComplete) return r;
    const uint8_t* rx = reply.area;
    if (int32_t c = CheckReply(port, rx, *reply.count, station & 0xFF, kAnswerAck); c != PROTOCOL_OK) return c;
    if (rx[3] != kAck) {
        SetProtocolErrorText(port, "ACK Data Error. Need Code = 06h, Received Code = %02Xh", rx[3]);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    cards::DrawCardCaptions(dc, x, y, {"DCU No,", "Command,", "start address,", "buf address,", "read size(DCU-100C)"});
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    cards::DrawCardRow(dc, x, y, method, 50);
}
