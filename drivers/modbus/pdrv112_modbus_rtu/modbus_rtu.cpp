// MODBUS: a small Modbus RTU master. Reads coils, inputs and registers with the function code a
// read method names and decodes them by a layout letter; writes single coils and registers
// (05h, 06h) or one or two registers with 10h. One option switches the CRC check of replies off.
#include <cstdlib>
#include <cstring>

#include "common/comma_block_string.h"
#include "drivers/framework/driver.h"
#include "drivers/modbus/common/modbus_crc.h"
#include "drivers/modbus/common/modbus_frames.h"
#include "drivers/modbus/common/modbus_texts.h"
#include "drivers/modbus/common/register_address.h"
#include "drivers/modbus/common/register_shapes.h"
#include "drivers/modbus/common/reply_values.h"
#include "drivers/modbus/common/value_letters.h"
#include "platform/clock.h"

namespace {

struct DriverState {
    uint32_t code = mb::kRegister;  // the value code of the read in flight (kPlainLetters)
    int32_t expectedDataBytes = 0;
    uint8_t checkCrc = 1;
};

uint8_t* Rx(LOCAL_PORT_STRUCT* port) { return reinterpret_cast<uint8_t*>(port->replyBuffer); }

// Station, then (reads) the length, then the CRC when checked; the function code is not compared.
// Every rejected reply and every exception answers 2006.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const DriverState* st, uint8_t station, bool read) {
    mb::ReplyCheck check;
    check.exception = PROTOCOL_DRIVER_ERROR;
    check.station = station;
    if (read) check.length = st->expectedDataBytes + 5;
    check.crc = st->checkCrc != 0;
    check.failure = PROTOCOL_DRIVER_ERROR;
    return mb::CheckReply(port, check);
}

// The read request (its length, or minus a refusal).
int32_t BuildReadRequest(LOCAL_PORT_STRUCT* port, DriverState* st, const SCAN_METHOD_STRUCT* method) {
    const auto text = drv::TypeText(method);
    st->code = mb::ParseValueLetters(text.c_str(), mb::kPlainLetters, mb::TextUse::Read);
    const mb::ReadShape shape = mb::ReadShapeOf(st->code, method->readSize);
    st->expectedDataBytes = shape.dataBytes;
    if (method->startAddress < 0 || method->startAddress > 0xFFFF) {
        return -mb::RefuseReadAddress(port, method->startAddress);
    }
    if (shape.quantity > 0xFFFF) return -drv::RefuseTooLong(port, "Read Quantity", shape.quantity, 0xFFFF);
    port->requestLength = mb::BuildRtuRead(port->requestFrame, static_cast<uint8_t>(method->station),
                                           mb::LeadingFunction(text.c_str()),
                                           static_cast<uint16_t>(method->startAddress),
                                           static_cast<uint16_t>(shape.quantity));
    return port->requestLength;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, uint16_t address, double value,
                         const char* extra1) {
    auto* st = DriverStateOf<DriverState>(port);
    int number = std::atoi(extra1 ? extra1 : "");
    uint8_t function = number == 16 ? 0x10 : number == 5 ? 0x05 : 0x06;
    // The coil and byte letters carry the value's low 16 bits as one register, and say so.
    uint32_t code = mb::ParseValueLetters(extra1, mb::kPlainLetters, mb::TextUse::Write);
    if (code == mb::kCoils16 || code == mb::kOneByte) code = mb::kRegister;
    if (mb::NoNumberFor(code, value)) return drv::RefuseNonFiniteValue(port, value);
    uint8_t* f = port->requestFrame;
    int n = 0;
    f[n++] = static_cast<uint8_t>(station);
    f[n++] = function;
    drv::PutBigEndianWord(f + n, address);
    n += 2;
    if (function == 0x10) {
        const mb::WriteShape shape = mb::WriteShapeOf(code);
        f[n++] = 0;
        f[n++] = static_cast<uint8_t>(shape.quantity);
        f[n++] = static_cast<uint8_t>(shape.byteCount);
    }
    n += mb::EncodeValue(code, mb::NumberOf(value), mb::DigitGroups::RealQuotient, f + n);
    n = mb::AppendCrc(f, n);
    port->requestLength = n;
    drv::FrameRule echo = mb::ReplyRule(mb::Framing::Rtu, mb::ReplyEnd::Fixed);
    echo.limitBeforeTimeout = true;
    int32_t r = drv::Exchange(port, f, n, echo, drv::PortReply(port), {.clearInputFirst = true, .minLength = 8});
    if (r != drv::kFrameComplete) return r;
    return CheckReply(port, st, static_cast<uint8_t>(station), false);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "MODBUS"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<DriverState>(port);
    if (!st) return 0;
    const auto text = drv::OptionText(port);
    if (!text.empty()) {
        CommaBlockString tokens(text.c_str());
        int16_t v = 0;
        tokens.GetShort(v);
        if (v == 1) st->checkCrc = 0;
    }
    return 1;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station,  type,  address,  buf address,  read size");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{2, 8, 14, 22, 32}});
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<DriverState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    static const drv::FrameRule kReply = mb::ReplyRule(mb::Framing::Rtu, mb::ReplyEnd::ByteCount);
    int32_t r = drv::ReadStep(port, kReply, drv::PortReply(port),
                              {.frame = port->requestFrame, .minLength = 4, .clearInputFirst = true},
                              [&](uint8_t*, int32_t) { return BuildReadRequest(port, st, method); });
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, st, static_cast<uint8_t>(method->station), true);
    if (r != PROTOCOL_OK) return r;
    mb::StoreReadValues(port, method, st->code, Rx(port) + 3, method->readSize, method->bufferAddress);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    uint16_t converted = 0;
    if (!DriverStateOf<DriverState>(port)) return PROTOCOL_BAD_COMMAND;
    if (!mb::ConvertWriteAddress(port, address, converted)) return PROTOCOL_BAD_ADDRESS;
    return WriteTransaction(port, station, converted, value ? 0xFF00 : 0, extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    uint16_t converted = 0;
    if (!DriverStateOf<DriverState>(port)) return PROTOCOL_BAD_COMMAND;
    if (!mb::ConvertWriteAddress(port, address, converted)) return PROTOCOL_BAD_ADDRESS;
    return WriteTransaction(port, station, converted, value, extra1);
}
