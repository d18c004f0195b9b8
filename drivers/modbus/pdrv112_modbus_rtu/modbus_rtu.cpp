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
#include "drivers/modbus/common/word_layouts.h"
#include "platform/clock.h"

namespace {

struct DriverState {
    mb::Layout layout;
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
    st->layout = mb::ParseLayout(text, false);
    uint32_t n = method->readSize;
    uint32_t quantity = st->layout == mb::Layout::Bit16 ? 16 * n : mb::IsLayout32(st->layout) ? 2 * n : n;
    st->expectedDataBytes = static_cast<int32_t>(st->layout == mb::Layout::Byte ? n : mb::IsLayout32(st->layout) ? 4 * n : 2 * n);
    if (method->startAddress < 0 || method->startAddress > 0xFFFF) {
        SetProtocolErrorText(port, "Read Address Error. Address = %d, Need 0 ~ 65535", method->startAddress);
        return PROTOCOL_BAD_ADDRESS;
    }
    if (quantity > 0xFFFF) {
        SetProtocolErrorText(port, mb::kTooLongError, "Read Quantity", static_cast<int32_t>(quantity), 0xFFFF);
        return PROTOCOL_SIZE_TOO_BIG;
    }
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
    mb::Layout layout = mb::ParseLayout(extra1, false);
    bool wide = mb::IsLayout32(layout);
    uint8_t* f = port->requestFrame;
    int n = 0;
    f[n++] = static_cast<uint8_t>(station);
    f[n++] = function;
    drv::PutBigEndianWord(f + n, address);
    n += 2;
    if (function == 0x10) {
        // The coil and byte layouts carry one register's two bytes, and say so.
        f[n++] = 0;
        f[n++] = wide ? 2 : 1;
        f[n++] = wide ? 4 : 2;
    }
    if (wide) {
        n += mb::EncodeLayout32(layout, value, f + n);
    } else {
        drv::PutBigEndianWord(f + n, drv::WrapToU16(value));
        n += 2;
    }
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
    int width = mb::LayoutBytes(st->layout);
    for (int i = 0; i < method->readSize; ++i) {
        mb::LayoutValue v = mb::DecodeLayout(st->layout, rx + 3 + i * width);
        if (v.isFloat) {
            PokeValueFromDouble(port, method, method->bufferAddress + i, v.real);
        } else {
            PokeValueFromInt64(port, method, method->bufferAddress + i, v.integer);
        }
    }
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
