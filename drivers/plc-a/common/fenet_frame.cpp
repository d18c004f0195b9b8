#include "drivers/plc-a/common/fenet_frame.h"

#include <cstring>

#include "common/checksum.h"
#include "drivers/framework/core/error_text.h"
#include "drivers/framework/core/stores.h"
#include "drivers/framework/support/codec.h"
#include "drivers/framework/support/convert.h"
#include "drivers/plc-a/common/xgt_devices.h"

namespace fenet {

void BuildFenetHeader(uint8_t* frame, const char* companyId, uint8_t cpuInfo, uint16_t invokeId,
                      uint16_t instructionLength) {
    std::memset(frame, 0, kHeaderSize);
    if (companyId) std::memcpy(frame, companyId, strnlen(companyId, 10));
    frame[12] = cpuInfo;
    frame[13] = 0x33;
    drv::PutLittleEndianWord(frame + 14, invokeId);
    drv::PutLittleEndianWord(frame + 16, instructionLength);
    frame[19] = HeaderCheck(frame);
}

uint8_t HeaderCheck(const uint8_t* header) { return ByteSum8(header, 19); }

drv::FrameWriter BeginFenetRequest(uint8_t* frame, int32_t room) {
    static constexpr uint8_t kHeaderRoom[kHeaderSize] = {};
    drv::FrameWriter f(frame, room);
    f.Bytes(kHeaderRoom, kHeaderSize);
    return f;
}

int32_t FinishFenetRequest(drv::FrameWriter& f, const char* companyId, uint8_t cpuInfo, uint16_t& invokeId) {
    if (!f.Ok()) return -PROTOCOL_SIZE_TOO_BIG;
    ++invokeId;
    BuildFenetHeader(f.Data(), companyId, cpuInfo, invokeId, static_cast<uint16_t>(f.Length() - kHeaderSize));
    return f.Length();
}

void PutWriteInstruction(drv::FrameWriter& f, uint16_t dataType, const char* name) {
    constexpr auto kLow = drv::WordOrder::LowFirst;
    f.Word(0x0058, kLow).Word(dataType, kLow).Word(0, kLow).Word(1, kLow);
    f.Word(static_cast<uint32_t>(std::strlen(name)), kLow).Text(name);
}

int32_t RefuseNegativeStart(LOCAL_PORT_STRUCT* port, int64_t start) {
    SetProtocolErrorText(port, "Read Address Error. Address = %lld, Need 0 or more", static_cast<long long>(start));
    return PROTOCOL_BAD_ADDRESS;
}

void PutReadInstruction(drv::FrameWriter& f, const char* name, int64_t byteCount) {
    constexpr auto kLow = drv::WordOrder::LowFirst;
    const auto nameLength = static_cast<uint32_t>(std::strlen(name));
    f.Word(0x0054, kLow).Word(0x0014, kLow).Word(0x0000, kLow).Word(0x0001, kLow);
    f.Word(nameLength, kLow).Text(name);
    if (byteCount < 0 || byteCount > 0xFFFF) {
        f.Fail();
        return;
    }
    f.Word(static_cast<uint32_t>(byteCount), kLow);
}

void PutXgtValue(drv::FrameWriter& f, int32_t dataSize, double value) {
    switch (dataSize) {
        case kXgtDword: f.Dword(drv::WrapToU32(value), drv::ByteOrder::LittleEndian); break;
        case kXgtFloat: f.Float(static_cast<float>(value), drv::ByteOrder::LittleEndian); break;
        case kXgtFloatHighFirst: f.Float(static_cast<float>(value), drv::ByteOrder::BigEndian); break;
        default: f.Word(drv::WrapToU16(value), drv::WordOrder::LowFirst); break;
    }
}

bool XgtTakesInteger(int32_t dataSize) { return dataSize != kXgtFloat && dataSize != kXgtFloatHighFirst; }

bool SameXgtValue(const uint8_t* element, int32_t dataSize, double value) {
    switch (dataSize) {
        case kXgtDword: return drv::GetLittleEndianDword(element) == drv::WrapToU32(value);
        case kXgtFloat: return drv::GetFloat(element, drv::ByteOrder::LittleEndian) == static_cast<float>(value);
        case kXgtFloatHighFirst:
            return drv::GetFloat(element, drv::ByteOrder::BigEndian) == static_cast<float>(value);
        default: return drv::GetLittleEndianWord(element) == drv::WrapToU16(value);
    }
}

namespace {

uint16_t TenBits(const uint8_t* data, int64_t firstBit) {
    uint16_t v = 0;
    for (int k = 0; k < 10; ++k) {
        const int64_t bit = firstBit + k;
        if ((data[bit / 8] >> (bit % 8)) & 1) v = static_cast<uint16_t>(v | (1u << k));
    }
    return v;
}

// Bit elements into WORD cells (FEnet) or by the method's data type (loader).
void StoreValues(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, int32_t dataSize, const uint8_t* data,
                 int32_t dataBytes, bool bitsByType) {
    const int32_t first = method->bufferAddress;
    if (dataSize == kXgtBit) {
        const int64_t r = (int64_t{method->startAddress} * 10) % 8;
        for (int32_t i = 0; i < method->readSize; ++i) {
            const int64_t firstBit = r + 10 * int64_t{i};
            if (firstBit < 0 || firstBit + 10 > int64_t{dataBytes} * 8) return;
            if (bitsByType) {
                PokeValueFromInt64(port, method, first + i, TenBits(data, firstBit));
            } else {
                PokeWord(port, first + i, TenBits(data, firstBit));
            }
        }
        return;
    }
    const int32_t width = XgtElementWidth(dataSize);
    for (int32_t i = 0; i < method->readSize; ++i) {
        const int64_t at = int64_t{i} * width;
        if (at + width > dataBytes) return;
        const uint8_t* e = data + at;
        switch (dataSize) {
            case kXgtDword: PokeValueFromInt64(port, method, first + i, drv::GetLittleEndianDword(e)); break;
            case kXgtFloat:
                PokeValueFromDouble(port, method, first + i, drv::GetFloat(e, drv::ByteOrder::LittleEndian));
                break;
            case kXgtFloatHighFirst:
                PokeValueFromDouble(port, method, first + i, drv::GetFloat(e, drv::ByteOrder::BigEndian));
                break;
            default: PokeValueFromInt64(port, method, first + i, drv::GetLittleEndianWord(e)); break;
        }
    }
}

}  // namespace

drv::ColumnLayout FenetColumns() {
    drv::ColumnLayout l = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);
    l.lastCellStart = 0;
    l.lastCellEnd = 50;
    return l;
}

void StoreXgtValues(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, int32_t dataSize,
                    const uint8_t* data, int32_t dataBytes) {
    StoreValues(port, method, dataSize, data, dataBytes, false);
}

void StoreXgtValuesByType(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, int32_t dataSize,
                          const uint8_t* data, int32_t dataBytes) {
    StoreValues(port, method, dataSize, data, dataBytes, true);
}

}  // namespace fenet
