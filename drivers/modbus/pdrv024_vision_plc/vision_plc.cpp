// VISION MODBUS: Unitronics Vision PLCs addressed by operand (MI, ML, MF, O ...) over Modbus TCP
// (the default) or RTU. Operands turn into a register or coil address and a value layout; reads
// use 01h and 03h only, writes 0Fh and 10h only.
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
    uint32_t valueType;
    int32_t expectedDataBytes;
    uint8_t lengthKnown;
    uint8_t tcp;
    uint16_t transaction;
    uint16_t writeDelayMs;
};

struct Operand {
    const char* prefix;
    uint32_t valueType;
    uint16_t offset;
};

constexpr Operand kOperands[] = {
    {"MB", 0, 0},     {"SB", 0, 3000},  {"I", 0, 4000},   {"O", 0, 5000},   {"TB", 0, 6000},  {"CB", 0, 7000},
    {"MI", 2, 0},     {"SI", 2, 4000},  {"ML", 3, 5100},  {"SL", 3, 6100},  {"DW", 3, 6300},  {"SDW", 3, 6700},
    {"TS", 3, 6900},  {"TC", 3, 7200},  {"CS", 2, 7500},  {"CC", 2, 7600},  {"MF", 8, 7700},
};

const Operand* FindOperand(const char* text) {
    for (const Operand& o : kOperands) {
        if (std::strncmp(text, o.prefix, std::strlen(o.prefix)) == 0) return &o;
    }
    return nullptr;
}

void TypeAndOffset(const char* text, bool write, uint32_t& type, uint32_t& offset) {
    if (const Operand* o = FindOperand(text)) {
        type = o->valueType;
        offset = o->offset;
        return;
    }
    type = mb::ParseValueLetters(text, mb::kVisionLetters, write ? mb::TextUse::Write : mb::TextUse::Read);
    offset = 0;
}

uint8_t* Rx(LOCAL_PORT_STRUCT* port) { return reinterpret_cast<uint8_t*>(port->replyBuffer); }

int32_t ReportModbusException(LOCAL_PORT_STRUCT* port, uint8_t code) {
    CallDisplayRecvCodeNextLine(port->portNumber);
    mb::SetExceptionText(port, "Modbus", code);
    return PROTOCOL_DRIVER_ERROR;
}

int BeginFrame(DriverState* st, uint8_t* f) {
    if (!st->tcp) return 0;
    ++st->transaction;
    drv::PutBigEndianWord(f, st->transaction);
    std::memset(f + 2, 0, 4);
    return 6;
}

