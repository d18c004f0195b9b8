// KILO power meter: Modbus RTU framing (CRC-16/MODBUS, low byte first) with decimal values. The
// meter sends BCD digits, some formats with a decimal exponent or a four-digit fraction, and
// takes written values as four BCD digits.
//
// A read method gives the function code in its type text (decimal) and the value format in its
// sixth field:
//   1        one byte per value, two digits
//   2        two bytes, four digits
//   6        six bytes: eight integer digits (bit 7 of the first byte left out), four fraction digits
//   other    four bytes: four mantissa digits (bit 7 left out), a signed 16-bit power of ten
// Functions 07h (status byte) and 11h (two bytes and a word) have fixed short forms.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "drivers/framework/driver.h"
#include "drivers/modbus/common/modbus_crc.h"
#include "drivers/modbus/common/modbus_frames.h"
#include "platform/clock.h"

namespace {

struct PortState {
    uint8_t functionCode = 0;
};

const drv::FrameRule kReplyRule = mb::ReplyRule(mb::Framing::Rtu, mb::ReplyEnd::Fixed);

struct Shape {
    int32_t registers;     // the count sent
    int32_t bytesPerValue;
};

Shape ShapeOf(uint32_t format, int32_t n) {
    switch (format) {
        case 1: return {n, 1};
        case 2: return {n, 2};
        case 6: return {3 * n, 6};
        default: return {2 * n, 4};
    }
}

// The bytes' hexadecimal digits read as one decimal number; a digit above 9 ends it there.
int64_t BcdDigits(const uint8_t* p, int n, bool maskFirst) {
    char text[16];
    for (int i = 0; i < n; ++i) std::snprintf(text + 2 * i, 3, "%02X", (i == 0 && maskFirst) ? p[i] & 0x7F : p[i]);
    return std::strtoll(text, nullptr, 10);
}

double DecodeValue(uint32_t format, const uint8_t* p) {
    switch (format) {
        case 1: return static_cast<double>(BcdDigits(p, 1, false));
        case 2: return static_cast<double>(BcdDigits(p, 2, false));
        case 6: return static_cast<double>(BcdDigits(p, 4, true)) + static_cast<double>(BcdDigits(p + 4, 2, false)) / 10000.0;
        default: break;
    }
    double v = static_cast<double>(BcdDigits(p, 2, true));
    const int16_t e = static_cast<int16_t>(drv::GetBigEndianWord(p + 2));
    if (e < -15 || e > 15) return v;
    for (int i = 0; i < e; ++i) v *= 10.0;
    for (int i = 0; i > e; --i) v /= 10.0;
    return v;
}

void ReportKiloException(LOCAL_PORT_STRUCT* port, uint8_t code) {
    switch (code) {
        case 0x01: SetProtocolErrorText(port, "KILO return Error Code(%02Xh) - Illegal function", code); break;
        case 0x02: SetProtocolErrorText(port, "KILO return Error Code(%02Xh) - Illegal data address", code); break;
        case 0x03: SetProtocolErrorText(port, "KILO return Error Code(%02Xh) - Illegal Read Size", code); break;
        default: SetProtocolErrorText(port, "KILO return Error Code(%02Xh) - New Error 책자 Exception", code); break;
    }
}

bool ShortForm(uint8_t function) { return function == 0x07 || function == 0x11; }

// The request and its reply's length; a register, count or reply length the frame or the
// receive area cannot carry is refused unsent.
int32_t BuildRead(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, uint8_t function, uint8_t* frame,
                  int32_t room, int32_t& expected) {
    drv::FrameWriter f(frame, room);
    f.RawByte(static_cast<uint8_t>(m->station)).RawByte(function);
    if (function == 0x07) expected = 5;
    else if (function == 0x11) expected = 9;
    else {
        const Shape s = ShapeOf(m->extraParam[0], m->readSize);
        const int64_t reply = static_cast<int64_t>(m->readSize) * s.bytesPerValue + 5;
        if (reply > LOCAL_PORT_REPLY_BUFFER) return -drv::RefuseTooLong(port, "Reply Size", reply, LOCAL_PORT_REPLY_BUFFER);
        const int32_t reg = m->startAddress > 0 ? m->startAddress - 1 : 0;
        if (reg > 0xFFFF) return -drv::RefuseTooLong(port, "Start Address", m->startAddress, 0x10000);
        f.Word(static_cast<uint32_t>(reg)).Word(static_cast<uint32_t>(s.registers));
        expected = static_cast<int32_t>(reply);
    }
    return f.CrcModbus().LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

void StoreReply(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, uint8_t function, const uint8_t* a) {
    const int32_t b = m->bufferAddress;
    if (function == 0x07) {
        PokeValueFromInt64(port, m, b, a[2]);
        return;
    }
    if (function == 0x11) {
        PokeValueFromInt64(port, m, b, a[3]);
        PokeValueFromInt64(port, m, b + 1, a[4]);
        PokeValueFromInt64(port, m, b + 2, drv::GetBigEndianWord(a + 5));
        return;
    }
    const uint32_t format = m->extraParam[0];
    const int32_t size = ShapeOf(format, 1).bytesPerValue;
    for (int32_t i = 0; i < m->readSize; ++i) PokeValueFromDouble(port, m, b + i, DecodeValue(format, a + 3 + i * size));
}

// The register of a write address: its hexadecimal digits read as the decimal number typed,
// less one (address 12 writes register 11); an address with a digit A-F names none.
int32_t WriteRegister(LOCAL_PORT_STRUCT* port, int32_t address, int32_t& reg) {
    int32_t typed = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), typed)) return drv::RefuseNotDecimalAddress(port, address);
    reg = typed > 0 ? typed - 1 : 0;
    if (reg > 0xFFFF) return drv::RefuseTooLong(port, "Write Address", typed, 0x10000);
    return PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, uint8_t function, int32_t reg, uint8_t hi,
                         uint8_t lo) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(static_cast<uint8_t>(station)).RawByte(function).Word(static_cast<uint32_t>(reg)).RawByte(hi).RawByte(lo);
    const int32_t length = f.CrcModbus().LengthOr(PROTOCOL_SIZE_TOO_BIG);
    if (length < 0) return -length;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, port->requestFrame, length, kReplyRule, reply,
                                    {.clearInputFirst = true, .minLength = 8});
    if (r != drv::kFrameComplete) return r;
    // The echo itself is not examined.
    plat::SleepMs(5);
    if (mb::IsException(mb::Framing::Rtu, reply.area, *reply.count)) {
        ReportKiloException(port, reply.area[2]);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "KILO Power Meter"); }

