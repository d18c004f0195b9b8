#include "drivers/plc-b/common/sbus_telegrams.h"

#include <cmath>

#include "common/system/language.h"
#include "drivers/framework/driver.h"

namespace sbus {

namespace {

bool IsFloatText(const char* t) {
    return t && (t[0] == 'R' || t[0] == 'r') && (t[1] == 'F' || t[1] == 'f');
}

// The bit groups' count byte is 16n - 1: more than 16 groups do not fit it.
constexpr int32_t kMaxBitGroups = 16;

}  // namespace

uint32_t SbusMemoryType(const char* text, bool forWrite) {
    if (IsFloatText(text)) return kFloatRegisters;
    const char c = text ? text[0] : '\0';
    switch (c) {
        case 'I':
            return forWrite ? kRefused : kBits;
        case 'O':
        case 'F': return kBits;
        case 'R':
        case 'T':
        case 'C': return kRegisters;
        default: return forWrite ? kRefused : kRegisters;
    }
}

uint8_t SbusReadCommand(const char* text) {
    switch (text ? text[0] : '\0') {
        case 'I': return 0x03;
        case 'O': return 0x05;
        case 'F': return 0x02;
        case 'T': return 0x07;
        case 'C': return 0x00;
        default: return 0x06;  // R, RF and anything else: registers
    }
}

uint8_t SbusWriteCommand(const char* text) {
    switch (text ? text[0] : '\0') {
        case 'O': return 0x0D;
        case 'F': return 0x0B;
        case 'T': return 0x0F;
        case 'C': return 0x0A;
        default: return 0x0E;  // R, RF
    }
}

bool SbusFloatFits(double value) {
    if (!std::isfinite(value)) return false;
    int exponent = 0;
    std::frexp(value, &exponent);
    return value == 0 || exponent <= 63;
}

uint32_t EncodeSbusFloat(double value) {
    const bool negative = std::signbit(value);
    int exponent = 0;
    double fraction = std::frexp(std::fabs(value), &exponent);  // [0.5, 1) or 0
    if (fraction == 0 || exponent < -64) {
        fraction = 0;
        exponent = 0;
    }
    uint32_t mantissa = 0;
    double weight = 0.5;
    for (int bit = 23; bit >= 0; --bit, weight /= 2) {
        if (fraction >= weight) {
            mantissa |= 1u << bit;
            fraction -= weight;
        }
    }
    const uint32_t exponentByte = static_cast<uint32_t>(exponent + 64) & 0x7F;
    return mantissa | exponentByte << 24 | (negative ? 0x80000000u : 0u);
}

float DecodeSbusFloat(const uint8_t* b) {
    const uint32_t mantissa = uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | b[2];
    const double value = std::ldexp(static_cast<double>(mantissa), (b[3] & 0x7F) - 64 - 24);
    return static_cast<float>((b[3] & 0x80) ? -value : value);
}

void PutSbusFloat(uint8_t* out, uint32_t encoded) {
    out[0] = static_cast<uint8_t>(encoded >> 16);
    out[1] = static_cast<uint8_t>(encoded >> 8);
    out[2] = static_cast<uint8_t>(encoded);
    out[3] = static_cast<uint8_t>(encoded >> 24);
}

int32_t SbusNakCheck(LOCAL_PORT_STRUCT* port, uint16_t code) {
    switch (code) {
        case 0: return PROTOCOL_OK;
        case 1: SetProtocolErrorText(port, "NAK Code Received. Recv Code = %02Xh", code); break;
        case 2: SetProtocolErrorText(port, "NAK because of password. Recv Code = %02Xh", code); break;
        case 3:
            SetProtocolErrorText(port, "NAK because the port is configured with the reduced protocol. Recv Code = %02Xh",
                                 code);
            break;
        case 4:
            SetProtocolErrorText(port,
                                 "NAK because PGU is active (involve from full to reduced protocol). Recv Code = %02Xh",
                                 code);
            break;
        default:
            SetProtocolErrorText(port, LangIsKorean() ? "새로운 에러코드. Recv Code = %02Xh"
                                                      : "new Error Code Received. Recv Code = %02Xh",
                                 code);
            break;
    }
    return PROTOCOL_DRIVER_ERROR;
}

int32_t PutReadTelegram(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, int32_t maxRegisters,
                        drv::FrameWriter& out, ReadPlan& plan) {
    const auto type = drv::TypeText(method);
    plan.memoryType = SbusMemoryType(type.c_str(), false);
    plan.values = method->readSize;
    const bool bits = plan.memoryType == kBits;
    plan.dataBytes = bits ? 2 : 4;

    if (method->station > 0xFF) return drv::RefuseStationNumber(port, method->station, 0xFF);
    // A count the count byte cannot carry would ask for fewer values than the read stores; a
    // start address past the address field would read other registers.
    const int32_t maxValues = bits ? kMaxBitGroups : maxRegisters;
    // The count byte is the read size less one: a read of nothing has no count to send.
    if (plan.values < 1) {
        SetProtocolErrorText(port, "Read Size Range Error. Read Size = %d, Need 1 ~ %d", plan.values, maxValues);
        return PROTOCOL_SIZE_TOO_BIG;
    }
    if (plan.values > maxValues) return drv::RefuseTooLong(port, "Read Size", plan.values, maxValues);
    const int64_t address = bits ? int64_t{method->startAddress} * 16 : method->startAddress;
    if (address < 0 || address > 0xFFFF) {
        return drv::RefuseTooLong(port, "Start Address", method->startAddress, bits ? 0xFFFF / 16 : 0xFFFF);
    }

    const int32_t count = bits ? plan.values * 16 - 1 : plan.values - 1;
    out.RawByte(static_cast<uint8_t>(method->station))
        .RawByte(SbusReadCommand(type.c_str()))
        .RawByte(static_cast<uint8_t>(count))
        .Word(static_cast<uint32_t>(address));
    return 0;
}

void StoreSbusValues(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, const ReadPlan& plan,
                     const uint8_t* data) {
    for (int32_t i = 0; i < plan.values; ++i) {
        const uint8_t* v = data + i * plan.dataBytes;
        const int32_t cell = method->bufferAddress + i;
        switch (plan.memoryType) {
            case kBits: PokeValueFromInt64(port, method, cell, drv::GetLittleEndianWord(v)); break;
            case kFloatRegisters: PokeValueFromDouble(port, method, cell, DecodeSbusFloat(v)); break;
            default:
                PokeValueFromInt64(port, method, cell, static_cast<int32_t>(drv::GetBigEndianDword(v)));
                break;
        }
    }
}

int32_t PrepareWrite(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1, double value,
                     WriteRequest& out) {
    out.memoryType = SbusMemoryType(extra1, true);
    if (out.memoryType == kRefused) {
        SetProtocolErrorText(port, "PCD SBUS Memory Type Error. Memory Type = BIT : O,F  DWORD = R,T,C.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (station < 0 || station > 0xFF) return drv::RefuseStationNumber(port, station, 0xFF);
    int32_t decimal = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), decimal)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    if (decimal > 0xFFFF) return drv::RefuseTooLong(port, "Write Address", decimal, 0xFFFF);
    // The exponent of a larger value would run into the sign bit and write another number.
    if (out.memoryType == kFloatRegisters && !SbusFloatFits(value)) {
        SetProtocolErrorText(port, "PCD Float Range Error. Value = %g", value);
        return PROTOCOL_DRIVER_ERROR;
    }
    // Bits and the 32-bit registers take the value's integer, which a NaN or an infinity has not.
    if (out.memoryType != kFloatRegisters && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    out.station = static_cast<uint8_t>(station);
    out.command = SbusWriteCommand(extra1);
    out.address = static_cast<uint16_t>(decimal);
    out.value = value;
    return 0;
}

void PutWriteTelegram(drv::FrameWriter& out, const WriteRequest& w) {
    out.RawByte(w.station).RawByte(w.command);
    if (w.memoryType == kBits) {
        out.RawByte(0x03).Word(w.address).RawByte(0).RawByte(static_cast<uint8_t>(drv::WrapToU32(w.value)));
        return;
    }
    out.RawByte(0x05).Word(w.address);
    if (w.memoryType == kFloatRegisters) {
        uint8_t bytes[4];
        PutSbusFloat(bytes, EncodeSbusFloat(w.value));
        out.Bytes(bytes, 4);
    } else {
        out.Dword(drv::WrapToU32(w.value));
    }
}

}  // namespace sbus
