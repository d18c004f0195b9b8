#include "drivers/modbus/common/reply_values.h"

#include "drivers/framework/core/multi_store.h"
#include "drivers/framework/core/stores.h"
#include "drivers/framework/support/codec.h"
#include "drivers/modbus/common/register_shapes.h"

namespace mb {

namespace {
inline uint16_t Reg(const uint8_t* p) { return drv::GetBigEndianWord(p); }
}  // namespace

void StoreReadValues(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, uint32_t code,
                     const uint8_t* data, int size, int32_t first) {
    auto store = [&](int32_t address, const Decoded& d) {
        if (d.isFloat) {
            PokeValueFromDouble(port, method, address, d.real);
        } else {
            PokeValueFromInt64(port, method, address, d.integer);
        }
    };
    if (code == kCoilsPacked) {
        int pairs = (size + 7) / 16;
        for (int i = 0; i < pairs; ++i) store(first + i, DecodeValue(code, data + 2 * i));
        int rest = size % 16;
        if (rest >= 1 && rest <= 8) store(first + pairs, Decoded{false, data[2 * pairs], 0});
        return;
    }
    int width = ShapeOf(code).bytes;
    for (int i = 0; i < size; ++i) store(first + i, DecodeValue(code, data + i * width));
}

uint8_t BcdToDecimal(uint8_t byte) {
    int high = byte >> 4, low = byte & 0x0F;
    return static_cast<uint8_t>((high > 9 ? 0 : high) * 10 + (low > 9 ? 0 : low));
}

void StoreTransRecord(LOCAL_PORT_STRUCT* port, const uint8_t* r, int32_t first, RecordIntegers integers) {
    auto storeInt = [&](int k, int32_t v) {
        if (integers == RecordIntegers::Signed) {
            PokeWordDwordFloatFromInt(port, first + k, v);
        } else {
            PokeWordDwordFloatFromDword(port, first + k, static_cast<uint32_t>(v));
        }
    };
    int at = 0;
    int k = 0;
    for (; k < 2; ++k, at += 2) storeInt(k, Reg(r + at));
    storeInt(k++, BcdToDecimal(r[at]) * 100 + BcdToDecimal(r[at + 1]));
    at += 2;
    for (; k < 7; ++k, ++at) storeInt(k, BcdToDecimal(r[at]));
    for (; k < 14; ++k, at += 2) storeInt(k, Reg(r + at));
    storeInt(k++, static_cast<int32_t>(uint32_t{Reg(r + at)} << 16 | Reg(r + at + 2)));
    at += 4;
    for (; k < 17; ++k, at += 2) storeInt(k, Reg(r + at));
    for (; k < 64; ++k, at += 4) {
        PokeWordDwordFloatFromFloat(port, first + k, drv::GetFloat(r + at, drv::ByteOrder::BigEndian));
    }
    storeInt(k, Reg(r + at));
}

}  // namespace mb
