// Algodue EMS-43 and EMS-4001..4010 energy meters, Modbus RTU. A read names a register block
// (DATA, MINMAX, HAR, COUNTER, PARA, RW_PARA) or a plain value type, and is kept inside its
// block; a write names a command register (outputs, transformer ratios, reset, memory clear, or
// DIRECT) and always goes out as function 10h with one register.
//
// The meter's replies are taken by their length: station, function and CRC are not compared (a
// reply that carries fewer data bytes than the read's values take is refused before any is read),
// and a write is done when its eight-byte answer is in.
#include <cmath>
#include <cstring>

#include "common/comma_block_string.h"
#include "drivers/framework/driver.h"
#include "drivers/modbus/common/modbus_texts.h"
#include "drivers/modbus/common/register_shapes.h"
#include "drivers/modbus/common/rtu_block_reader.h"
#include "platform/clock.h"

namespace {

// The meter's value types, each with the code of the family's shape table that gives its request.
enum ValueType : uint8_t { kBytes = 1, kWords = 2, kFloats = 3, kDwords = 5, kInt64s = 7 };

uint32_t ShapeCode(uint8_t type) {
    switch (type) {
        case kBytes: return mb::kOneByte;
        case kWords: return mb::kRegister;
        case kDwords: return mb::kLongHighFirst;
        case kInt64s: return mb::kInt64HighFirst;
        default: return mb::kFloatAbcd;
    }
}

struct DriverState {
    mb::RtuCycle cycle;
    uint8_t valueType = kFloats;
    uint8_t settleSeconds = 3;
    uint8_t blockLimit = 1;
};

struct ReadKeyword {
    const char* text;
    uint16_t base;
    uint8_t type;
    int blockLength;  // values; 0: no block
};

constexpr ReadKeyword kReadKeywords[] = {
    {"DATA", 0x1000, kFloats, 64},  {"MINMAX", 0x10B0, kFloats, 125}, {"HAR", 0x1200, kFloats, 150},
    {"COUNTER", 0x0500, kInt64s, 48}, {"PARA", 0x0A00, kWords, 22},  {"RW_PARA", 0x0A20, kWords, 18},
    {"DWORD", 0, kDwords, 0},       {"FLOAT", 0, kFloats, 0},        {"BYTE", 0, kBytes, 0},
    {"WORD", 0, kWords, 0},
};

struct WriteCommand {
    const char* text;
    uint16_t base;
};

constexpr WriteCommand kWriteCommands[] = {
    {"CT", 0x0A2B},  {"VT", 0x0A2C},  {"DO1", 0x0AA0},   {"DO2", 0x0AB0},   {"DO3", 0x0AC0},
    {"DO4", 0x0AD0}, {"AO1", 0x0AE0}, {"AO2", 0x0AE8},   {"AO3", 0x0AF0},   {"AO4", 0x0AF8},
    {"RESET", 0x0A96}, {"DIRECT", 0}, {"RAM_CLR", 0x0A90},
};

const ReadKeyword& FindReadKeyword(const char* text) {
    for (const ReadKeyword& k : kReadKeywords) {
        if (std::strncmp(text, k.text, std::strlen(k.text)) == 0) return k;
    }
    return kReadKeywords[0];
}

uint16_t LimitReadSize(uint8_t type, uint16_t size) {
    uint16_t largest = type == kBytes ? 253 : (type >= 3 && type <= 6) ? 63 : type == kInt64s ? 31 : 126;
    return size > largest ? largest : size;
}

// Builds the read request (its length, or minus a refusal).
int32_t BuildReadRequest(LOCAL_PORT_STRUCT* port, DriverState* st, SCAN_METHOD_STRUCT* method) {
    const ReadKeyword& k = FindReadKeyword(drv::TypeText(method).c_str());
    const uint32_t registersPerValue = mb::ShapeOf(ShapeCode(k.type)).registers;
    st->valueType = k.type;
    uint32_t start = static_cast<uint32_t>(method->startAddress) & 0xFFFF;
    // The lowered size stays in the read method: the scan view shows what is read.
    uint16_t size = LimitReadSize(k.type, method->readSize);
    if (st->blockLimit && k.blockLength > 0) {
        uint32_t first = start / registersPerValue;
        if (first < static_cast<uint32_t>(k.blockLength) && first + size > static_cast<uint32_t>(k.blockLength)) {
            size = static_cast<uint16_t>(k.blockLength - first);
        }
    }
    drv::StoreMethodField(method->readSize, size);
    // A multi-register value starts on a multiple of its registers.
    uint32_t offset = start & ~(registersPerValue - 1);
    uint32_t address = k.base + offset;
    if (address > 0xFFFF) return -mb::RefuseReadAddress(port, address);
    const mb::ReadShape shape = mb::ReadShapeOf(ShapeCode(k.type), size, false, mb::ByteReads::TwoPerRegister);
    uint8_t function = (method->extraParam[0] & 0xFFFF) == 4 ? 0x04 : 0x03;
    st->cycle = {static_cast<uint8_t>(method->station), function, shape.dataBytes};
    port->requestLength = mb::BuildRtuRead(port->requestFrame, st->cycle.station, function,
                                           static_cast<uint16_t>(address), static_cast<uint16_t>(shape.quantity));
    return port->requestLength;
}

void StoreReply(LOCAL_PORT_STRUCT* port, const DriverState* st, const SCAN_METHOD_STRUCT* method) {
    const uint8_t* data = mb::ReplyData(port);
    for (int i = 0; i < method->readSize; ++i) {
        int32_t address = method->bufferAddress + i;
        switch (st->valueType) {
            case kBytes: PokeValueFromInt64(port, method, address, data[i]); break;
            case kWords: PokeValueFromInt64(port, method, address, drv::GetBigEndianWord(data + 2 * i)); break;
            case kDwords: PokeValueFromInt64(port, method, address, drv::GetBigEndianDword(data + 4 * i)); break;
            case kInt64s: {
                int64_t v = static_cast<int64_t>(drv::GetQword(data + 8 * i, drv::ByteOrder::BigEndian));
                PokeValueFromDouble(port, method, address, static_cast<double>(v));
                break;
            }
            default:
                PokeValueFromDouble(port, method, address, drv::GetFloat(data + 4 * i, drv::ByteOrder::BigEndian));
                break;
        }
    }
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value,
                         const char* extra1, uint16_t extra2) {
    auto* st = DriverStateOf<DriverState>(port);
    const char* text = extra1 ? extra1 : "";
    const WriteCommand* command = nullptr;
    for (const WriteCommand& c : kWriteCommands) {
        if (std::strncmp(text, c.text, std::strlen(c.text)) == 0) {
            command = &c;
            break;
        }
    }
    if (!command) {
        SetProtocolErrorMessage(port, "EMS Modbus Protocol Write Command Error.\nCommand = DIRECT, AO1~4, DO1~4, CT, "
                                      "VT, RAM_CLR, RESET.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // The write frame's station is one byte: 256 would go out as unit 0, the broadcast address
    // every meter on the line obeys.
    if (station < 0 || station > 0xFF) return drv::RefuseStationNumber(port, station, 0xFF);
    // The register is the address plus the command's base; one past 65535 would wrap onto
    // another register, so it is refused.
    int32_t reg = address + command->base;
    if (address < 0 || reg > 0xFFFF) return mb::RefuseWriteRegister(port, reg);
    uint8_t frame[16] = {static_cast<uint8_t>(station), 0x10, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg),
                         0x00, 0x01, static_cast<uint8_t>(extra2 == 1 ? 1 : 2), static_cast<uint8_t>(value >> 8),
                         static_cast<uint8_t>(value)};
    int32_t r = mb::RtuWriteTransaction(port, frame, 9);
    if (r == PROTOCOL_OK && st && st->settleSeconds) plat::SleepMs(st->settleSeconds * 1000u);
    return r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "EMS-MODBUS"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<DriverState>(port);
    if (!st) return 0;
    const auto text = drv::OptionText(port);
    if (!text.empty()) {
        CommaBlockString tokens(text.c_str());
        uint16_t settle = 0, limit = 0;
        tokens.GetUShort(settle);
        tokens.GetUShort(limit);
        st->settleSeconds = static_cast<uint8_t>(settle >= 15 ? 15 : settle);
        st->blockLimit = limit != 0;
    }
    return 1;
}

int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) { return 1; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(
        dc, x, y,
        "station,          type,    address,   buf address,  read size (Algodue EMS-43/4001 ~ 4010 Series Modbus)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method);
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<DriverState>(port);
    if (!st || !MethodAt(port, methodIndex)) return PROTOCOL_BAD_COMMAND;
    SCAN_METHOD_STRUCT* method = &port->readMethods[methodIndex];
    return mb::RtuReadStep(
        port, st->cycle, [&] { return BuildReadRequest(port, st, method); }, [&] { StoreReply(port, st, method); });
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value ? 0xFF00 : 0, extra1, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    // Every command sends the value as one register: one that is no finite number has none.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    return WriteTransaction(port, station, address, static_cast<uint16_t>(drv::WrapToI32(value)), extra1,
                            extra2);
}
