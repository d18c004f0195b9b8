// ELVIC power meters with breaker control, Modbus RTU. A read names DATA or STATUS and a block
// number (50 registers or 16 inputs per block), or WORD or FLOAT and a register; a write names
// a breaker command (ON, OFF, MWH, TRIP) of a block (5 coils per block) or ADDR and a coil.
//
// The meter's replies are taken by their length: station, function and CRC are not compared (a
// reply that carries fewer data bytes than the read's values take is refused before any is read),
// and a write is done when its eight-byte answer is in.
#include <cmath>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/modbus/common/modbus_texts.h"
#include "drivers/modbus/common/register_address.h"
#include "drivers/modbus/common/register_shapes.h"
#include "drivers/modbus/common/reply_values.h"
#include "drivers/modbus/common/rtu_block_reader.h"

namespace {

enum Keyword { kData = 0, kStatus = 1, kWord = 2, kFloat = 3 };

// The value codes of the family's shape table: 16 inputs per value, a register, a float high word
// first.
struct DriverState {
    mb::RtuCycle cycle;
    uint32_t code = mb::kFloatAbcd;
};

int ParseReadKeyword(const char* text) {
    if (std::strncmp(text, "DATA", 4) == 0) return kData;
    if (std::strncmp(text, "STATU", 5) == 0) return kStatus;
    if (std::strncmp(text, "FLOAT", 5) == 0) return kFloat;
    if (std::strncmp(text, "WORD", 4) == 0) return kWord;
    return kData;
}

uint16_t LimitReadSize(uint32_t code, uint16_t size) {
    uint16_t largest = code == mb::kFloatAbcd ? 63 : 126;
    return size > largest ? largest : size;
}

// Builds the read request (its length, or minus a refusal).
int32_t BuildReadRequest(LOCAL_PORT_STRUCT* port, DriverState* st, SCAN_METHOD_STRUCT* method) {
    int keyword = ParseReadKeyword(drv::TypeText(method).c_str());
    st->code = keyword == kStatus ? mb::kCoils16 : keyword == kWord ? mb::kRegister : mb::kFloatAbcd;
    // The lowered size stays in the read method: the scan view shows what is read.
    drv::StoreMethodField(method->readSize, LimitReadSize(st->code, method->readSize));
    uint32_t start = static_cast<uint32_t>(method->startAddress) & 0xFFFF;
    uint32_t size = method->readSize;
    uint32_t address;
    if (keyword == kData || keyword == kStatus) {
        // Blocks count from 1; block 0 names no block (its address would wrap to the top).
        if (start == 0) {
            SetProtocolErrorText(port, "Read Block Number Error. Block = %u, Need 1 ~ 65535", start);
            return -PROTOCOL_BAD_ADDRESS;
        }
        address = ((start - 1) % 256) * (keyword == kStatus ? 16 : 50);
    } else {
        address = keyword == kFloat ? (start & ~1u) : start;
    }
    const mb::ReadShape shape = mb::ReadShapeOf(st->code, size);
    st->cycle = {static_cast<uint8_t>(method->station), static_cast<uint8_t>(keyword == kStatus ? 0x02 : 0x04),
                 shape.dataBytes};
    port->requestLength = mb::BuildRtuRead(port->requestFrame, st->cycle.station, st->cycle.function,
                                           static_cast<uint16_t>(address), static_cast<uint16_t>(shape.quantity));
    return port->requestLength;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value,
                         const char* extra1) {
    const char* c = extra1 ? extra1 : "";
    int step;
    bool direct = false;
    if (std::strncmp(c, "ON", 2) == 0) {
        step = 1;
    } else if (std::strncmp(c, "OFF", 3) == 0) {
        step = 2;
    } else if (std::strncmp(c, "MWH", 3) == 0) {
        step = 3;
    } else if (std::strncmp(c, "TRIP", 4) == 0) {
        step = 4;
    } else if (std::strncmp(c, "ADDR", 4) == 0) {
        step = 4;
        direct = true;
    } else {
        SetProtocolErrorMessage(port,
                                "WLVIC Protocol Write Command Error.\nCommand = ON - CB ON, OFF - CB OFF, MWH - MWH "
                                "Clear, TRIP - Trip Claer, ADDR - Write Address Input.");
        return PROTOCOL_DRIVER_ERROR;
    }
    int32_t coil = direct ? address : 5 * address - 5 + step;
    // A block number whose coil lies outside 0..65535 (block 0) names no coil of the device.
    if (coil < 0 || coil > 0xFFFF) {
        SetProtocolErrorText(port, "Write Address Error. Block = %d names no coil.", address);
        return PROTOCOL_BAD_ADDRESS;
    }
    uint8_t frame[16] = {static_cast<uint8_t>(station), 0x05, static_cast<uint8_t>(coil >> 8),
                         static_cast<uint8_t>(coil), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return mb::RtuWriteTransaction(port, frame, 6);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "ELVIC"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<DriverState>(port) ? 1 : 0; }

int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) { return 1; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y,
                          "station,          type,    address,   buf address,  read size (ELVIC Power Meter)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method);
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<DriverState>(port);
    if (!st || !MethodAt(port, methodIndex)) return PROTOCOL_BAD_COMMAND;
    SCAN_METHOD_STRUCT* method = &port->readMethods[methodIndex];
    auto store = [&] {
        mb::StoreReadValues(port, method, st->code, mb::ReplyData(port), method->readSize, method->bufferAddress);
    };
    return mb::RtuReadStep(port, st->cycle, [&] { return BuildReadRequest(port, st, method); }, store);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    uint16_t converted = 0;
    if (!mb::ConvertWriteAddress(port, address, converted)) return PROTOCOL_BAD_ADDRESS;
    return WriteTransaction(port, station, converted, value ? 0xFF00 : 0x0000, extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    uint16_t converted = 0;
    if (!mb::ConvertWriteAddress(port, address, converted)) return PROTOCOL_BAD_ADDRESS;
    // Every command sends the value as the coil word: one that is no finite number has none.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    return WriteTransaction(port, station, converted, static_cast<uint16_t>(drv::WrapToI32(value)), extra1);
}
