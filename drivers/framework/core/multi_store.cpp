#include "drivers/framework/core/multi_store.h"

#include "drivers/framework/core/stores.h"
#include "drivers/framework/support/convert.h"

namespace drv {

void StoreDoubleTo(LOCAL_PORT_STRUCT* port, int32_t address, double value, unsigned sets) {
    if (sets & kStoreWord) PokeWord(port, address, WrapToU16(value));
    if (sets & kStoreDword) PokeDword(port, address, WrapToU32(value));
    if (sets & kStoreFloat) PokeFloat(port, address, static_cast<float>(value));
    if (sets & kStoreDouble) PokeDouble(port, address, value);
    if (sets & kStoreInt64) PokeInt64(port, address, TruncToInt64(value));
}

void StoreUnsignedTo(LOCAL_PORT_STRUCT* port, int32_t address, uint32_t value, unsigned sets) {
    if (sets & kStoreWord) PokeWord(port, address, static_cast<uint16_t>(value));
    if (sets & kStoreDword) PokeDword(port, address, value);
    if (sets & kStoreFloat) PokeFloat(port, address, static_cast<float>(value));
    if (sets & kStoreDouble) PokeDouble(port, address, static_cast<double>(value));
    if (sets & kStoreInt64) PokeInt64(port, address, static_cast<int64_t>(value));
}

void StoreSignedTo(LOCAL_PORT_STRUCT* port, int32_t address, int64_t value, unsigned sets) {
    if (sets & kStoreWord) PokeWord(port, address, static_cast<uint16_t>(value));
    if (sets & kStoreDword) PokeDword(port, address, static_cast<uint32_t>(value));
    if (sets & kStoreFloat) PokeFloat(port, address, static_cast<float>(value));
    if (sets & kStoreDouble) PokeDouble(port, address, static_cast<double>(value));
    if (sets & kStoreInt64) PokeInt64(port, address, value);
}

}  // namespace drv