// The option text is not read.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!m || !st) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->functionCode = static_cast<uint8_t>(std::atoi(drv::TypeText(m).c_str()));
        int32_t expected = 0;
        const int32_t length = BuildRead(port, m, st->functionCode, port->requestFrame, LOCAL_PORT_REQUEST_FRAME, expected);
        if (length < 0) return -length;
        return drv::StartRead(port, port->requestFrame, length, reply, expected, true);
    }
    const int32_t r = drv::CollectReply(port, kReplyRule, reply);
    if (r != drv::kFrameComplete) return r;
    const int32_t n = *reply.count;
    if (mb::IsException(mb::Framing::Rtu, reply.area, n)) {
        ReportKiloException(port, reply.area[2]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (n < *reply.expected || !mb::CrcMatches(reply.area, n)) return PROTOCOL_CODE_BAD;
    StoreReply(port, m, ShortForm(st->functionCode) ? st->functionCode : 0, reply.area);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char*,
                       uint16_t, const char*) {
    int32_t reg = 0;
    const int32_t r = WriteRegister(port, address, reg);
    if (r != PROTOCOL_OK) return r;
    return WriteTransaction(port, station, 0x05, reg, value ? 0xFF : 0x00, 0x00);
}

// The value as four BCD digits; values outside 0 ~ 9999, and NaN, have no such form and are
// refused unsent.
int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char*,
                        uint16_t, const char*) {
    int32_t reg = 0;
    const int32_t r = WriteRegister(port, address, reg);
    if (r != PROTOCOL_OK) return r;
    if (!std::isfinite(value)) {
        SetProtocolErrorText(port, "Write Value Range Error. Value = %g, Need 0 ~ 9999", value);
        return PROTOCOL_DRIVER_ERROR;
    }
    const int64_t v = drv::TruncToInt64(value);
    if (v < 0 || v > 9999) {
        SetProtocolErrorText(port, "Write Value Range Error. Value = %lld, Need 0 ~ 9999", static_cast<long long>(v));
        return PROTOCOL_DRIVER_ERROR;
    }
    return WriteTransaction(port, station, 0x06, reg, drv::ByteToBcd(static_cast<uint32_t>(v / 100)),
                            drv::ByteToBcd(static_cast<uint32_t>(v % 100)));
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station, type, address, buf address, read size (KILO Power Meter)");
}

// The start address is drawn in decimal.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{0, 4, 7, 11, 15}, drv::StartAddressForm::Decimal});
}
