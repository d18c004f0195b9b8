// Hex Power System solar inverters: 16-bit registers over an ASCII protocol.
//
//   read request   ENQ st(2) 'R' addr(4) count(2) sum(4) EOT             15 bytes
//   write request  ENQ st(2) 'W' addr(4) "01" value(4) sum(4) EOT         19 bytes
//   read reply     ACK st(2) 'R' addr(4) value(4) x count sum(4) EOT      13 + 4 x count bytes
//   write reply    ACK st(2) 'W' addr(4) xx sum(4) EOT                    15 bytes
//
// Fields are hexadecimal digits, sent in lower case and read in either case; the address field
// carries twice the register number; the sum is the 16-bit sum of the bytes after the first up to
// the sum field. Every rejected reply ends in 2006. A NAK, like any first byte but ACK, is passed
// over as noise, so a refusing inverter shows as a time-out.
#include <cmath>
#include <cstdio>

#include "drivers/energy/common/method_rows.h"
#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kEnq = 0x05, kAck = 0x06, kEot = 0x04;
// Replies longer than 4 x 60 + 13 bytes cannot be told apart by the device's size rule, which
// counts in 8 bits; larger read methods are refused before anything is sent.
constexpr int32_t kMaxReadCount = 60;
// Twice the register number must fit the four-digit address field.
constexpr int32_t kMaxRegister = 0x7FFF;
// The station field's two digits: station 300 would go out as 2c and reach inverter 44.
constexpr int32_t kMaxStation = 0xFF;

struct PortState {
    uint16_t readBackWord = 0;
};

constexpr drv::FrameRule kReadRule{.start = drv::StartFilter::Byte(kAck), .end = drv::EndRule::Terminator(kEot)};
// The waits of a write test the receive limit before the time-out.
constexpr drv::FrameRule kWriteRule{
    .start = drv::StartFilter::Byte(kAck), .end = drv::EndRule::Terminator(kEot), .limitBeforeTimeout = true};

uint16_t ByteSum16Range(const uint8_t* p, int32_t first, int32_t end) {
    return end > first ? ByteSum16(p + first, end - first) : 0;
}

// Digits of either case; any other character adds 0 but keeps its place.
uint16_t HexDigitsToWord(const uint8_t* text, int count) {
    uint16_t v = 0;
    for (int i = 0; i < count; ++i) {
        const int d = drv::HexDigitAnyCase(static_cast<char>(text[i]));
        v = static_cast<uint16_t>((v << 4) + (d < 0 ? 0 : d));
    }
    return v;
}

// The inverter's fields in lower-case digits; a value the width cannot carry fails the frame.
drv::FrameWriter& LowerHex(drv::FrameWriter& f, uint32_t value, int width) {
    if (width < 8 && value >> (4 * width) != 0) return f.Fail();
    char text[12];
    std::snprintf(text, sizeof text, "%0*x", width, value);
    return f.Text(text);
}

int32_t Finish(drv::FrameWriter& f) {
    LowerHex(f, ByteSum16Range(f.Data(), 1, f.Length()), 4).RawByte(kEot);
    return f.Length();
}

bool BuildReadRequest(drv::FrameWriter& f, uint8_t station, int32_t reg, int32_t count) {
    f.RawByte(kEnq);
    LowerHex(f, station, 2).RawByte('R');
    LowerHex(LowerHex(f, static_cast<uint32_t>(reg) * 2, 4), static_cast<uint32_t>(count), 2);
    Finish(f);
    return f.Ok();
}

bool BuildWriteRequest(drv::FrameWriter& f, uint8_t station, int32_t reg, uint16_t value) {
    f.RawByte(kEnq);
    LowerHex(f, station, 2).RawByte('W');
    LowerHex(f, static_cast<uint32_t>(reg) * 2, 4).Text("01");
    LowerHex(f, value, 4);
    Finish(f);
    return f.Ok();
}

// A register or a read size the frame cannot carry is refused unsent.
int32_t RefuseRequest(LOCAL_PORT_STRUCT* port, int32_t reg, int32_t count) {
    if (count > kMaxReadCount) return drv::RefuseTooLong(port, "Read Size", count, kMaxReadCount);
    return drv::RefuseTooLong(port, "Register Address", reg, kMaxRegister);
}

