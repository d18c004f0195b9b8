#include "drivers/plc-a/common/cnet_frame.h"

#include <cstring>

#include "common/checksum.h"
#include "common/hex_text.h"
#include "drivers/framework/core/error_text.h"
#include "drivers/framework/core/stores.h"
#include "drivers/framework/support/codec.h"
#include "drivers/framework/support/convert.h"

namespace cnet {

int32_t DigitsPerElement(int32_t kind) { return kind == kWord ? 4 : 8; }

drv::FrameWriter& BeginRequest(drv::FrameWriter& f, int32_t station, const char* command) {
    if (station < 0) f.Fail();
    return f.RawByte(kEnq).Hex(static_cast<uint64_t>(station), 2).Text(command);
}

drv::FrameWriter& PutName(drv::FrameWriter& f, const char* name) {
    return f.Hex(std::strlen(name), 2).Text(name);
}

int32_t FinishRequest(drv::FrameWriter& f) { return f.RawByte(kEot).Sum8Hex(0).LengthOr(PROTOCOL_SIZE_TOO_BIG); }

drv::FrameWriter& PutValue(drv::FrameWriter& f, int32_t kind, double value) {
    uint8_t bytes[4];
    switch (kind) {
        case kDword: return f.Hex(drv::WrapToU32(value), 8);
        case kFloat:
        case kFloatReversed:
            drv::PutFloat(bytes, static_cast<float>(value),
                          kind == kFloat ? drv::ByteOrder::BigEndian : drv::ByteOrder::LittleEndian);
            for (uint8_t b : bytes) f.Hex(b, 2);
            return f;
        default: return f.Hex(drv::WrapToU16(value), 4);
    }
}

bool TakesInteger(int32_t kind) { return kind != kFloat && kind != kFloatReversed; }

int32_t ReplyLength(const uint8_t* area, int32_t, void* lengths) {
    const auto* l = static_cast<const ReplyLengths*>(lengths);
    return area[0] == kNak ? l->nak : l->ack;
}

uint8_t NeedBcc(const uint8_t* reply, int32_t n) { return ByteSum8(reply, n - 2); }

uint8_t ReceivedBcc(const uint8_t* reply, int32_t n) { return HexToByte(reinterpret_cast<const char*>(reply + n - 2)); }

uint32_t TextPairToDword(const char* text) {
    return (uint32_t{HexToWord(text)} << 16) | HexToWord(text + 4);
}

void StoreElement(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, int32_t cell, int32_t kind,
                  const char* text) {
    uint8_t bytes[4];
    switch (kind) {
        case kDword: PokeValueFromInt64(port, method, cell, TextPairToDword(text)); break;
        case kFloat:
            drv::PutDword(bytes, TextPairToDword(text), drv::ByteOrder::BigEndian);
            PokeValueFromDouble(port, method, cell, drv::GetFloat(bytes, drv::ByteOrder::BigEndian));
            break;
        case kFloatReversed:
            for (int i = 0; i < 4; ++i) bytes[i] = HexToByte(text + 2 * i);
            PokeValueFromDouble(port, method, cell, drv::GetFloat(bytes, drv::ByteOrder::LittleEndian));
            break;
        default: PokeValueFromInt64(port, method, cell, HexToWord(text)); break;
    }
}

int32_t ReportCnetNak(LOCAL_PORT_STRUCT* port, const uint8_t* reply) {
    SetProtocolErrorText(port, "Glofa Cnet Returned NAK with code (%04X)",
                         HexToWord(reinterpret_cast<const char*>(reply + 6)));
    return PROTOCOL_DRIVER_ERROR;
}

}  // namespace cnet