int32_t CheckReply(LOCAL_PORT_STRUCT* port, DriverState* st, uint8_t station, bool read) {
    const uint8_t* rx = Rx(port);
    int32_t count = port->receivedCount;
    if (st->tcp) {
        uint16_t tns = drv::GetBigEndianWord(rx), id = drv::GetBigEndianWord(rx + 2);
        if (tns != st->transaction) {
            SetProtocolErrorText(port, mb::kTnsError, tns, st->transaction);
            return PROTOCOL_DRIVER_ERROR;
        }
        if (id != 0) {
            SetProtocolErrorText(port, mb::kProtocolIdError, id);
            return PROTOCOL_DRIVER_ERROR;
        }
    }
    uint8_t unit = st->tcp ? rx[6] : rx[0];
    if (unit != station) {
        SetProtocolErrorText(port, mb::kStationError, unit, station);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (read) {
        int32_t need = st->expectedDataBytes + (st->tcp ? 9 : 5);
        if (count != need) {
            SetProtocolErrorText(port, mb::kSizeError, count, need);
            return PROTOCOL_DRIVER_ERROR;
        }
    }
    if (!st->tcp && !mb::CrcMatches(rx, count)) {
        SetProtocolErrorText(port, mb::kCrcError, mb::ReceivedCrc(rx, count), mb::Crc16ModbusBitwise(rx, count - 2));
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

int32_t SendReadRequest(LOCAL_PORT_STRUCT* port, DriverState* st, const SCAN_METHOD_STRUCT* method) {
    char text[sizeof method->typeText + 1] = {};
    std::memcpy(text, method->typeText, sizeof method->typeText);
    uint32_t type = 0, offset = 0;
    TypeAndOffset(text, false, type, offset);
    const mb::ReadShape shape = mb::ReadShapeOf(type, method->readSize, false, mb::ByteReads::TwoPerRegister);
    uint32_t quantity = shape.quantity;
    st->expectedDataBytes = shape.dataBytes;
    int64_t address = int64_t{method->startAddress & 0xFFFF} + offset;
    if (address > 0xFFFF) {
        SetProtocolErrorText(port, "Read Address Error. Address = %d, Need 0 ~ 65535", static_cast<int32_t>(address));
        return PROTOCOL_BAD_ADDRESS;
    }
    if (quantity > 0xFFFF) return drv::RefuseTooLong(port, "Read Quantity", quantity, 0xFFFF);
    st->valueType = type;
    CallPlcDeviceClear(&port->device);
    uint8_t* f = port->requestFrame;
    int n = BeginFrame(st, f);
    f[n++] = static_cast<uint8_t>(method->station);
    f[n++] = type == mb::kCoils16 ? 0x01 : 0x03;
    drv::PutBigEndianWord(f + n, static_cast<uint16_t>(address));
    drv::PutBigEndianWord(f + n + 2, static_cast<uint16_t>(quantity));
    n += 4;
    if (st->tcp) {
        drv::PutBigEndianWord(f + 4, 6);
    } else {
        n = mb::AppendCrc(f, n);
    }
    port->requestLength = n;
    CallPlcDeviceWriteContinue(&port->device, f, n);
    port->replyLength = st->tcp ? 8 : 4;
    port->receivedCount = 0;
    st->lengthKnown = 0;
    if (port->responseTimer) port->responseTimer->Reset();
    CallDisplaySendCodeNextLine(port->portNumber);
    return PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                         const char* extra1, bool bitWrite) {
    auto* st = DriverStateOf<DriverState>(port);
    const char* text = extra1 ? extra1 : "";
    uint32_t type = 0, offset = 0;
    TypeAndOffset(text, true, type, offset);
    if (bitWrite) type = mb::kCoils16;
    int32_t reg = address + static_cast<int32_t>(offset);
    if (reg > 0xFFFF) {
        SetProtocolErrorText(port, "Write Address Error. Register = %d, Need 0 ~ 65535", reg);
        return PROTOCOL_BAD_ADDRESS;
    }
    // The four-digit groups of M and m are taken from the 64-bit integer, as the device reads them.
    uint8_t data[32];
    int dataBytes = mb::EncodeValue(type, mb::NumberOf(value), mb::DigitGroups::Int64, data);
    if (dataBytes < 0) return drv::RefuseTooLong(port, "Text Value Length", -dataBytes, 16);
    CallPlcDeviceClear(&port->device);
    uint8_t* f = port->requestFrame;
    int n = BeginFrame(st, f);
    f[n++] = static_cast<uint8_t>(station);
    f[n++] = type == mb::kCoils16 ? 0x0F : 0x10;
    drv::PutBigEndianWord(f + n, static_cast<uint16_t>(reg));
    n += 2;
    mb::WriteShape shape = mb::WriteShapeOf(type);
    drv::PutBigEndianWord(f + n, static_cast<uint16_t>(shape.quantity));
    f[n + 2] = static_cast<uint8_t>(shape.byteCount);
    n += 3;
    std::memcpy(f + n, data, static_cast<size_t>(dataBytes));
    n += dataBytes;
    if (st->tcp) {
        drv::PutBigEndianWord(f + 4, static_cast<uint16_t>(n - 6));
    } else {
        n = mb::AppendCrc(f, n);
    }
    port->requestLength = n;
    CallPlcDeviceWriteContinue(&port->device, f, n);
    port->replyLength = st->tcp ? 12 : 8;
    port->receivedCount = 0;
    CallDisplaySendCodeNextLine(port->portNumber);
    SecondTimer timer;
    timer.Reset();
    uint8_t* rx = Rx(port);
    while (port->receivedCount < port->replyLength) {
        if (port->receivedCount >= LOCAL_PORT_REPLY_BUFFER) return PROTOCOL_SIZE_TOO_BIG;
        if (timer.IsExpired(port->writeTimeoutSec)) return PROTOCOL_TIMEOUT;
        if (CallPlcDeviceReadContinue(&port->device, rx + port->receivedCount, 1) <= 0) {
            plat::SleepMs(1);
            continue;
        }
        int32_t count = ++port->receivedCount;
        bool exception = st->tcp ? (count == 9 && (rx[7] & 0x80)) : (count == 5 && (rx[1] & 0x80));
        if (exception) {
            int32_t r = ReportModbusException(port, st->tcp ? rx[8] : rx[2]);
            if (st->writeDelayMs) plat::SleepMs(st->writeDelayMs);
            return r;
        }
    }
    CallDisplayRecvCodeNextLine(port->portNumber);
    int32_t r = CheckReply(port, st, static_cast<uint8_t>(station), false);
    if (st->writeDelayMs) plat::SleepMs(st->writeDelayMs);
    return r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "VISION MODBUS"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = static_cast<DriverState*>(AllocDriverState(port, sizeof(DriverState)));
    if (!st) return 0;
    st->tcp = 1;
    char text[LOCAL_PORT_OPTION_TEXT + 1] = {};
    std::memcpy(text, port->optionText, LOCAL_PORT_OPTION_TEXT);
    if (text[0] != '\0') {
        CommaBlockString tokens(text);
        uint16_t framing = 0, delay = 0;
        tokens.GetUShort(framing);
        st->tcp = framing == 1;
        if (!tokens.IsEnd()) {
            tokens.GetUShort(delay);
            st->writeDelayMs = delay <= 3000 ? delay : 0;
        }
    }
    return 1;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Network ID,", "read type,", "start address,", "buf address,",
                                            "read size(VISION MODBUS)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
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
        if (st->tcp && count == 9 && (rx[7] & 0x80)) return ReportModbusException(port, rx[8]);
        if (!st->tcp && count == 5 && (rx[1] & 0x80)) return ReportModbusException(port, rx[2]);
        if (count < port->replyLength) continue;
        if (st->lengthKnown) break;
        port->replyLength = st->tcp ? drv::GetBigEndianWord(rx + 4) + 6 : rx[2] + 5;
        st->lengthKnown = 1;
    }
    CallDisplayRecvCodeNextLine(port->portNumber);
    int32_t r = CheckReply(port, st, static_cast<uint8_t>(method->station), true);
    if (r != PROTOCOL_OK) return r;
    mb::StoreReadValues(port, method, st->valueType, rx + (st->tcp ? 9 : 3), method->readSize,
                        method->bufferAddress);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    uint16_t converted = 0;
    if (!DriverStateOf<DriverState>(port)) return PROTOCOL_BAD_COMMAND;
    if (!mb::ConvertWriteAddress(port, address, converted)) return PROTOCOL_BAD_ADDRESS;
    return WriteTransaction(port, station, converted, value ? 65280 : 0, extra1, true);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    uint16_t converted = 0;
    if (!DriverStateOf<DriverState>(port)) return PROTOCOL_BAD_COMMAND;
    if (!mb::ConvertWriteAddress(port, address, converted)) return PROTOCOL_BAD_ADDRESS;
    return WriteTransaction(port, station, converted, value, extra1, false);
}
