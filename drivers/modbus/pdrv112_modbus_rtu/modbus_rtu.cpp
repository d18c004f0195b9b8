// MODBUS: a small Modbus RTU master. Reads coils, inputs and registers with the function code a
// read method names and decodes them by a layout letter; writes single coils and registers
// (05h, 06h) or one or two registers with 10h. One option switches the CRC check of replies off.
#include <cstdlib>
#include <cstring>

#include "common/comma_block_string.h"
#include "drivers/framework/driver.h"
#include "drivers/modbus/common/modbus_crc.h"
#include "drivers/modbus/common/modbus_texts.h"
#include "drivers/modbus/common/register_address.h"
#include "drivers/modbus/common/register_shapes.h"
#include "drivers/modbus/common/reply_values.h"
#include "drivers/modbus/common/value_letters.h"
#include "platform/clock.h"

namespace {

struct DriverState {
    uint32_t code;  // the value code of the read in flight (kPlainLetters)
    int32_t expectedDataBytes;
    uint8_t checkCrc;
    uint8_t lengthKnown;
};

uint8_t* Rx(LOCAL_PORT_STRUCT* port) { return reinterpret_cast<uint8_t*>(port->replyBuffer); }

int32_t Exception(LOCAL_PORT_STRUCT* port, uint8_t code) {
    CallDisplayRecvCodeNextLine(port->portNumber);
    mb::SetExceptionText(port, "Modbus", code);
    return PROTOCOL_DRIVER_ERROR;
}

// Station, then (reads) the length, then the CRC when checked; the function code is not compared.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const DriverState* st, uint8_t station, bool read) {
    const uint8_t* rx = Rx(port);
    int32_t count = port->receivedCount;
    if (rx[0] != station) {
        SetProtocolErrorText(port, mb::kStationError, rx[0], station);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (read && count != st->expectedDataBytes + 5) {
        SetProtocolErrorText(port, mb::kSizeError, count, st->expectedDataBytes + 5);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (st->checkCrc && !mb::CrcMatches(rx, count)) {
        SetProtocolErrorText(port, mb::kCrcError, mb::ReceivedCrc(rx, count), mb::Crc16ModbusBitwise(rx, count - 2));
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

int32_t SendReadRequest(LOCAL_PORT_STRUCT* port, DriverState* st, const SCAN_METHOD_STRUCT* method) {
    char text[sizeof method->typeText + 1] = {};
    std::memcpy(text, method->typeText, sizeof method->typeText);
    st->code = mb::ParseValueLetters(text, mb::kPlainLetters, mb::TextUse::Read);
    const mb::ReadShape shape = mb::ReadShapeOf(st->code, method->readSize);
    uint32_t quantity = shape.quantity;
    st->expectedDataBytes = shape.dataBytes;
    if (method->startAddress < 0 || method->startAddress > 0xFFFF) {
        SetProtocolErrorText(port, "Read Address Error. Address = %d, Need 0 ~ 65535", method->startAddress);
        return PROTOCOL_BAD_ADDRESS;
    }
    if (quantity > 0xFFFF) return drv::RefuseTooLong(port, "Read Quantity", quantity, 0xFFFF);
    CallPlcDeviceClear(&port->device);
    uint8_t* f = port->requestFrame;
    f[0] = static_cast<uint8_t>(method->station);
    f[1] = static_cast<uint8_t>(std::atoi(text));
    drv::PutBigEndianWord(f + 2, static_cast<uint16_t>(method->startAddress));
    drv::PutBigEndianWord(f + 4, static_cast<uint16_t>(quantity));
    int len = mb::AppendCrc(f, 6);
    port->requestLength = len;
    CallPlcDeviceWriteContinue(&port->device, f, len);
    port->replyLength = 4;
    port->receivedCount = 0;
    st->lengthKnown = 0;
    if (port->responseTimer) port->responseTimer->Reset();
    CallDisplaySendCodeNextLine(port->portNumber);
    return PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, uint16_t address, double value,
                         const char* extra1) {
    auto* st = DriverStateOf<DriverState>(port);
    SecondTimer timer;
    CallPlcDeviceClear(&port->device);
    int number = std::atoi(extra1 ? extra1 : "");
    uint8_t function = number == 16 ? 0x10 : number == 5 ? 0x05 : 0x06;
    // The coil and byte letters carry the value's low 16 bits as one register, and say so.
    uint32_t code = mb::ParseValueLetters(extra1, mb::kPlainLetters, mb::TextUse::Write);
    if (code == mb::kCoils16 || code == mb::kOneByte) code = mb::kRegister;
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
    CallPlcDeviceWriteContinue(&port->device, f, n);
    port->replyLength = 8;
    port->receivedCount = 0;
    CallDisplaySendCodeNextLine(port->portNumber);
    timer.Reset();
    uint8_t* rx = Rx(port);
    for (;;) {
        if (port->receivedCount >= LOCAL_PORT_REPLY_BUFFER) return PROTOCOL_SIZE_TOO_BIG;
        if (timer.IsExpired(port->writeTimeoutSec)) return PROTOCOL_TIMEOUT;
        if (CallPlcDeviceReadContinue(&port->device, rx + port->receivedCount, 1) <= 0) {
            plat::SleepMs(1);
            continue;
        }
        int32_t count = ++port->receivedCount;
        if (count == 5 && (rx[1] & 0x80)) return Exception(port, rx[2]);
        if (count >= 8) {
            CallDisplayRecvCodeNextLine(port->portNumber);
            return CheckReply(port, st, static_cast<uint8_t>(station), false);
        }
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "MODBUS"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = static_cast<DriverState*>(AllocDriverState(port, sizeof(DriverState)));
    if (!st) return 0;
    st->checkCrc = 1;
    char text[LOCAL_PORT_OPTION_TEXT + 1] = {};
    std::memcpy(text, port->optionText, LOCAL_PORT_OPTION_TEXT);
    if (text[0] != '\0') {
        CommaBlockString tokens(text);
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
    if (!port->readPending) {
        int32_t r = SendReadRequest(port, st, method);
        if (r != PROTOCOL_OK) return r;
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    uint8_t* rx = Rx(port);
    for (;;) {
        if (port->responseTimer && port->responseTimer->IsExpired(port->readTimeoutSec)) return PROTOCOL_TIMEOUT;
        if (port->receivedCount >= LOCAL_PORT_REPLY_BUFFER) return PROTOCOL_SIZE_TOO_BIG;
        if (CallPlcDeviceReadContinue(&port->device, rx + port->receivedCount, 1) <= 0) return PROTOCOL_PENDING;
        int32_t count = ++port->receivedCount;
        if (count == 5 && (rx[1] & 0x80)) return Exception(port, rx[2]);
        if (count < port->replyLength) continue;
        if (st->lengthKnown) break;
        port->replyLength = rx[2] + 5;
        st->lengthKnown = 1;
    }
    CallDisplayRecvCodeNextLine(port->portNumber);
    int32_t r = CheckReply(port, st, static_cast<uint8_t>(method->station), true);
    if (r != PROTOCOL_OK) return r;
    mb::StoreReadValues(port, method, st->code, rx + 3, method->readSize, method->bufferAddress);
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