int32_t CheckReplyFrame(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n, uint8_t station, int32_t reg,
                        int32_t count, bool read) {
    const int32_t need = (read ? 4 * count + 13 : 15) & 0xFF;
    if (n != need || n < 7) {
        SetProtocolErrorText(port, "Received Data Size Error. Read Size = %02d, Need Size = %02d", n, need);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t readStation = static_cast<uint8_t>(HexDigitsToWord(a + 1, 2));
    if (readStation != station) {
        SetProtocolErrorText(port, "Received Station No Error. Read Station = %02Xh, Need Station = %02Xh", readStation,
                             station);
        return PROTOCOL_DRIVER_ERROR;
    }
    const char letter = read ? 'R' : 'W';
    if (a[3] != letter) {
        SetProtocolErrorText(port, "Received Command Data Error. Read Command = %c, Need Command = %02d", a[3], letter);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint16_t address = HexDigitsToWord(a + 4, 4);
    if (address != reg * 2) {
        SetProtocolErrorText(port, "Received Address Error. Read Address = %04Xh, Need Address = %04Xh", address, reg * 2);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint16_t sum = HexDigitsToWord(a + n - 5, 4);
    const uint16_t need16 = ByteSum16Range(a, 1, n - 5);
    if (sum != need16) {
        SetProtocolErrorText(port, "Received Check Sum Error. Read Sum = %04X, Need Sum = %04X", sum, need16);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// The register read before a bit write, waited for within the call under the write time-out.
int32_t ReadWordForBit(LOCAL_PORT_STRUCT* port, PortState& st, uint8_t station, int32_t reg) {
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    if (!BuildReadRequest(f, station, reg, 1)) return RefuseRequest(port, reg, 1);
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::Exchange(port, f.Data(), f.Length(), kWriteRule, reply, {.clearInputFirst = true, .minLength = 2});
    if (r != drv::kFrameComplete) return r;
    r = CheckReplyFrame(port, reply.area, *reply.count, station, reg, 1, true);
    if (r != PROTOCOL_OK) return r;
    st.readBackWord = HexDigitsToWord(reply.area + 8, 4);
    return PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t reg, double value, int32_t bit, bool bitWrite) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (station < 0 || station > kMaxStation) return drv::RefuseStationNumber(port, station, kMaxStation);
    const auto stationByte = static_cast<uint8_t>(station);
    if (reg > kMaxRegister) return RefuseRequest(port, reg, 1);
    // The register takes the value's low 16 bits, which NaN and the infinities have not.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    uint16_t word = drv::WrapToU16(value);
    if (bitWrite) {
        int32_t r = ReadWordForBit(port, *st, stationByte, reg);
        if (r != PROTOCOL_OK) return r;
        const auto mask = static_cast<uint16_t>(1u << (bit % 16));
        word = word != 0 ? static_cast<uint16_t>(st->readBackWord | mask) : static_cast<uint16_t>(st->readBackWord & ~mask);
    }
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    if (!BuildWriteRequest(f, stationByte, reg, word)) return RefuseRequest(port, reg, 1);
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::Exchange(port, f.Data(), f.Length(), kWriteRule, reply, {.clearInputFirst = true, .minLength = 2});
    if (r != drv::kFrameComplete) return r;
    return CheckReplyFrame(port, reply.area, *reply.count, stationByte, reg, 1, false);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Solar Inverter"); }

// The driver takes no option text.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method || !DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    if (method->station > kMaxStation) return drv::RefuseStationNumber(port, method->station, kMaxStation);
    const auto station = static_cast<uint8_t>(method->station);
    const int32_t reg = static_cast<uint16_t>(method->startAddress);
    const int32_t count = method->readSize;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
        if (count < 0 || count > kMaxReadCount || !BuildReadRequest(f, station, reg, count)) {
            return RefuseRequest(port, reg, count);
        }
        return drv::StartRead(port, f.Data(), f.Length(), reply, 2, true);
    }
    int32_t r = drv::CollectReply(port, kReadRule, reply);
    if (r != drv::kFrameComplete) return r;
    r = CheckReplyFrame(port, reply.area, *reply.count, station, reg, count, true);
    if (r != PROTOCOL_OK) return r;
    for (int32_t i = 0; i < count; ++i) {
        PokeWordDwordFloatFromWord(port, method->bufferAddress + i, HexDigitsToWord(reply.area + 8 + 4 * i, 4));
    }
    return PROTOCOL_OK;
}

// The tag's hexadecimal digits name the register in decimal (0010h is register 10). A tag whose
// digits hold A-F names no register and is refused unsent.
int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char*, uint16_t,
                        const char*) {
    int32_t reg = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), reg)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return WriteTransaction(port, station, reg, value, 0, false);
}

// The last hexadecimal digit is the bit, the digits before it the register in decimal (0123h:
// register 12, bit 3).
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char*, uint16_t,
                       const char*) {
    int32_t reg = 0, bit = 0;
    if (!drv::SplitBitAddress(static_cast<uint32_t>(address), reg, bit)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return WriteTransaction(port, station, reg, static_cast<double>(value), bit, true);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    energy::DrawMethodCaptions(dc, x, y, "read size(Solar Inverter (Hex Power System))");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    energy::DrawMethodCells(dc, x, y, method);
}
